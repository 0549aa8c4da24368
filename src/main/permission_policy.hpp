#pragma once
// Location and camera or microphone only for the panel's own host; every other request refused.
#include <optional>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace varni {

enum class PermissionKind { geolocation, user_media, other };

// The decision for one request, given the host captured from the Start address and the web
// view's current address.
bool permission_allowed(const std::optional<std::string>& captured_host, const char* current_uri,
                        PermissionKind kind);

// The host of the Start address as the URL parser writes it; none when it does not parse.
std::optional<std::string> captured_host(std::string_view start_address);

// Media settings always; the request handler only for a Start address that begins with "http".
// A web view that cannot be reached is skipped.
void apply_permission_policy(const shell::Window& main_window, const std::string& start_address);

}  // namespace varni
