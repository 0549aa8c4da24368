/*
 * Checks three start-up choices against tables of cases: the address to open, the shared sign-in
 * switch and the WebKit variables. Expected addresses are built from the host the program itself
 * reports, so the tables follow that host if it changes. In the two tests that touch the
 * environment, a ScopedEnvironment must be live before the call under test, and it puts the old
 * values back as each loop pass ends.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "main/panel.hpp"
#include "main/start_address.hpp"
#include "scoped_environment.hpp"

namespace {

TEST(StartAddress, FirstArgumentOnThePanelHostIsKeptAsTyped) {
  const std::string panel = varni::panel_address();
  const std::string host = varni::panel_host();
  std::string upper_host = host;
  // toupper is undefined for a negative value other than EOF, hence the cast to unsigned char
  // first.
  for (char& ch : upper_host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::vector<std::string> args;
    std::string start;
  };
  // An accepted address comes back byte for byte, odd case and bad escapes included. Just the
  // element after the program name counts, so a good address behind --verbose still gives the
  // panel address.
  const Case cases[] = {
      {{"varni"}, panel},
      {{}, panel},
      {{"varni", "https://" + host + "/app/other?x=1#top"}, "https://" + host + "/app/other?x=1#top"},
      {{"varni", "https://" + host + ":8443/app/zozuru"}, "https://" + host + ":8443/app/zozuru"},
      {{"varni", "HTTPS://" + upper_host + "/App"}, "HTTPS://" + upper_host + "/App"},
      {{"varni", "https://" + host}, "https://" + host},
      {{"varni", "https://" + host + "/app/zozuru?standalone=1&q=50%off"}, "https://" + host + "/app/zozuru?standalone=1&q=50%off"},
      {{"varni", "https://" + host + "/a\\b?q=a\\b#x%zz"}, "https://" + host + "/a\\b?q=a\\b#x%zz"},
      {{"varni", "https://u%zz@" + host + "/"}, panel},
      {{"varni", "http://" + host + "/app/zozuru"}, panel},
      {{"varni", "https://evil.example/app/zozuru"}, panel},
      {{"varni", "https://sub." + host + "/"}, panel},
      {{"varni", "https://" + host + ".evil.example/"}, panel},
      {{"varni", "https://" + host + "\\@evil.example/"}, panel},
      {{"varni", "--unknown-option"}, panel},
      {{"varni", ""}, panel},
      {{"varni", "--verbose", "https://" + host + "/app/other"}, panel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no argument)");
    EXPECT_EQ(varni::choose_start_address(c.args), c.start);
  }
}

TEST(StartAddress, SharedSigninSwitch) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  // A lone 0 turns the switch off once white space around it is gone, Unicode spaces included;
  // empty, 00 and an invalid byte leave it on.
  const Case cases[] = {
      {std::nullopt, true}, {"0", false},   {"  0  ", false}, {"\t0\n", false}, {"\v0\f", false}, {"\u00a00\u2003", false},
      {"00", true},         {"off", true},  {"false", true},  {"", true},       {"1", true},
      {"0 0", true},        {"\xff", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "'" + *c.value + "'" : "(unset)");
    std::map<std::string, std::string> env;
    if (c.value) env["VARNI_SHARED_SIGNIN"] = *c.value;
    varni::testing::ScopedEnvironment scope({"VARNI_SHARED_SIGNIN"}, env);
    EXPECT_EQ(varni::shared_signin_enabled(), c.enabled);
  }
}

TEST(StartAddress, WebkitSwitchesAreSetOnlyWhenAbsent) {
  const std::vector<std::string> names = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"};
  struct Case {
    std::map<std::string, std::string> before;
    const char* dmabuf;
    const char* compositing;
  };
  // A variable that exists but is empty counts as set, so the third row keeps its empty value.
  const Case cases[] = {
      {{}, "1", "1"},
      {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, "1", "0"},
      {{{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, "", "1"},
      {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "yes"}}, "0", "yes"},
  };
  for (const auto& c : cases) {
    varni::testing::ScopedEnvironment scope(names, c.before);
    varni::set_webkit_switches();
    ASSERT_NE(std::getenv(names[0].c_str()), nullptr);
    ASSERT_NE(std::getenv(names[1].c_str()), nullptr);
    EXPECT_STREQ(std::getenv(names[0].c_str()), c.dmabuf);
    EXPECT_STREQ(std::getenv(names[1].c_str()), c.compositing);
  }
}

}  // namespace
