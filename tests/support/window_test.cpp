#include "window_test.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace window_test {
namespace {

// Time for a run past its limit to wind down: its scenario's own waits are bounded by a few
// seconds each, and once the loop has ended its calls to the main thread fail at once.
constexpr std::chrono::seconds grace{10};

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
  return eventually(
      window.label() + " shows an address starting with '" + std::string(prefix) + "'",
      [&] {
        auto url = window.url();
        return url.ok() && url->starts_with(prefix);
      },
      [&] { return address_of(window); }, limit);
}

}  // namespace window_test
