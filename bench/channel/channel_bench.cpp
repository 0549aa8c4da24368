// varni-channel-bench [--tiny-reps=N] [--big-reps=N] [--warmup=N] [--downloads=N] [--chunks=N]
//                     [--timeout=SECONDS]
// Times a page's round trip through the shell's command channel (a no-op command, one that
// carries 1 MiB of text and one whose handler reads that text) next to WebKit's bare script
// message with reply, and the update download through the real update commands next to a bare
// handler that decodes with GLib and appends with write(2), in one page and one run with the
// cases interleaved. Prints medians, 99th percentiles and their ratios.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/dispatcher.hpp"
#include "main/update_slot.hpp"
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
  int downloads = 5;
  int chunks = 64;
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
    {"--downloads=", &Options::downloads, 0},
    {"--chunks=", &Options::chunks, 1},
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

// Only the benchmark's own page may call, and only the benchmark's commands, the two update
// commands it downloads with and the progress event's listening.
struct BenchPolicy : shell::AccessPolicy {
  std::optional<shell::Access> check(const shell::CallOrigin& origin) const override {
    const std::string& c = origin.command;
    bool ours = c.starts_with("bench_") || c == "varni_update_begin" || c == "varni_update_chunk" ||
                c == "event:listen";
    if (!origin.local_page || !ours) return std::nullopt;
    return shell::Access{0};
  }
};

struct Bench {
  bench::RoundTrips trips;
  json report;
  std::filesystem::path folder;  // TMPDIR of this run: both downloads land here
  int bare_fd = -1;              // the bare download's file
  std::uint64_t bare_received = 0;
  std::string bare_error;  // a bare download that failed would make its floor meaningless
  std::optional<bench::Clock::time_point> started[2];
  std::vector<double> download_ms[2];
  bool timing = false;  // past the warm-up
};

struct BareHandler {
  const char* name;
  Kind kind;
  // What the handler does with the message before it answers; none for the yardstick.
  JSCValue* (*work)(Bench&, JSCValue* message);
  Bench* bench = nullptr;
};

// The floor of a handler that reads its text: the engine's own conversion to UTF-8.
JSCValue* read_text(Bench&, JSCValue* message) {
  JSCValue* text = jsc_value_object_get_property(message, "text");
  gchar* utf8 = jsc_value_to_string(text);
  JSCContext* ctx = jsc_value_get_context(message);
  JSCValue* answer = utf8 ? jsc_value_new_null(ctx) : jsc_value_new_string(ctx, "no text");
  g_free(utf8);
  g_object_unref(text);
  return answer;
}

JSCValue* begin_download(Bench& bench, JSCValue* message) {
  if (bench.bare_fd >= 0) ::close(bench.bare_fd);
  bench.bare_fd = ::open((bench.folder / "bare.AppImage").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (bench.bare_fd < 0) bench.bare_error = std::string("open: ") + std::strerror(errno);
  bench.bare_received = 0;
  return jsc_value_new_null(jsc_value_get_context(message));
}

// The floor of a chunk: GLib's decoder and one write(2) to a file held open.
JSCValue* append_chunk(Bench& bench, JSCValue* message) {
  JSCValue* data = jsc_value_object_get_property(message, "data");
  gchar* text = jsc_value_to_string(data);
  gsize size = 0;
  guchar* bytes = text ? g_base64_decode(text, &size) : nullptr;
  if (size == 0) bench.bare_error = "a chunk decoded to nothing";
  for (gsize done = 0; done < size;) {
    ssize_t n = ::write(bench.bare_fd, bytes + done, size - done);
    if (n <= 0) {
      bench.bare_error = std::string("write: ") + std::strerror(n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<gsize>(n);
  }
  bench.bare_received += size;
  g_free(bytes);
  g_free(text);
  g_object_unref(data);
  return jsc_value_new_number(jsc_value_get_context(message), static_cast<double>(bench.bare_received));
}

BareHandler bare_handlers[] = {
    {"bareTiny", Kind::BareTiny, nullptr},
    {"bareBig", Kind::BareBig, nullptr},
    {"bareBigRead", Kind::BareBigRead, read_text},
    {"bareSettle", Kind::None, nullptr},
    {"bareBegin", Kind::None, begin_download},
    {"bareChunk", Kind::None, append_chunk},
};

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

// The yardstick: answer at once, after the handler's work if it has any.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* h = static_cast<BareHandler*>(data);
  if (h->kind != Kind::None) h->bench->trips.arrived(h->kind, bench::Clock::now());
  JSCValue* answer = h->work ? h->work(*h->bench, value) : jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The page says when each download starts and ends; a sample is the time between.
void stamp_download(Bench& bench, const json& args) {
  auto now = bench::Clock::now();
  std::size_t i = args.value("kind", "") == "bare" ? 0 : 1;
  if (args.value("at", "") == "start") {
    bench.started[i] = now;
  } else if (bench.started[i]) {
    if (bench.timing)
      bench.download_ms[i].push_back(std::chrono::duration<double, std::milli>(now - *bench.started[i]).count());
    bench.started[i].reset();
  }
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
    bench.timing = true;
    call.resolve(nullptr);
    return true;
  }
  if (name == "bench_download") {
    stamp_download(bench, call.args());
    call.resolve(nullptr);
    return true;
  }
  if (name.starts_with("varni_update_")) return varni::command_dispatcher(call);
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
    {"no-op", Kind::BareTiny, Kind::ShellNoop, 1.05},
    {"1 MiB", Kind::BareBig, Kind::ShellBig, 1.25},
    {"1 MiB, handler reads the text", Kind::BareBigRead, Kind::ShellBigRead, 1.05},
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

// Throughput is the bytes of one download over its median time; the target is a floor on the ratio.
void print_downloads(const Bench& bench, const Options& o) {
  if (o.downloads == 0) return;
  auto bare = bench::figures_of(bench.download_ms[0]);
  auto ours = bench::figures_of(bench.download_ms[1]);
  std::printf("\nupdate download: %d MiB in 1 MiB base64 chunks, %d downloads each, alternating; the page listens "
              "to the progress event (heard %s)\n",
              o.chunks, o.downloads, bench.report.value("progressHeard", json()).dump().c_str());
  if (!bare || !ours) {
    std::printf("no downloads timed\n");
    return;
  }
  auto mib_s = [&](double ms) { return o.chunks / (ms / 1000.0); };
  double ratio = mib_s(ours->median) / mib_s(bare->median);
  std::printf("%-31s %12s %12s %12s %12s %6s %6s\n", "case", "bare MiB/s", "bare slowest", "shell MiB/s",
              "shell slowest", "ratio", "target");
  std::printf("%-31s %12.0f %12.0f %12.0f %12.0f %6.2f %6.2f %s\n", "throughput", mib_s(bare->median),
              mib_s(bare->p99), mib_s(ours->median), mib_s(ours->p99), ratio, 0.95, ratio >= 0.95 ? "met" : "MISSED");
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
  print_downloads(bench, o);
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
  // Both downloads go to a folder of this run's own, which goes with it.
  std::string folder = (std::filesystem::temp_directory_path() / "varni-channel-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::fprintf(stderr, "varni-channel-bench: cannot make a folder for the downloads\n");
    return 1;
  }
  bench->folder = folder;
  setenv("TMPDIR", folder.c_str(), 1);
  struct RemoveFolder {
    std::string path;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_folder{folder};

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
                   "&warmup=" + std::to_string(o.warmup) + "&downloads=" + std::to_string(o.downloads) +
                   "&chunks=" + std::to_string(o.chunks);
    app.manage(std::make_shared<varni::UpdateSlot>());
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
  if (!bench->bare_error.empty()) {
    std::fprintf(stderr, "varni-channel-bench: the bare download failed: %s\n", bench->bare_error.c_str());
    return 1;
  }
  if (bench->report.contains("error")) {
    std::fprintf(stderr, "varni-channel-bench: the page failed: %s\n", bench->report["error"].dump().c_str());
    return 1;
  }
  print_table(*bench, o);
  return 0;
}
