#pragma once
#include <string>
#include <vector>

namespace varni {

// The address the main window shows first: the first argument after the program's name, exactly as
// typed, when it is an https address on the panel's host; else the Panel address.
std::string choose_start_address(const std::vector<std::string>& args);

// Off only when VARNI_SHARED_SIGNIN, trimmed, is exactly "0".
bool shared_signin_enabled();

// Sets the two WebKit rendering switches to "1" where the user has not set them. Call before GTK or
// WebKit start, while the process has one thread.
void set_webkit_switches();

}  // namespace varni
