#pragma once
#include <string_view>

namespace varni::scripts {

// The text injected into every page of the shell's windows at document start: the desktop
// bridge, then the launcher guard. It expects window.__VN_PANEL_URL to be set before it.
std::string_view injected_page_text();

}  // namespace varni::scripts
