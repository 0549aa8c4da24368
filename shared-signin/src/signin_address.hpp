#pragma once
#include <string>
#include <string_view>

namespace varni::signin {

// "https://" and the platform's web host: no path, no trailing slash.
std::string signin_base_address();

// The hand-off page that sets the panel's session from the ticket and goes on to `next`.
std::string session_handoff_address(std::string_view ticket, std::string_view next);

// Keeps A-Z a-z 0-9 - . _ ~; every other byte becomes %XX (upper-case hex).
std::string percent_encode_component(std::string_view text);

// The path, query and fragment of an address, always starting with a single "/".
std::string local_path_of_address(std::string_view address);

}  // namespace varni::signin
