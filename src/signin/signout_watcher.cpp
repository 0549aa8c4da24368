#include "signin/signout_watcher.hpp"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "signed_out_marker.hpp"
#include "signin/last_seen_signout.hpp"
#include "signin_folder.hpp"
#include "signin_log.hpp"
#include "url.hpp"

namespace varni::signin {

bool signout_watch_reaction(const shell::Window& window, const std::string& start_address) {
  const std::int64_t marker = read_signed_out_at(signin_folder());
  // Load and exchange are not one step: the focus callback and the thread may both act on the
  // same stamp, which only clears and reloads twice.
  if (marker > last_seen_signout().load()) {
    last_seen_signout().exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)window.clear_all_website_data();
    if (url::parse(start_address)) return window.load_url(start_address).ok();
  }
  return window.url().ok();
}

std::function<void(shell::WindowEvent)> watch_focus_handler(const shell::Window& window, std::string start_address) {
  // The window keeps this callback, so it holds the window weakly.
  std::weak_ptr<shell::detail::WindowCore> weak = window.core();
  return [weak, start_address = std::move(start_address)](shell::WindowEvent event) {
    if (event != shell::WindowEvent::FocusGained) return;
    if (auto core = weak.lock()) (void)signout_watch_reaction(shell::Window(core), start_address);
  };
}

void signout_watch_loop(shell::Window window, std::string start_address, std::chrono::nanoseconds interval) {
  do {
    std::this_thread::sleep_for(interval);
  } while (signout_watch_reaction(window, start_address));
}

bool start_signout_watch_thread(shell::Window window, std::string start_address, std::chrono::nanoseconds interval) {
  try {
    std::thread(signout_watch_loop, std::move(window), std::move(start_address), interval).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace varni::signin
