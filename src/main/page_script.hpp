#pragma once
#include <string>
#include <string_view>

namespace varni {

// The text as a double-quoted JavaScript string literal that evaluates back to the same text.
// Bytes that are not UTF-8 become U+FFFD.
std::string js_string_literal(std::string_view text);

// The main window's page script: the Start address and the boot language as page globals, then the
// injected page text.
std::string main_page_script(std::string_view start_address, std::string_view boot_language,
                             std::string_view injected);

// The page script of windows opened by the page: only the panel's address (in its normalised form),
// then the injected page text.
std::string window_page_script(std::string_view panel_href, std::string_view injected);

}  // namespace varni
