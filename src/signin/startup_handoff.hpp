#pragma once
#include <string>

#include "net.hpp"

namespace varni::signin {

// The main window's first address. With a shared sign-in on the machine it renews the record,
// trades the fresh access token for a ticket and gives the hand-off address that sets the
// panel's session and goes on to the Start address's page; on any failure, and with shared
// sign-in off, the Start address itself. Sets last_seen_signout to the marker at start. Blocks
// (lock, keyring, network) and writes exactly one log line.
std::string startup_signin_handoff(const std::string& start_address);

// The same against the sign-in service that `service` names.
std::string startup_signin_handoff(const std::string& start_address, const ClientSettings& service);

}  // namespace varni::signin
