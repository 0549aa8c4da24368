#include "signin/signin_commands.hpp"

#include <filesystem>
#include <utility>

#include "main/panel.hpp"
#include "main/start_address.hpp"
#include "shared_record.hpp"
#include "shell/tasks.hpp"
#include "signed_out_marker.hpp"
#include "signin/last_seen_signout.hpp"
#include "signin/record_writing.hpp"
#include "signin/signout.hpp"
#include "signin_folder.hpp"
#include "signin_log.hpp"

namespace varni::signin {
namespace {

constexpr const char* kNotOwnPage = "no";
constexpr const char* kWorker = "worker";

using Operation = SigninResult<bool> (*)(const std::filesystem::path&, std::string_view, const ClientSettings&);

// Runs a blocking sign-in operation on the pool and waits for it without holding the event loop.
template <class F>
shell::Result<bool> on_the_pool(F operation) {
  auto outcome = shell::blocking(std::move(operation));
  if (!outcome) return shell::fail(kWorker);
  if (!outcome->ok()) return shell::fail(std::string(outcome->failure().word()));
  return outcome->value();
}

shell::Result<bool> write_record(Operation operation, const shell::Window& caller, const std::string& credential,
                                 const ClientSettings& service) {
  if (!is_own_page(caller)) return shell::fail(kNotOwnPage);
  if (!shared_signin_enabled()) return false;
  return on_the_pool([operation, folder = signin_folder(), credential, service] {
    return operation(folder, credential, service);
  });
}

// `marker_written` runs on the pool with the new stamp, before the lock is given back.
shell::Result<bool> signin_helper(const ClientSettings& service, MarkerWritten marker_written = {}) {
  if (!shared_signin_enabled()) return false;
  return on_the_pool([folder = signin_folder(), service, marker_written = std::move(marker_written)] {
    return forget_shared_signin(folder, service, marker_written);
  });
}

// This app's own sign-out: the stamp is taken as seen the moment the marker is written, not when
// this task resumes, so that the watcher thread or a focus event in between does not act on it.
void take_as_own_signout(std::int64_t stamp) { last_seen_signout().exchange(stamp); }

}  // namespace

shell::Result<bool> signin_mint(const shell::Window& caller, const std::string& access_token,
                                const ClientSettings& service) {
  return write_record(mint_shared_record, caller, access_token, service);
}

shell::Result<bool> signin_share(const shell::Window& caller, const std::string& ticket,
                                 const ClientSettings& service) {
  return write_record(adopt_ticket, caller, ticket, service);
}

shell::Result<nlohmann::json> signin_state(const shell::Window& caller) {
  if (!is_own_page(caller)) return shell::fail(kNotOwnPage);
  if (!shared_signin_enabled()) return nlohmann::json{{"signed_in", false}};
  // Without the lock, on the blocking pool: a keyring that hangs holds up no other task.
  auto stored = shell::blocking([] { return read_shared_record_json(keyring_entry_names()); });
  return nlohmann::json{{"signed_in", stored.ok() && stored.value().has_value()}};
}

shell::Result<bool> signin_forget(const ClientSettings& service) { return signin_helper(service); }

shell::Result<bool> signin_forget_here(const shell::Window& caller, const ClientSettings& service) {
  if (!is_own_page(caller)) return shell::fail(kNotOwnPage);
  auto removed = signin_helper(service, take_as_own_signout);
  if (!removed) return removed;
  // Already set on the pool when the marker was written; this also covers shared sign-in being
  // off and a marker that could not be written. The marker only grows, so this never goes back.
  last_seen_signout().exchange(read_signed_out_at(signin_folder()));
  signin_log("forget: this app clears its cookies now");
  (void)caller.clear_all_website_data();
  (void)caller.load_url(panel_address());
  return removed;
}

}  // namespace varni::signin
