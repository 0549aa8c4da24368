#include "window_test.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <webkit2/webkit2.h>

namespace window_test {
namespace {

// Time for a run past its limit to wind down: its scenario's own waits are bounded by a few
// seconds each, and once the loop has ended its calls to the main thread fail at once.
constexpr std::chrono::seconds grace{10};

bool is_loading(const shell::Window& window) {
  bool loading = false;
  (void)window.with_webview([&](WebKitWebView* view) { loading = webkit_web_view_is_loading(view); });
  return loading;
}

std::string address_of(const shell::Window& window) {
  auto url = window.url();
  return url.ok() ? "'" + *url + "'" : "(" + url.error() + ")";
}

}  // namespace

shell::Result<int> run(Run run) {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  std::optional<shell::App> app_seen;
  std::thread scenario;

  shell::Builder builder;
  builder.handler = std::move(run.handler);
  builder.setup = [&](const shell::App& app) -> shell::Status {
    {
      std::lock_guard lock(mu);
      app_seen = app;
    }
    if (run.setup) {
      auto status = run.setup(app);
      if (!status) return status;
    }
    if (run.scenario) scenario = std::thread([&run, app] {
      run.scenario(app);
      (void)app.exit(0);
    });
    return {};
  };

  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, run.limit, [&] { return ended; })) return;
    ADD_FAILURE() << "the window test did not end within " << run.limit.count() << " s";
    if (app_seen) (void)app_seen->exit(99);
    if (cv.wait_for(lock, grace, [&] { return ended; })) return;
    ADD_FAILURE() << "the window test did not stop within " << grace.count() << " s of being asked to";
    std::fflush(nullptr);
    std::_Exit(2);
  });

  auto result = shell::run(std::move(builder), std::move(run.context));
  // The scenario may still be at work if the loop ended without it (its last window closed).
  if (scenario.joinable()) scenario.join();
  {
    std::lock_guard lock(mu);
    ended = true;
  }
  cv.notify_all();
  watchdog.join();
  return result;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

::testing::AssertionResult eventually(std::string_view what, const std::function<bool()>& done,
                                      const std::function<std::string()>& seen, std::chrono::milliseconds limit) {
  if (wait_for(done, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": not within " << limit.count() << " ms; seen: " << seen();
}

::testing::AssertionResult shows(const shell::Window& window, std::string_view prefix,
                                 std::chrono::milliseconds limit) {
  // A failed load ends before its error page starts loading, so one quiet poll proves little.
  int quiet = 0;
  return eventually(
      window.label() + " rests on an address starting with '" + std::string(prefix) + "'",
      [&] {
        auto url = window.url();
        quiet = url.ok() && url->starts_with(prefix) && !is_loading(window) ? quiet + 1 : 0;
        return quiet == 5;
      },
      [&] { return address_of(window) + (is_loading(window) ? ", loading" : ""); }, limit);
}

}  // namespace window_test
