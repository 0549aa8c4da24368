/*
 * Runs tables of locale settings through the choice of the window title and of the boot language,
 * and through the Persian name check. The title and the boot language read the same environment by
 * different rules, so each case states both results.
 */
#include <gtest/gtest.h>

#include <varni/build_settings.hpp>

#include "main/language.hpp"
#include "scoped_environment.hpp"

namespace {

using Env = std::map<std::string, std::string>;
const std::vector<std::string> kLocaleNames = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Puts values in quotes so that blank ones can be told apart in a failure's trace.
std::string describe(const Env& env) {
  std::string out;
  for (const auto& [name, value] : env) out += name + "='" + value + "' ";
  return out.empty() ? "(no locale variables)" : out;
}

TEST(Language, TitleAndBootLanguageFromTheEnvironment) {
  const std::string persian = varni::build::title_fa;
  const std::string english = "Solvane";
  struct Case {
    Env env;
    std::string title;
    // Two lower-case letters, or empty if no such code can be had: "EN_us" gives "en", "ckb_IQ"
    // gives "".
    std::string boot;
  };
  // For the title, the first non-blank entry of LANGUAGE decides, so "en:fa" is English, but
  // LANGUAGE has no effect when the locale is C, POSIX or not set. The boot language ignores
  // LANGUAGE and passes over LC_ALL=C to reach LANG: "C" with "fa_IR.UTF-8" gives the English
  // title and "fa".
  const Case cases[] = {
      {{{"LC_ALL", "fa_IR.UTF-8"}}, persian, "fa"},
      {{{"LC_ALL", "C"}, {"LANG", "fa_IR.UTF-8"}}, english, "fa"},
      {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "fa"}}, english, ""},
      {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "fa"}, {"LANG", "fa_IR"}}, english, "fa"},
      {{{"LANGUAGE", "fa"}, {"LANG", "en_US.UTF-8"}}, persian, "en"},
      {{{"LANGUAGE", "en:fa"}, {"LANG", "fa_IR.UTF-8"}}, english, "fa"},
      {{{"LANGUAGE", ":fa"}, {"LANG", "en_US.UTF-8"}}, persian, "en"},
      {{{"LANGUAGE", " : \t: pes_IR :en"}, {"LANG", "en_US.UTF-8"}}, persian, "en"},
      {{{"LANGUAGE", "  "}, {"LANG", "fa_IR.UTF-8"}}, persian, "fa"},
      {{{"LANGUAGE", "fa"}}, english, ""},
      {{{"LC_ALL", "   "}, {"LANG", "per"}}, persian, ""},
      {{{"LC_ALL", "\v"}, {"LANG", "fa_IR.UTF-8"}}, persian, "fa"},
      {{{"LC_ALL", ""}, {"LANG", "fa_IR.UTF-8"}}, persian, "fa"},
      {{{"LC_MESSAGES", "C"}, {"LANG", "fa_IR.UTF-8"}}, english, "fa"},
      {{{"LC_ALL", "\xff\xfe"}, {"LANG", "fa_IR.UTF-8"}}, persian, "fa"},  // not text: absent
      {{{"LC_ALL", " fa_IR "}}, persian, ""},  // the title trims, the boot language does not
      {{{"LC_ALL", "EN_us"}}, english, "en"},
      {{{"LANG", "de@euro"}}, english, "de"},
      {{{"LANG", "ckb_IQ"}}, english, ""},
      {{{"LANG", "EN_GB.UTF-8"}}, english, "en"},
      {{{"LANG", "POSIX"}}, english, ""},
      {{{"LANG", "\u00c9S_ES"}}, english, ""},  // "és" is three bytes, so no code
      {{}, english, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.env));
    varni::testing::ScopedEnvironment scope(kLocaleNames, c.env);
    EXPECT_EQ(varni::detect_ui_language(), c.title);
    EXPECT_EQ(varni::boot_language(), c.boot);
  }
}

TEST(Language, PersianLocaleNames) {
  struct Case {
    const char* value;
    bool persian;
  };
  // The part before "-", "_", "." or "@" must match as a whole, in either case: "per@x" passes,
  // "persian" and "f" do not. Surrounding blanks are dropped, Unicode ones included.
  const Case cases[] = {
      {"fa", true},     {"FA", true},     {"fa-IR", true},  {"pes_IR", true}, {" prs ", true},
      {"fas.UTF-8", true}, {"per@x", true}, {"\u00a0fa\u3000", true},
      {"fr_FR", false}, {"persian", false}, {"f", false}, {"", false}, {"   ", false}, {"_fa", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varni::locale_is_persian(c.value), c.persian) << "'" << c.value << "'";
  }
}

}  // namespace
