#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varni {

// The main window's title in the interface language: the Persian title or "Solvane". Reads the
// environment at every call.
std::string detect_ui_language();

// Whether a locale value or a language list entry ("fa_IR.UTF-8", "pes", " FA ") names Persian.
bool locale_is_persian(std::string_view value);

// The two-letter language code handed to the page, or empty. Unlike the title it ignores LANGUAGE
// and does not trim, so the two can disagree on one environment.
std::string boot_language();

// An environment variable that is set and valid UTF-8; anything else counts as absent.
std::optional<std::string> environment_text(const char* name);

}  // namespace varni
