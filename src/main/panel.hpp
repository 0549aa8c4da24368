#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace shell { class Window; }

namespace varni {

// The panel's fixed address on the platform's web host. Always parses.
const std::string& panel_address();

// Whether a first address is to be loaded as a remote page: it begins with "http" (https too),
// in any letter case, since the start address keeps the case it was typed in.
bool begins_with_http(std::string_view address);

// The Panel address's host as the URL parser writes it.
std::string panel_host();

// The page counts as the application's own when it is the main window showing an https page on the
// panel's host (port, path, query and fragment do not matter). No address means no.
bool is_own_page(std::string_view label, const std::optional<std::string>& current_url);

// The same test on a live window; asks it for its current address every time.
bool is_own_page(const shell::Window& window);

}  // namespace varni
