#include "main/language.hpp"

#include <glib.h>

#include <array>
#include <memory>
#include <varni/build_settings.hpp>

#include "white_space.hpp"

namespace varni {
namespace {

constexpr const char* kEnglishTitle = "Solvane";
constexpr std::array<std::string_view, 5> kPersianCodes = {"fa", "fas", "per", "pes", "prs"};
constexpr std::array<const char*, 3> kLocaleVariables = {"LC_ALL", "LC_MESSAGES", "LANG"};

std::string_view before_any(std::string_view text, std::string_view separators) {
  return text.substr(0, text.find_first_of(separators));
}

std::optional<std::string> locale_value() {
  for (const char* name : kLocaleVariables) {
    const auto value = environment_text(name);
    if (!value) continue;
    const std::string_view trimmed = signin::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// The first entry of LANGUAGE that is not empty after trimming.
std::optional<std::string> first_language_entry() {
  const auto language = environment_text("LANGUAGE");
  if (!language) return std::nullopt;
  std::string_view rest = signin::trim_white_space(*language);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view entry = signin::trim_white_space(rest.substr(0, colon));
    if (!entry.empty()) return std::string(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> environment_text(const char* name) {
  const char* value = g_getenv(name);
  if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

bool locale_is_persian(std::string_view value) {
  const std::string_view trimmed = signin::trim_white_space(value);
  if (trimmed.empty()) return false;
  std::string language(before_any(trimmed, "-.@_"));
  for (char& c : language) c = g_ascii_tolower(c);
  for (std::string_view code : kPersianCodes)
    if (language == code) return true;
  return false;
}

std::string detect_ui_language() {
  const auto locale = locale_value();
  if (!locale) return kEnglishTitle;
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) return kEnglishTitle;
  const std::string candidate = first_language_entry().value_or(*locale);
  return locale_is_persian(candidate) ? build::title_fa : kEnglishTitle;
}

std::string boot_language() {
  for (const char* name : kLocaleVariables) {
    const auto value = environment_text(name);
    if (!value) continue;
    const std::string_view part = before_any(*value, "_.-@");
    const std::unique_ptr<char, decltype(&g_free)> lowered(
        g_utf8_strdown(part.data(), static_cast<gssize>(part.size())), &g_free);
    const std::string code(lowered.get());
    if (code.size() == 2) return code;
  }
  return std::string();
}

}  // namespace varni
