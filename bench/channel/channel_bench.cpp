// varni-channel-bench [--tiny-reps=N] [--big-reps=N] [--warmup=N] [--timeout=SECONDS]
// Times a page's round trip through the shell's command channel (a no-op command and one that
// carries 1 MiB of text) next to WebKit's bare script message with reply, in one page and one
// run with the cases interleaved, and prints the medians, 99th percentiles and their ratios.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "round_trips.hpp"
#include "shell/app.hpp"

namespace bench {
const std::string& bench_page_html();
}

namespace {

using bench::Kind;
using nlohmann::json;

struct Options {
  int tiny_reps = 300;
  int big_reps = 60;
  int warmup = 20;
  int timeout_s = 300;
};

struct Flag {
  std::string_view name;
  int Options::*field;
  int min;
};

constexpr Flag flags[] = {
    {"--tiny-reps=", &Options::tiny_reps, 1},
    {"--big-reps=", &Options::big_reps, 1},
    {"--warmup=", &Options::warmup, 0},
    {"--timeout=", &Options::timeout_s, 1},
};

shell::Result<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const Flag* flag = nullptr;
    for (const auto& f : flags)
      if (arg.starts_with(f.name)) flag = &f;
    if (!flag) return shell::fail("unknown argument: " + std::string(arg));
    std::string_view value = arg.substr(flag->name.size());
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < flag->min)
      return shell::fail("bad value in " + std::string(arg));
    o.*(flag->field) = n;
  }
  return o;
}

// Only the benchmark's own page may call, and only the benchmark's commands.
struct BenchPolicy : shell::AccessPolicy {
  std::optional<shell::Access> check(const shell::CallOrigin& origin) const override {
    if (!origin.local_page || !origin.command.starts_with("bench_")) return std::nullopt;
    return shell::Access{0};
  }
};

struct Bench {
  bench::RoundTrips trips;
  json report;
};

struct BareHandler {
  const char* name;
  Kind kind;
  Bench* bench = nullptr;
};

BareHandler bare_handlers[] = {{"bareTiny", Kind::BareTiny}, {"bareBig", Kind::BareBig}};

struct ShellCommand {
  std::string_view name;
  Kind kind;
  bool reads_text;
};

constexpr ShellCommand shell_commands[] = {
    {"bench_noop", Kind::ShellNoop, false},
    {"bench_big", Kind::ShellBig, false},
    {"bench_big_read", Kind::ShellBigRead, true},
};

// The yardstick: answer at once, without looking at the message.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* h = static_cast<BareHandler*>(data);
  h->bench->trips.arrived(h->kind, bench::Clock::now());
  JSCValue* null = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
  return TRUE;
}

bool handle(Bench& bench, shell::Call& call) {
  auto now = bench::Clock::now();
  const std::string& name = call.command();
  for (const auto& c : shell_commands) {
    if (name != c.name) continue;
    bench.trips.arrived(c.kind, now);
    if (!c.reads_text) {
      call.resolve(nullptr);
      return true;
    }
    auto text = shell::arg_text(call, "text");
    if (!text) call.reject(text.error());
    else if (text->size() != (std::size_t{1} << 20)) call.reject("bench_big_read: the text is not 1 MiB");
    else call.resolve(nullptr);
    return true;
  }
  if (name == "bench_start") {
    bench.trips.clear();
    call.resolve(nullptr);
    return true;
  }
  if (name == "bench_report") {
    bench.report = call.args();
    call.resolve(nullptr);
    call.app().exit(0);
    return true;
  }
  return false;
}

shell::Status add_bare_handlers(const shell::Window& window, Bench& bench) {
  bool ok = true;
  auto s = window.with_webview([&](WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    for (auto& h : bare_handlers) {
      h.bench = &bench;
      ok = ok && webkit_user_content_manager_register_script_message_handler_with_reply(content, h.name,
                                                                                      nullptr);
      std::string signal = std::string("script-message-with-reply-received::") + h.name;
      g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bare_message), &h);
    }
  });
  if (!s) return s;
  if (!ok) return shell::fail("cannot register the bare script message handlers");
  return {};
}

std::string micros(double us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f µs", us);
  return buf;
}

struct Row {
  const char* label;
  Kind bare, shell;
  double target;  // 0: shown for what it costs, no target
};

constexpr Row rows[] = {
    {"no-op", Kind::BareTiny, Kind::ShellNoop, 1.10},
    {"1 MiB", Kind::BareBig, Kind::ShellBig, 1.25},
    {"1 MiB, handler reads the text", Kind::BareBig, Kind::ShellBigRead, 0},
};

// The page's own figures only mean something when its clock ticks much finer than a trip.
void print_page_clock(const json& report) {
  const json& step = report["clockStepUs"];
  if (!step.is_number()) {
    std::printf("page clock: no step seen\n");
    return;
  }
  double us = step.get<double>();
  std::printf("page clock step: %.0f µs%s\n", us,
              us > 20 ? " (too coarse to time a trip; the figures come from the shell process)" : "");
}

void print_table(const Bench& bench, const Options& o) {
  std::printf("varni-channel-bench: %d tiny and %d 1 MiB repetitions, interleaved, after %d warm-up rounds\n",
              o.tiny_reps, o.big_reps, o.warmup);
  print_page_clock(bench.report);
  std::printf("%-31s %12s %12s %12s %12s %6s %6s\n", "case", "bare median", "bare p99",
              "shell median", "shell p99", "ratio", "target");
  for (const auto& r : rows) {
    auto bare = bench::figures_of(bench.trips.samples(r.bare));
    auto ours = bench::figures_of(bench.trips.samples(r.shell));
    if (!bare || !ours) {
      std::printf("%-31s no samples\n", r.label);
      continue;
    }
    double ratio = ours->median / bare->median;
    // Each value holds the two-byte "µ", hence one byte more of width than its heading.
    std::printf("%-31s %13s %13s %13s %13s %6.2f ", r.label, micros(bare->median).c_str(),
                micros(bare->p99).c_str(), micros(ours->median).c_str(), micros(ours->p99).c_str(), ratio);
    if (r.target > 0) std::printf("%6.2f %s\n", r.target, ratio <= r.target ? "met" : "MISSED");
    else std::printf("%6s\n", "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "varni-channel-bench: %s\n", options.error().c_str());
    return 2;
  }
  const Options o = *options;
  auto bench = std::make_shared<Bench>();

  shell::Context ctx;
  ctx.name = "varni-channel-bench";
  ctx.version = "1.0.0";
  ctx.identifier = "io.varni.bench.channel";
  ctx.asset = [](std::string_view path) -> std::optional<std::string> {
    if (path == "index.html") return bench::bench_page_html();
    return std::nullopt;
  };
  ctx.access = std::make_shared<BenchPolicy>();
  ctx.page_api_scripts = {shell::page_api_script()};

  shell::Builder b;
  b.handler = [bench](shell::Call& call) { return handle(*bench, call); };
  b.setup = [bench, o](const shell::App& app) -> shell::Status {
    shell::WindowOptions w;
    w.label = "main";
    w.title = "channel bench";
    w.local_page = true;
    w.local_path = "index.html?tiny=" + std::to_string(o.tiny_reps) + "&big=" + std::to_string(o.big_reps) +
                   "&warmup=" + std::to_string(o.warmup);
    auto window = app.build_window(std::move(w));
    if (!window) return shell::fail(window.error());
    if (auto s = add_bare_handlers(*window, *bench); !s) return s;
    g_timeout_add_seconds(static_cast<guint>(o.timeout_s), [](gpointer p) {
      static_cast<const shell::App*>(p)->exit(3);
      return G_SOURCE_REMOVE;
    }, new shell::App(app));
    return {};
  };

  auto status = shell::run(std::move(b), std::move(ctx));
  if (!status) {
    std::fprintf(stderr, "varni-channel-bench: %s\n", status.error().c_str());
    return 1;
  }
  if (*status == 3) {
    std::fprintf(stderr, "varni-channel-bench: no report within %d s\n", o.timeout_s);
    return 1;
  }
  if (bench->report.contains("error")) {
    std::fprintf(stderr, "varni-channel-bench: the page failed: %s\n", bench->report["error"].dump().c_str());
    return 1;
  }
  print_table(*bench, o);
  return 0;
}
