// Gate and ready commands from real windows. Without a network the panel's page cannot load, but
// a window's current address is the one it was asked to show, which is what the check reads.
#include <gtest/gtest.h>
#include <varni/build_settings.hpp>

#include "fake_tools.hpp"
#include "main/dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/tasks.hpp"
#include "shell/testing.hpp"
#include "window_test.hpp"

namespace varni {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

struct Answer {
  bool ok = false;
  json value;
  std::string error;
  int answers = 0;
};

// Dispatches on the main thread, as the shell does, and reads the answer.
Answer ask(const shell::App& app, const shell::Window& window, const std::string& command) {
  auto answer = shell::run_on_main_sync([&] {
    auto t = shell::testing::make_call(command, json::object(), window, app);
    Answer a;
    if (!command_dispatcher(t.call)) return a;
    a.answers = t.reply->answers();  // read before the call is dropped: answered before returning
    a.ok = t.reply->ok();
    a.value = t.reply->value();
    a.error = t.reply->error();
    return a;
  });
  return answer.ok() ? answer.value() : Answer{};
}

bool visible(const shell::Window& window) {
  auto state = window.state();
  return state.ok() && state->visible;
}

TEST(Gate, OnlyTheMainWindowOnThePanelsHostIsShown) {
  const std::string host = varni::build::web_host;
  const std::string panel_page = "https://" + host + "/app/zozuru?standalone=1";
  std::vector<std::string> failures;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  };
  // Asked of the window before a call: on an address it never reached the call would be
  // judged by the one before.
  auto expect_shows = [&](const shell::Window& window, const std::string& prefix) {
    auto shown = window_test::shows(window, prefix);
    expect(static_cast<bool>(shown), shown.message());
  };
  auto expect_answer = [&](const Answer& a, const std::string& what, const std::string& error) {
    expect(a.answers == 1, what + ": answered " + std::to_string(a.answers) + " times before returning");
    if (error.empty()) expect(a.ok && a.value.is_null(), what + ": expected null, got " + a.error);
    else expect(!a.ok && a.error == error, what + ": expected '" + error + "', got '" + a.error + "'");
  };
  const std::string gate_error = "gate: not the application's own page";
  const std::string ready_error = "ready: not the application's own page";

  window_test::Run run;
  run.context.name = "commands-gate-test";
  run.context.version = "0";
  run.context.identifier = "io.varni.test.commands";
  run.handler = command_dispatcher;
  run.setup = [&](const shell::App& app) -> shell::Status {
    shell::WindowOptions options;
    options.url = panel_page;
    options.visible = false;
    for (const char* label : {"main", "other"}) {
      options.label = label;
      auto built = app.build_window(options);
      if (!built) return shell::fail(built.error());
    }
    return {};
  };
  run.scenario = [&](const shell::App& app) {
    const shell::Window main = *app.window("main"), other = *app.window("other");
    expect_shows(main, panel_page);
    expect_shows(other, panel_page);

    expect_answer(ask(app, other, "varni_gate_show"), "gate_show from other", gate_error);
    expect_answer(ask(app, other, "varni_gate_open"), "gate_open from other", gate_error);
    expect_answer(ask(app, other, "varni_app_ready"), "app_ready from other", ready_error);
    expect(!visible(other), "other must stay hidden");

    expect(!visible(main), "main starts hidden");
    expect_answer(ask(app, main, "varni_app_ready"), "app_ready from main", "");
    expect(!visible(main), "app_ready must not show the window");
    expect_answer(ask(app, main, "varni_gate_open"), "gate_open from main", "");
    expect(testing::wait_for([&] { return visible(main); }, 5s), "gate_open must show main");
    expect_answer(ask(app, main, "varni_gate_show"), "second gate call from main", "");
    expect(visible(main), "main stays shown");

    (void)main.hide();
    (void)main.load_url("http://" + host + "/app/zozuru");
    expect_shows(main, "http://");
    expect_answer(ask(app, main, "varni_gate_open"), "gate_open over http", gate_error);
    expect(!visible(main), "a refused gate shows nothing");
    (void)main.load_url("https://elsewhere.test/app/zozuru");
    expect_shows(main, "https://elsewhere.test/");
    expect_answer(ask(app, main, "varni_app_ready"), "app_ready on another host", ready_error);
    expect_answer(ask(app, main, "varni_gate_show"), "gate_show on another host", gate_error);
  };
  // A lost answer must fail the test, not hang it.
  run.limit = 30s;
  auto result = window_test::run(std::move(run));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, 0);
  for (const auto& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace varni
