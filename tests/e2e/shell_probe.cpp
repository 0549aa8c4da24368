// shell-probe [--local-page HTML] [--label L] [--url U] [--init-script TEXT] ...
// A test program on the window shell, with the program's real application context and a few
// test commands. Each --label starts a further window (the first is "main"); --url and
// --init-script apply to the window named last. Every command that reaches its handler is
// logged on standard output as "probe: ran COMMAND in WINDOW", so that a test can tell a call
// that ran from one the shell refused. --local-page adds "probe.html" with that text to the
// program's embedded local page, and a --url of "local:PATH" shows the local page PATH.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "shell/tasks.hpp"

namespace {

// The probe's commands may be called exactly where one of the program's own commands may.
constexpr std::string_view probe_prefix = "probe_";
constexpr const char* stand_in_command = "tts_stop";

class ProbeAccess final : public shell::AccessPolicy {
 public:
  explicit ProbeAccess(std::shared_ptr<const shell::AccessPolicy> real) : real_(std::move(real)) {}
  std::optional<shell::Access> check(const shell::CallOrigin& origin) const override {
    if (!origin.command.starts_with(probe_prefix)) return real_->check(origin);
    shell::CallOrigin stand_in = origin;
    stand_in.command = stand_in_command;
    return real_->check(stand_in);
  }

 private:
  std::shared_ptr<const shell::AccessPolicy> real_;
};

void say(const std::string& line) {
  std::printf("probe: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string window_of(const shell::Call& call) {
  return call.window() ? call.window()->label() : std::string("(none)");
}

// A call moved into a task; std::function wants something it can copy.
using SharedCall = std::shared_ptr<shell::Call>;

void echo(shell::Call& call) { call.resolve(call.args()); }
void nothing(shell::Call& call) { call.answer(shell::Status()); }
void fail(shell::Call& call) {
  auto text = shell::arg_text(call, "text");
  call.reject(text.ok() ? text.value() : text.error());
}
void drop(shell::Call&) {}
void whoami(shell::Call& call) {
  call.resolve({{"window", window_of(call)}, {"webview", call.webview_label()},
                {"entries", call.access()}});
}
void later(shell::Call& call) {
  auto ms = shell::arg_opt_u64(call, "ms");
  if (!ms.ok()) return call.reject(ms.error());
  auto shared = std::make_shared<shell::Call>(std::move(call));
  shell::spawn([shared, delay = ms.value().value_or(0)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    shared->resolve(shared->args().value("value", nlohmann::json()));
  });
}
void emit(shell::Call& call) {
  auto event = shell::arg_text(call, "event");
  if (!event.ok()) return call.reject(event.error());
  auto shared = std::make_shared<shell::Call>(std::move(call));
  shell::spawn([shared, name = event.value()] {
    shared->answer(shared->app().emit(name, shared->args().value("payload", nlohmann::json())));
  });
}

// Has the window labelled "label" load "url", as the program's own commands do.
void load(shell::Call& call) {
  auto label = shell::arg_text(call, "label");
  if (!label.ok()) return call.reject(label.error());
  auto url = shell::arg_text(call, "url");
  if (!url.ok()) return call.reject(url.error());
  auto window = call.app().window(label.value());
  if (!window) return call.reject("no such window");
  call.answer(window->load_url(url.value()));
}

// Brings the window labelled "label" to the front with the focus.
void focus(shell::Call& call) {
  auto label = shell::arg_text(call, "label");
  if (!label.ok()) return call.reject(label.error());
  auto window = call.app().window(label.value());
  if (!window) return call.reject("no such window");
  call.answer(window->set_focus());
}

// "probe_unhandled" is left out on purpose: the shell answers it as a command nobody has.
const std::map<std::string, std::function<void(shell::Call&)>, std::less<>> commands = {
    {"probe_drop", drop},     {"probe_echo", echo},   {"probe_emit", emit},
    {"probe_fail", fail},     {"probe_focus", focus}, {"probe_later", later}, {"probe_load", load},
    {"probe_void", nothing},
    {"probe_whoami", whoami},
};

bool handle(shell::Call& call) {
  auto it = commands.find(call.command());
  if (it == commands.end()) return false;
  say("ran " + call.command() + " in " + window_of(call));
  it->second(call);
  return true;
}

bool parse(int argc, char** argv, std::vector<shell::WindowOptions>& windows, std::string& local_html) {
  windows.push_back({});
  windows.back().label = "main";
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (option == "--label") {
      if (windows.size() > 1 || !windows.back().url.empty()) windows.push_back({});
      windows.back().label = value;
    } else if (option == "--url") {
      windows.back().url = value;
      if (value.starts_with("local:")) {
        windows.back().local_page = true;
        windows.back().local_path = value.substr(6);
      }
    } else if (option == "--local-page") {
      local_html = value;
    } else if (option == "--init-script") {
      windows.back().init_script = value;
    } else {
      return false;
    }
  }
  for (const auto& w : windows)
    if (w.url.empty()) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<shell::WindowOptions> windows;
  std::string local_html;
  if (!parse(argc, argv, windows, local_html)) {
    std::fprintf(stderr, "usage: shell-probe [--local-page HTML] [--label L] --url U [--init-script TEXT] ...\n");
    return 2;
  }
  auto app_context = varni::config::generated_app_context(varni::config::embedded_assets());
  shell::Context context = app_context.shell_context();
  context.access = std::make_shared<const ProbeAccess>(context.access);
  if (!local_html.empty())
    context.asset = [real = context.asset, local_html](std::string_view path) -> std::optional<std::string> {
      if (path == "probe.html") return local_html;
      return real(path);
    };

  shell::Builder builder;
  builder.handler = handle;
  builder.setup = [windows](const shell::App& app) -> shell::Status {
    for (auto options : windows) {
      options.title = "probe " + options.label;
      auto built = app.build_window(std::move(options));
      if (!built.ok()) return shell::fail("window: " + built.error());
      built.value().on_event([label = built.value().label()](shell::WindowEvent e) {
        const char* what = e == shell::WindowEvent::FocusGained ? "focus gained"
                           : e == shell::WindowEvent::FocusLost ? "focus lost"
                                                                : "destroyed";
        say(std::string("event ") + what + " " + label);
      });
    }
    say("ready");
    return {};
  };
  auto ran = shell::run(std::move(builder), std::move(context));
  if (!ran.ok()) {
    std::fprintf(stderr, "shell-probe: %s\n", ran.error().c_str());
    return 1;
  }
  return ran.value();
}
