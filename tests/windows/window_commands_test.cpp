// The window commands on real windows, managed by a real window manager. Without a network a
// remote page does not load, but a window reports the address it was asked to show.
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <varni/build_settings.hpp>

#include "main/dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/tasks.hpp"
#include "shell/testing.hpp"
#include "window_manager.hpp"
#include "window_test.hpp"

namespace varni {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto wait_limit = 5s;
const std::string host = build::web_host;

// A copy of a reply's outcome. The defaults stand for a call that got no answer, so such a call
// fails both expect_null and expect_error. answers counts the replies given, because a command
// must answer exactly once.
struct Answer {
  bool answered = false, ok = false;
  json value;
  std::string error;
  int answers = 0;
};

// Lets GoogleTest messages print an Answer. The three outcomes read differently, so a lost answer
// is not mistaken for an error.
std::ostream& operator<<(std::ostream& out, const Answer& a) {
  if (!a.answered) return out << "no answer";
  return out << (a.ok ? "value " + a.value.dump() : "error '" + a.error + "'");
}

// A null reply, meaning the dispatcher did not take the command, gives the same "no answer" as a
// wait that ran out.
Answer answer_of(const std::shared_ptr<shell::testing::Reply>& reply) {
  Answer a;
  if (!reply || !reply->wait(wait_limit)) return a;
  a.answered = true;
  a.ok = reply->ok();
  a.value = reply->value();
  a.error = reply->error();
  a.answers = reply->answers();
  return a;
}

// Dispatches the calls in one turn of the main thread, as the shell does, then keeps the main
// thread busy for `hold` (as a command that runs at once would) so that the tasks overlap; then
// waits for every answer.
std::vector<Answer> ask_together(const shell::App& app, const std::string& command, const std::vector<json>& args,
                                 std::optional<shell::Window> window = std::nullopt,
                                 std::chrono::milliseconds hold = 0ms) {
  using Replies = std::vector<std::shared_ptr<shell::testing::Reply>>;
  // Only the dispatching happens inside this lambda. The waiting is done after it has returned,
  // because a task that needs the main thread could not finish while the lambda held it.
  auto replies = shell::run_on_main_sync([&] {
    Replies out;
    for (const auto& a : args) {
      auto t = shell::testing::make_call(command, a, window, app);
      // A null keeps the place of a call that was not taken, so the answers stay in line with
      // args.
      out.push_back(command_dispatcher(t.call) ? t.reply : nullptr);
    }
    std::this_thread::sleep_for(hold);
    return out;
  });
  std::vector<Answer> answers;
  // If the run on the main thread failed, a list of nulls of the same length takes its place. The
  // result therefore has one Answer per argument in either case, and ask, which passes one
  // argument, can use front().
  for (const auto& r : replies.ok() ? *replies : Replies(args.size())) answers.push_back(answer_of(r));
  return answers;
}

Answer ask(const shell::App& app, const std::string& command, const json& args,
           std::optional<shell::Window> window = std::nullopt) {
  return ask_together(app, command, {args}, std::move(window)).front();
}

// The count is checked apart from the value, so a command that answers correctly but twice still
// fails.
void expect_null(const Answer& a, const std::string& what) {
  EXPECT_TRUE(a.answered && a.ok && a.value.is_null()) << what << ": " << a;
  EXPECT_EQ(a.answers, 1) << what;
}

// The text is compared whole, so a change of wording in a command's error has to be made here too.
void expect_error(const Answer& a, const std::string& error, const std::string& what) {
  EXPECT_TRUE(a.answered && !a.ok && a.error == error) << what << ": expected '" << error << "', got " << a;
  EXPECT_EQ(a.answers, 1) << what;
}

// A state that cannot be read becomes a default one instead of a failure, so a polling caller
// simply tries again.
shell::WindowState state_of(const shell::Window& window) {
  auto s = window.state();
  return s.ok() ? *s : shell::WindowState{};
}

std::string describe(const shell::WindowState& s) {
  std::ostringstream out;
  out << "visible " << s.visible << ", focused " << s.focused << ", maximized " << s.maximized << ", fullscreen "
      << s.fullscreen << ", decorated " << s.decorated << ", inner " << s.inner_width << "x" << s.inner_height
      << ", frame at " << s.x << "," << s.y << " " << s.outer_width << "x" << s.outer_height;
  return out.str();
}

// Waits until the window's state passes `test`; the failure shows the state it stayed in.
void expect_state(const shell::Window& window, const std::function<bool(const shell::WindowState&)>& test,
                  const std::string& what) {
  // The state has to be polled because a command's answer says that the request was made, not that
  // the window manager has carried it out. Both lambdas read the state afresh, so the failure text
  // shows a current state and not the first one seen.
  EXPECT_TRUE(window_test::eventually(
      window.label() + ": " + what, [&] { return test(state_of(window)); },
      [&] { return describe(state_of(window)); }, wait_limit));
}

// Requiring neither maximized nor full screen makes a size check after those states prove that the
// window has also left them.
bool inner_size(const shell::WindowState& s, int width, int height) {
  return !s.maximized && !s.fullscreen && s.inner_width == width && s.inner_height == height;
}

// Runs `scenario` on a thread of its own once the shell is up, then ends the event loop. A
// hidden window keeps the loop alive while the scenario closes its windows.
void run_scenario(std::function<void(const shell::App&)> scenario) {
  // A failed ASSERT returns from this helper, not from the test that called it. Nothing is lost by
  // that, as run_scenario is the last statement of each test here. In the same way, an ASSERT
  // inside a scenario ends that scenario early.
  ASSERT_TRUE(testing::window_manager_running(10s)) << "no window manager on the display";
  window_test::Run run;
  run.context.name = "windows-test";
  run.context.version = "0";
  run.context.identifier = "io.varni.test.windows";
  run.handler = command_dispatcher;
  run.setup = [](const shell::App& app) -> shell::Status {
    // Being hidden and unfocused, the anchor does not compete for the focus that the tests look
    // for. It is still one of the app's windows, which is why the expected label sets include
    // "anchor".
    shell::WindowOptions anchor;
    anchor.label = "anchor";
    anchor.visible = false;
    anchor.focused = false;
    auto built = app.build_window(anchor);
    return built ? shell::Status() : shell::fail(built.error());
  };
  run.scenario = std::move(scenario);
  // A lost answer must fail the test, not hang it.
  run.limit = 60s;
  auto result = window_test::run(std::move(run));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, 0);
}

// A set makes the comparison independent of the order in which the app lists its windows.
std::set<std::string> labels(const shell::App& app) {
  std::set<std::string> out;
  for (const auto& w : app.windows()) out.insert(w.label());
  return out;
}

// An error comes back in parentheses, so it cannot equal an expected address and shows up in the
// failure message.
std::string url_of(const shell::Window& window) {
  auto url = window.url();
  return url.ok() ? *url : "(" + url.error() + ")";
}

// The steps build on each other: the refused calls must come while the anchor is the sole window,
// the defaults call needs "varni-game" to be free, and the repeated call needs it to be open.
TEST(OpenWindow, OpensOnThePanelsHostAndBringsAnOpenLabelForward) {
  run_scenario([](const shell::App& app) {
    const std::string other = "https://" + host + "/app/other";

    // The host is right here and only the scheme is wrong, yet the answer is the foreign host
    // text; there is no separate text for plain http.
    expect_error(ask(app, "varni_open_window", {{"url", "http://" + host + "/app/other"}}),
                 "varni_open_window: foreign host refused", "plain http");
    expect_error(ask(app, "varni_open_window", {{"url", "no address"}}), "varni_open_window: bad address",
                 "not an address");
    EXPECT_EQ(labels(app), (std::set<std::string>{"anchor"})) << "a refused call opens nothing";

    expect_null(ask(app, "varni_open_window", {{"url", other}}), "defaults");
    auto game = app.window("varni-game");
    ASSERT_TRUE(game) << "the default label is varni-game";
    EXPECT_EQ(url_of(*game), other);
    expect_state(*game, [](const auto& s) {
      return s.visible && s.focused && s.title == build::name_fa && inner_size(s, 1280, 800);
    }, "a visible, focused 1280x800 window titled with the platform's name");

    // The open window comes forward; the call's address, size and title are not applied.
    ASSERT_TRUE(game->hide().ok());
    // Waiting for the hide to take effect matters: without it, the visible state expected after
    // the next call could be the old one, and the test would pass even if the call did nothing.
    expect_state(*game, [](const auto& s) { return !s.visible; }, "hidden");
    expect_null(ask(app, "varni_open_window",
                    {{"url", "https://" + host + "/app/third"}, {"label", "varni-game"}, {"width", 600},
                     {"title", "Other"}}),
                "same label again");
    expect_state(*game, [](const auto& s) {
      return s.visible && s.focused && s.title == build::name_fa && inner_size(s, 1280, 800);
    }, "shown and focused, unchanged");
    EXPECT_EQ(url_of(*game), other);

    // Three rules in one call: another port on the panel's host is accepted, "my window!" loses
    // its space and "!" to become "mywindow", and 100x100 is raised to 480x360.
    expect_null(ask(app, "varni_open_window",
                    {{"url", "https://" + host + ":8443/app/battle"}, {"label", "my window!"},
                     {"width", 100}, {"height", 100}, {"title", "Battle"}}),
                "small window with a label to clean");
    auto battle = app.window("mywindow");
    ASSERT_TRUE(battle) << "the label keeps only letters, digits, _ and -";
    EXPECT_EQ(url_of(*battle), "https://" + host + ":8443/app/battle");
    expect_state(*battle, [](const auto& s) {
      return s.visible && s.focused && s.title == "Battle" && inner_size(s, 480, 360);
    }, "480x360 at least, titled Battle, focused");
    EXPECT_EQ(labels(app), (std::set<std::string>{"anchor", "varni-game", "mywindow"}));
  });
}

// Its own process: the first tasks of a process each get a worker of their own, so these overlap.
TEST(OpenWindowOverlap, CallsForOneNewLabelAllSucceedWithOneWindow) {
  run_scenario([](const shell::App& app) {
    const json twin = {{"url", "https://" + host + "/app/other"}, {"label", "twin"}};
    // The 200 ms hold gives the three tasks time to start before a window labelled "twin" exists,
    // so more than one may find the label free. The calls that come second must still get a null
    // answer rather than an error about a label in use.
    for (const auto& a : ask_together(app, "varni_open_window", {twin, twin, twin}, std::nullopt, 200ms))
      expect_null(a, "one of three overlapping calls");
    EXPECT_EQ(labels(app), (std::set<std::string>{"anchor", "twin"}));
  });
}

// One long sequence on a single window, where a step starts from the state the previous one left.
// Moving a step changes what it proves: "size" after "maximize" also shows that the window is
// restored first.
TEST(WindowCtl, EachOpActsOnTheCallingWindow) {
  run_scenario([](const shell::App& app) {
    shell::WindowOptions o;
    o.label = "ctl";
    o.title = "ctl";
    o.width = 700;
    o.height = 500;
    auto built = app.build_window(o);
    ASSERT_TRUE(built) << built.error();
    const shell::Window ctl = *built;
    // The options are reused, so this window has the same title and size as the first and differs
    // in its label. It serves as the other window for the focus and close steps.
    o.label = "main";
    auto main = app.build_window(o);
    ASSERT_TRUE(main) << main.error();
    expect_state(ctl, [](const auto& s) { return s.visible && inner_size(s, 700, 500); }, "built");
    // The window to act on travels with the call as its caller; it is not named in the arguments.
    auto ctl_op = [&](const json& args) { return ask(app, "varni_window_ctl", args, ctl); };

    expect_null(ctl_op({{"op", "maximize"}}), "maximize");
    expect_state(ctl, [](const auto& s) { return s.maximized; }, "maximized");

    // Missing numbers mean the default 1280x800, not the size the window had before it was
    // maximized, which was 700x500.
    expect_null(ctl_op({{"op", "size"}}), "size with no numbers");
    expect_state(ctl, [](const auto& s) { return inner_size(s, 1280, 800); }, "restored to 1280x800");
    // Centered within the rounding of the frame around the page.
    expect_state(ctl, [](const auto& s) {
      // The middle of the frame is compared with half the screen, 800 and 500. A frame 1280 wide
      // at x 160 has its middle at 160 + 640 = 800. The check holds only on a display of
      // 1600x1000.
      return std::abs(s.x + s.outer_width / 2 - 800) <= 30 && std::abs(s.y + s.outer_height / 2 - 500) <= 30;
    }, "centered on the 1600x1000 screen");

    // The width has no bearing on this op and must not get in its way.
    expect_null(ctl_op({{"op", "fullscreen"}, {"width", 10}}), "fullscreen");
    expect_state(ctl, [](const auto& s) { return s.fullscreen; }, "full screen");
    // The floor for resizing is 320x240, lower than the 480x360 for a newly opened window.
    expect_null(ctl_op({{"op", "size"}, {"width", 100}, {"height", 100}}), "size 100x100");
    expect_state(ctl, [](const auto& s) { return inner_size(s, 320, 240); }, "out of full screen at 320x240");
    // A fractional width is accepted, and 900.4 ends up as 900 in the window's state.
    expect_null(ctl_op({{"op", "size"}, {"width", 900.4}, {"height", 650}}), "size 900x650");
    expect_state(ctl, [](const auto& s) { return inner_size(s, 900, 650); }, "900x650");

    expect_null(ctl_op({{"op", "frameless"}}), "frameless");
    expect_state(ctl, [](const auto& s) { return !s.decorated; }, "without decorations");
    expect_null(ctl_op({{"op", "framed"}}), "framed");
    expect_state(ctl, [](const auto& s) { return s.decorated; }, "with decorations");

    // Focus goes to the other window and ctl is hidden before "front" is called, so that the op
    // has to do both of its jobs, showing and focusing.
    ASSERT_TRUE(main->set_focus().ok());
    expect_state(*main, [](const auto& s) { return s.focused; }, "the other window has the focus");
    ASSERT_TRUE(ctl.hide().ok());
    expect_null(ctl_op({{"op", "front"}}), "front");
    expect_state(ctl, [](const auto& s) { return s.visible && s.focused; }, "shown and focused");

    // Op names match exactly: a capital, a trailing space or a newline makes a known name unknown.
    for (const std::string op : {"Size", "minimize", "", "size ", "close\n"})
      expect_error(ctl_op({{"op", op}}), "varni_window_ctl: unknown op", "op '" + op + "'");
    expect_state(ctl, [](const auto& s) { return s.visible && s.decorated && inner_size(s, 900, 650); },
                 "unknown ops change nothing");
    const Answer missing = ctl_op({{"width", 5}});
    // rfind with position 0 tests for a prefix. The rest of the message is left free, unlike in
    // expect_error.
    EXPECT_EQ(missing.error.rfind("invalid args `op`", 0), 0u) << missing;

    // The main window is no exception.
    expect_null(ask(app, "varni_window_ctl", {{"op", "close"}}, *main), "close from main");
    // The answer can arrive before the window is gone, so the label is polled until the app no
    // longer finds it.
    EXPECT_TRUE(window_test::wait_for([&] { return !app.window("main"); }, wait_limit)) << "main must be gone";
    EXPECT_TRUE(ctl.state().ok()) << "only the calling window closes";

    // A call from a window that has gone gets the shell's error for the op's main request.
    for (const std::string op : {"size", "front", "maximize", "fullscreen", "framed", "close"})
      expect_error(ask(app, "varni_window_ctl", {{"op", op}}, *main), "window closed", "op " + op + " on a gone window");
    // An unknown op keeps its own error even here, so the op name must be checked before the
    // window is touched.
    expect_error(ask(app, "varni_window_ctl", {{"op", "shrink"}}, *main), "varni_window_ctl: unknown op",
                 "unknown op on a gone window");
  });
}

}  // namespace
}  // namespace varni
