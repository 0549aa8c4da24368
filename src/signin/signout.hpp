#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>

#include "net.hpp"
#include "signin/signin_context.hpp"

namespace varni::signin {

// Signs the user out of every app of the platform on this machine: under the device lock it
// offers the refresh token to the service for revocation, deletes the shared record and stamps
// the "signed-out-at" marker that every app watches. True when a valid record was removed.
// Fails only with Busy or NoVault; a keyring failure writes no marker. Blocks.
// `marker_written`, when given, gets the new stamp while the lock is still held, before anyone
// can act on the marker.
using MarkerWritten = std::function<void(std::int64_t stamp)>;
SigninResult<bool> signout_everywhere(SigninContext& context, const MarkerWritten& marker_written = {});

// The blocking task of both forget commands: signout_everywhere and one "forget: " log line.
SigninResult<bool> forget_shared_signin(const std::filesystem::path& folder, const ClientSettings& service,
                                        const MarkerWritten& marker_written = {});

}  // namespace varni::signin
