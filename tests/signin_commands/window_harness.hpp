#pragma once
// The sign-in commands' window tests: calls through the program's dispatcher from real windows,
// in runs of the shared window test helper.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/tasks.hpp"
#include "shell/testing.hpp"
#include "signin_test_support.hpp"
#include "window_test.hpp"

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
  window_test::Run run;
  run.context.name = "signincmd-window-test";
  run.context.version = "0";
  run.context.identifier = "io.varni.test.signincmd";
  run.handler = command_dispatcher;
  run.setup = std::move(setup);
  run.scenario = std::move(scenario);
  run.limit = limit;
  auto result = window_test::run(std::move(run));
  ASSERT_TRUE(result.ok()) << result.error();
}

using window_test::shows;

// The window has come to rest on `url`, so that a load the test asks for next is not lost.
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
  EXPECT_TRUE(shows(*window, url));
  return *window;
}

}  // namespace varni::signin::testing
