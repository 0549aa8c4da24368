#pragma once
// Runs a test scenario against real windows: the window shell's event loop owns the main thread,
// the scenario runs on a thread of its own, as the shell's tasks do, and the whole run is bounded.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/tasks.hpp"
#include "shell/testing.hpp"
#include "signin_test_support.hpp"

namespace varni::signin::testing {

struct Answer {
  bool answered = false;
  bool ok = false;
  nlohmann::json value;
  std::string error;
  std::string describe() const {
    if (!answered) return "<no answer>";
    return ok ? value.dump() : "error " + error;
  }
};

// A page's call of `command` from `window` through the program's dispatcher, as the shell makes it
// on the main thread; waits for the answer from the calling (non-main) thread.
inline Answer ask(const shell::App& app, const std::optional<shell::Window>& window, const std::string& command,
                  nlohmann::json args = nlohmann::json::object()) {
  auto reply = shell::run_on_main_sync([&]() -> std::shared_ptr<shell::testing::Reply> {
    auto t = shell::testing::make_call(command, std::move(args), window, app);
    if (!command_dispatcher(t.call)) return nullptr;
    return t.reply;
  });
  Answer a;
  if (!reply.ok() || !reply.value() || !reply.value()->wait(std::chrono::seconds(15))) return a;
  a.answered = true;
  a.ok = reply.value()->ok();
  if (a.ok) a.value = reply.value()->value();
  else a.error = reply.value()->error();
  return a;
}

inline void expect_error(const Answer& a, const std::string& word, const std::string& what) {
  EXPECT_TRUE(a.answered && !a.ok && a.error == word) << what << ": expected error '" << word << "', got " << a.describe();
}

inline void expect_value(const Answer& a, const nlohmann::json& value, const std::string& what) {
  EXPECT_TRUE(a.answered && a.ok && a.value == value) << what << ": expected " << value.dump() << ", got " << a.describe();
}

// Runs `setup` as the shell's set-up hook, then `scenario` on its own thread; ends the event loop
// when the scenario returns. Fails the test if it has not ended within `limit`.
inline void run_windows(std::function<shell::Status(const shell::App&)> setup,
                        std::function<void(const shell::App&)> scenario,
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
  shell::Builder builder;
  builder.handler = command_dispatcher;
  builder.setup = [setup = std::move(setup), scenario = std::move(scenario)](const shell::App& app) -> shell::Status {
    auto status = setup(app);
    if (!status) return status;
    std::thread([app, scenario] {
      scenario(app);
      (void)app.exit(0);
    }).detach();
    return {};
  };
  shell::Context context;
  context.name = "signincmd-window-test";
  context.version = "0";
  context.identifier = "io.varni.test.signincmd";

  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done.load()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the window test did not finish in time";
        std::_Exit(2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto result = shell::run(std::move(builder), std::move(context));
  done = true;
  watchdog.join();
  ASSERT_TRUE(result.ok()) << result.error();
}

inline shell::Window open_window(const shell::App& app, const std::string& label, const std::string& url) {
  shell::WindowOptions options;
  options.label = label;
  options.url = url;
  options.visible = false;
  auto window = app.build_window(options);
  if (!window) {
    ADD_FAILURE() << "window " << label << ": " << window.error();
    std::_Exit(2);
  }
  return *window;
}

// The window's current address once it starts with `prefix`, within a few seconds.
inline bool shows(const shell::Window& window, const std::string& prefix,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return wait_until([&] {
    auto url = window.url();
    return url.ok() && url->rfind(prefix, 0) == 0;
  }, limit);
}

}  // namespace varni::signin::testing
