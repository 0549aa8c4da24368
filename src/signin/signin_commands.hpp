#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "net.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace varni::signin {

// The page's sign-in commands. Each gives its success value, or one of the short words as the
// error ("no", "bad-token", "bad-ticket", "busy", "refused", "unavailable", "bad-reply",
// "no-vault", "worker"). `service` is where the sign-in service is: product_client_settings() in
// the product. Those that block run from an async task and hand the blocking part to the pool.

// The page's access token becomes the machine's shared sign-in. False when shared sign-in is off.
shell::Result<bool> signin_mint(const shell::Window& caller, const std::string& access_token,
                                const ClientSettings& service);

// The same from a ticket that the page holds.
shell::Result<bool> signin_share(const shell::Window& caller, const std::string& ticket,
                                 const ClientSettings& service);

// {"signed_in": bool}, or the error "no". Runs in a task, never on the event loop: the keyring
// may be slow to answer.
shell::Result<nlohmann::json> signin_state(const shell::Window& caller);

// Signs out everywhere; true when a record was removed. Needs no calling window.
shell::Result<bool> signin_forget(const ClientSettings& service);

// Signs out everywhere, then clears this app's browsing data and shows the panel again, without
// this app's watcher taking it for a sign-out elsewhere.
shell::Result<bool> signin_forget_here(const shell::Window& caller, const ClientSettings& service);

}  // namespace varni::signin
