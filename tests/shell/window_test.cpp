// The command channel in a real WebKit window on the shell's local page.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "shell/app.hpp"
#include "shell/tasks.hpp"
#include "window_test.hpp"

namespace {

using nlohmann::json;

// Lets every call through but the one named "t_denied", and keeps what it was shown.
struct RecordingPolicy : shell::AccessPolicy {
  mutable std::mutex mu;
  mutable std::map<std::string, shell::CallOrigin> seen;  // by command
  std::optional<shell::Access> check(const shell::CallOrigin& o) const override {
    std::lock_guard lock(mu);
    seen[o.command] = o;
    if (o.command == "t_denied") return std::nullopt;
    return shell::Access{0};
  }
};

const char* index_html = R"(<!doctype html><html><body>
<script>
window.__early = typeof window.__VARNI_SHELL__;
(async () => {
  const S = window.__VARNI_SHELL__;
  const r = { early: window.__early, init: window.__init_ran === true };
  const catchText = async p => { try { await p; return 'resolved'; } catch (e) { return e; } };
  r.echo = await S.core.invoke('t_echo', { a: 1, s: 'x\u2028y' });
  r.lone = await S.core.invoke('t_echo', { s: 'a\ud83d', t: '\udc00\ud83d\ude00' });
  r.nul = await S.core.invoke('t_echo', { ['text\u0000x']: 'A', text: 'a\u0000b', ['u\ud800']: 'C' });
  r.boxed = await Promise.all([new String('s'), new Number(5.5), new Boolean(false)].map(v => S.core.invoke('t_echo', v)));
  r.shapes = await Promise.all([[1, 'x'], new Date(0), new Map([[1, 2]])].map(v => S.core.invoke('t_echo', v)));
  r.nothing = await S.core.invoke('t_nothing', {});
  r.fail = await catchText(S.core.invoke('t_fail', {}));
  r.notfound = await catchText(S.core.invoke('t_unknown', {}));
  r.denied = await catchText(S.core.invoke('t_denied', {}));
  r.drop = await catchText(S.core.invoke('t_drop', {}));
  const order = [];
  await Promise.all([
    S.core.invoke('t_later', { ms: 300, v: 'slow' }).then(v => order.push(v)),
    S.core.invoke('t_later', { ms: 10, v: 'fast' }).then(v => order.push(v)),
  ]);
  r.order = order;
  let got = [];
  const stop = await S.event.listen('ping', e => got.push(e.payload));
  await S.event.emit('ping', { n: 5 });
  await S.core.invoke('t_emit', {});
  await new Promise(res => setTimeout(res, 200));
  await stop();
  await S.event.emit('ping', { n: 6 });
  await new Promise(res => setTimeout(res, 100));
  r.events = got;
  r.name = await S.core.invoke('app:name');
  r.labels = await S.core.invoke('window:list');
  const f = document.createElement('iframe');
  f.src = 'frame.html';
  document.body.appendChild(f);
  r.frame = await new Promise(res => window.addEventListener('message', e => res(e.data)));
  await S.core.invoke('t_report', r);
})().catch(e => window.__VARNI_SHELL__.core.invoke('t_report', { error: String(e) }));
</script></body></html>)";

const char* frame_html = R"(<!doctype html><script>
parent.postMessage({ api: typeof window.__VARNI_SHELL__, init: window.__init_ran === true }, '*');
window.__VARNI_SHELL__.core.invoke('t_from_frame', {});
</script>)";

struct Outcome {
  json report;
  std::map<std::string, shell::CallOrigin> origins;
  int status = -1;
  std::string error;
};

Outcome run_page() {
  auto policy = std::make_shared<RecordingPolicy>();
  window_test::Run run;
  shell::Context& ctx = run.context;
  ctx.name = "probe-app";
  ctx.version = "9.9.9";
  ctx.identifier = "io.varni.test.shell";
  ctx.asset = [](std::string_view path) -> std::optional<std::string> {
    if (path == "index.html") return std::string(index_html);
    if (path == "frame.html") return std::string(frame_html);
    return std::nullopt;
  };
  ctx.access = policy;
  ctx.page_api_scripts = {shell::page_api_script()};

  Outcome out;
  run.handler = [&out](shell::Call& call) {
    const std::string& c = call.command();
    if (c == "t_echo") call.resolve(call.args());
    else if (c == "t_nothing") call.answer(shell::Status());
    else if (c == "t_fail") call.reject("it broke");
    else if (c == "t_drop") { shell::Call gone = std::move(call); }
    else if (c == "t_later") {
      shell::spawn([call = std::move(call)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(call.args()["ms"].get<int>()));
        call.resolve(call.args()["v"]);
      });
    } else if (c == "t_emit") {
      call.app().emit("ping", json{{"n", "from shell"}});
      call.resolve(nullptr);
    } else if (c == "t_from_frame") call.resolve(nullptr);
    else if (c == "t_report") {
      out.report = call.args();
      call.resolve(nullptr);
      call.app().exit(0);
    } else return false;
    return true;
  };
  run.setup = [](const shell::App& app) -> shell::Status {
    // Hand-off from the main thread itself must run at once, not wait on itself.
    auto same = shell::run_on_main_sync([] { return 7; });
    if (!same || *same != 7) return shell::fail("run_on_main_sync on the main thread");
    shell::WindowOptions o;
    o.label = "main";
    o.local_page = true;
    o.title = "probe";
    o.init_script = "window.__init_ran = true;";
    auto w = app.build_window(o);
    if (!w) return shell::fail(w.error());
    return {};
  };
  run.limit = std::chrono::seconds(30);
  auto r = window_test::run(std::move(run));
  if (r) out.status = *r;
  else out.error = r.error();
  std::lock_guard lock(policy->mu);
  out.origins = policy->seen;
  return out;
}

TEST(Channel, PageCallsResolveRejectAndReachListeners) {
  Outcome o = run_page();
  ASSERT_EQ(o.status, 0) << o.error << " report: " << o.report.dump();
  const json& r = o.report;
  EXPECT_EQ(r["early"], "object") << "the page API must exist before the page's first script";
  EXPECT_EQ(r["init"], true);
  EXPECT_EQ(r["echo"], (json{{"a", 1}, {"s", "x\u2028y"}}));
  EXPECT_EQ(r["lone"], (json{{"s", "a\uFFFD"}, {"t", "\uFFFD\U0001F600"}}))
      << "half a surrogate pair arrives as U+FFFD, not as a call without arguments";
  EXPECT_EQ(r["nul"], (json{{std::string("text\0x", 6), "A"}, {"text", std::string("a\0b", 3)}, {"u\uFFFD", "C"}}))
      << "texts and member names arrive whole, as JSON.stringify writes them";
  EXPECT_EQ(r["boxed"], (json{"s", 5.5, false})) << "a boxed primitive reads as its JSON.stringify";
  EXPECT_EQ(r["shapes"], (json{{1, "x"}, "1970-01-01T00:00:00.000Z", json::object()}));
  EXPECT_EQ(r["nothing"], nullptr);
  EXPECT_EQ(r["fail"], "it broke");
  EXPECT_EQ(r["notfound"], "Command t_unknown not found");
  EXPECT_EQ(r["denied"], "Command t_denied not allowed by ACL");
  EXPECT_EQ(r["drop"], "command t_drop ended without an answer");
  EXPECT_EQ(r["order"], (json{"fast", "slow"}));
  EXPECT_EQ(r["events"], (json{{{"n", 5}}, {{"n", "from shell"}}}));
  EXPECT_EQ(r["name"], "probe-app");
  EXPECT_EQ(r["labels"], (json{"main"}));
  EXPECT_EQ(r["frame"], (json{{"api", "object"}, {"init", false}}))
      << "the API goes into every frame, the init script into the top frame only";

  const shell::CallOrigin& top = o.origins.at("t_echo");
  EXPECT_TRUE(top.local_page);
  EXPECT_EQ(top.url, "varni://localhost/index.html");
  EXPECT_EQ(top.window_label, "main");
  EXPECT_EQ(top.webview_label, "main");
  const shell::CallOrigin& sub = o.origins.at("t_from_frame");
  EXPECT_EQ(sub.url, "varni://localhost/frame.html") << "a sub-frame is judged by its own address";
}

}  // namespace

namespace {

// The hand-off, shared state and requests on a window that has gone, in one real run.
TEST(Handoff, MainThreadStateAndGoneWindows) {
  window_test::Run run;
  run.context.name = "probe-app";
  run.context.asset = [](std::string_view) -> std::optional<std::string> { return std::string("<!doctype html>"); };
  run.context.access = std::make_shared<RecordingPolicy>();
  json seen;
  run.setup = [&seen](const shell::App& app) -> shell::Status {
    seen["first"] = app.manage(std::make_shared<int>(1));
    seen["second"] = app.manage(std::make_shared<int>(2));
    seen["kept"] = *app.state<int>();
    shell::WindowOptions o;
    o.label = "gone-soon";
    o.local_page = true;
    o.visible = false;
    auto w = app.build_window(o);
    if (!w) return shell::fail(w.error());
    o.label = "stays";
    if (!app.build_window(o)) return shell::fail("second window");
    auto again = app.build_window(o);
    seen["duplicate"] = again ? "built" : again.error();
    shell::spawn([app, w = *w, &seen]() mutable {
      // From a task: the hand-off runs the function on the main thread and gives its result.
      auto where = shell::run_on_main_sync([] { return shell::on_main_thread(); });
      std::string closed = w.close() ? "ok" : "failed";
      auto show = w.show();
      auto url = w.url();
      shell::run_on_main([app, &seen, where = where.ok() && *where, closed, show = show.error(),
                          url = url.ok() ? "read" : url.error()] {
        seen["task_on_main"] = where;
        seen["close"] = closed;
        seen["show_after_close"] = show;
        seen["url_after_close"] = url;
        seen["found_after_close"] = app.window("gone-soon").has_value();
        seen["labels"] = json::array();
        for (const auto& w : app.windows()) seen["labels"].push_back(w.label());
        app.exit(3);
      });
    });
    return {};
  };
  run.limit = std::chrono::seconds(20);
  auto r = window_test::run(std::move(run));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 3) << "the exit status asked for from the main thread's queue";
  EXPECT_EQ(seen, (json{{"first", true}, {"second", false}, {"kept", 1},
                        {"duplicate", "a window labelled stays already exists"},
                        {"task_on_main", true}, {"close", "ok"},
                        {"show_after_close", "window closed"}, {"url_after_close", "window closed"},
                        {"found_after_close", false}, {"labels", {"stays"}}}));
}

// The end of the session, a Ctrl-C or a closed terminal ends the loop as an exit request does,
// but a signal that the program was started to ignore (nohup, a background job) stays ignored.
TEST(EndSignals, EndTheLoopUnlessTheProgramWasStartedToIgnoreThem) {
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGTERM, SIG_DFL);
  window_test::Run run;
  run.context.name = "end-signal-test";
  run.context.identifier = "io.varni.test.endsignals";
  run.setup = [](const shell::App& app) -> shell::Status {
    shell::WindowOptions o;
    o.label = "main";
    o.local_page = true;
    o.visible = false;
    auto w = app.build_window(o);
    return w ? shell::Status() : shell::fail(w.error());
  };
  run.scenario = [](const shell::App&) {
    const auto loop_answers = [] { return shell::run_on_main_sync([] { return true; }).ok(); };
    ASSERT_TRUE(loop_answers());
    ::kill(::getpid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(loop_answers()) << "an ignored SIGHUP ended the loop";
    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(window_test::wait_for([&] { return !loop_answers(); }, std::chrono::seconds(5)))
        << "SIGTERM did not end the loop";
  };
  run.limit = std::chrono::seconds(20);
  auto r = window_test::run(std::move(run));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 128 + SIGTERM);
}

}  // namespace
