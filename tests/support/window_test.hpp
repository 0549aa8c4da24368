#pragma once
// Runs the shell for a window test: the event loop owns the main thread, an optional scenario
// runs on a thread of its own (as the shell's tasks do), and the whole run is bounded. Link
// varni_window_test. One complete test:
//
//   TEST(Example, TheMainWindowShowsThePanel) {
//     window_test::Run run;
//     run.context.name = "example-test";
//     run.context.identifier = "io.varni.test.example";
//     run.handler = varni::command_dispatcher;  // answers the calls the shell itself does not know
//     run.setup = [](const shell::App& app) -> shell::Status {  // main thread, before the loop
//       shell::WindowOptions o;
//       o.label = "main";
//       o.url = "https://example.test/app";
//       o.visible = false;
//       auto built = app.build_window(o);
//       return built ? shell::Status() : shell::fail(built.error());
//     };
//     run.scenario = [](const shell::App& app) {  // its own thread; the loop ends (0) when it returns
//       const shell::Window main = *app.window("main");
//       ASSERT_TRUE(window_test::shows(main, "https://example.test/"));
//       ASSERT_TRUE(main.show().ok());
//       EXPECT_TRUE(window_test::eventually("main is shown",
//           [&] { auto s = main.state(); return s.ok() && s->visible; },
//           [&] { auto s = main.state(); return s.ok() ? "still hidden" : s.error(); }));
//     };
//     run.limit = std::chrono::seconds(30);
//     auto status = window_test::run(std::move(run));
//     ASSERT_TRUE(status.ok()) << status.error();
//     EXPECT_EQ(*status, 0);
//   }
//
// With no scenario the page or a command ends the loop with app.exit(code). Past `limit` the
// test fails and the loop is asked to end with 99; a run that still does not stop ends the
// process, since its threads may hold the test's own variables.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/app.hpp"

namespace window_test {

struct Run {
  shell::Context context;
  shell::CommandHandler handler;
  shell::SetupHook setup;
  std::function<void(const shell::App&)> scenario;
  std::chrono::seconds limit{60};
};

// The run's exit status, or the error that kept the shell from running (a failed set-up step).
// Returns only once the scenario has returned.
shell::Result<int> run(Run run);

// Polls `done` every 10 ms until it holds, at most `limit`.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit);

// `done` within `limit`; else a failure that names `what` and shows `seen()` as it was then.
::testing::AssertionResult eventually(std::string_view what, const std::function<bool()>& done,
                                      const std::function<std::string()>& seen,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5));

// Within `limit` the window comes to rest on an address starting with `prefix`: it shows it and has
// loaded nothing more for a few polls in a row. Resting matters to a test that loads next: WebKit
// drops a load asked for while a failed one is still turning into its error page, and the window
// then stays where it was. The limit leaves room for a name look-up that waits out the
// resolver's own 5 s before the load fails. The failure shows the address it had.
::testing::AssertionResult shows(const shell::Window& window, std::string_view prefix,
                                 std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace window_test
