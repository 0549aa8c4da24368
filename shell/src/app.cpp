#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include "channel_protocol.hpp"
#include "core.hpp"
#include "gobj.hpp"
#include "shell/tasks.hpp"

namespace shell {
namespace {

// The web process extension sits beside the executable, never where the process happens to run.
std::string extension_dir() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return {};
  gchar* dir = g_path_get_dirname(exe);
  std::string out = std::string(dir) + "/webext";
  g_free(dir);
  g_free(exe);
  return out;
}

void on_initialize_extensions(WebKitWebContext* context, gpointer data) {
  auto* app = static_cast<detail::AppCore*>(data);
  GVariantBuilder scripts;
  g_variant_builder_init(&scripts, G_VARIANT_TYPE("as"));
  for (const auto& s : app->context.page_api_scripts) g_variant_builder_add(&scripts, "s", s.c_str());
  webkit_web_context_set_web_extensions_directory(context, extension_dir().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(protocol::init_format, app->channel_secret.c_str(), &scripts));
}

// A fresh secret per run, so no page can have seen a tag made under it before.
std::optional<std::string> new_channel_secret() {
  unsigned char bytes[32];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string data_dir(const gchar* base, const std::string& identifier) {
  gchar* p = g_build_filename(base, identifier.empty() ? "varni-shell" : identifier.c_str(), nullptr);
  std::string s(p);
  g_free(p);
  return s;
}

// The end of the session (SIGTERM), a Ctrl-C (SIGINT) or a closed terminal (SIGHUP) is an exit
// request like the program's own: the loop ends and the work after it still runs, where killing
// the process would leave others' locks and files behind.
struct EndSignal {
  std::weak_ptr<detail::AppCore> core;
  int signo;
};

gboolean on_end_signal(gpointer data) {
  auto* signal = static_cast<EndSignal*>(data);
  if (auto core = signal->core.lock()) (void)App(core).exit(128 + signal->signo);
  return G_SOURCE_CONTINUE;
}

void free_end_signal(gpointer data) { delete static_cast<EndSignal*>(data); }

// Watches the end signals while it lives, from before the set-up hook runs; once it is gone they
// have their default effect again.
class EndSignalWatch {
 public:
  explicit EndSignalWatch(const std::shared_ptr<detail::AppCore>& core) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
      // One that the program was started to ignore (nohup, a background job) stays ignored.
      struct sigaction now {};
      if (::sigaction(signo, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
        continue;
      sources_.push_back(g_unix_signal_add_full(G_PRIORITY_HIGH, signo, on_end_signal, new EndSignal{core, signo},
                                                free_end_signal));
    }
  }
  ~EndSignalWatch() {
    for (guint source : sources_) g_source_remove(source);
  }
  EndSignalWatch(const EndSignalWatch&) = delete;
  EndSignalWatch& operator=(const EndSignalWatch&) = delete;

 private:
  std::vector<guint> sources_;
};

}  // namespace

bool App::manage_any(std::type_index type, std::shared_ptr<void> state) const {
  std::lock_guard lock(core_->state_mu);
  return core_->states.emplace(type, std::move(state)).second;
}

std::shared_ptr<void> App::state_any(std::type_index type) const {
  std::lock_guard lock(core_->state_mu);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

std::optional<Window> App::window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mu);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) return std::nullopt;
  return Window(it->second);
}

std::vector<Window> App::windows() const {
  std::lock_guard lock(core_->windows_mu);
  std::vector<Window> out;
  for (const auto& [label, w] : core_->windows) out.emplace_back(w);
  return out;
}

Result<Window> App::build_window(WindowOptions options) const {
  auto core = core_;
  return run_on_main_sync(
      [core, o = std::move(options)]() mutable { return detail::build_window_on_main(core, std::move(o)); });
}

Status App::emit(std::string_view event, const nlohmann::json& payload) const {
  return emit_json(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status App::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  return emit_json(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Status App::emit_json(std::string_view event, std::string text) const {
  auto core = core_;
  if (!run_on_main([core, e = std::string(event), text = std::move(text)] {
        detail::deliver_event(*core, e, text, nullptr);
      }))
    return fail("event loop gone");
  return {};
}

Status App::exit(int code) const {
  auto core = core_;
  if (!run_on_main([core, code] {
        core->exit_code = code;
        if (core->loop) g_main_loop_quit(core->loop);
      }))
    return fail("event loop gone");
  return {};
}

const Context& App::context() const { return core_->context; }

Result<int> run(Builder builder, Context context) {
  // The desktop ties windows to the app's desktop entry by program name (Wayland app id) and
  // class (X11): both are the identifier, whatever name the program was started by.
  if (!context.identifier.empty()) g_set_prgname(context.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for GTK");
  if (!context.identifier.empty()) gdk_set_program_class(context.identifier.c_str());
  detail::mark_main_thread();

  auto core = std::make_shared<detail::AppCore>();
  core->self = core;
  core->context = std::move(context);
  core->handler = std::move(builder.handler);
  auto secret = new_channel_secret();
  if (!secret) return fail("no random numbers for the command channel");
  core->channel_secret = std::move(*secret);

  const std::string& id = core->context.identifier;
  detail::GObj<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir(g_get_user_data_dir(), id).c_str(), "base-cache-directory",
      data_dir(g_get_user_cache_dir(), id).c_str(), nullptr));
  core->web_context = webkit_web_context_new_with_website_data_manager(data.get());
  g_signal_connect(core->web_context, "initialize-web-extensions",
                   G_CALLBACK(on_initialize_extensions), core.get());
  detail::register_local_scheme(core->web_context, core);

  core->loop = g_main_loop_new(nullptr, FALSE);
  EndSignalWatch end_signals(core);
  App app(core);
  if (builder.setup) {
    Status s = builder.setup(app);
    if (!s) {
      detail::mark_loop_ended();
      return fail(s.error());
    }
  }
  g_main_loop_run(core->loop);
  detail::mark_loop_ended();
  // Windows still open at an exit request go with the process; their web processes follow.
  return core->exit_code;
}

}  // namespace shell
