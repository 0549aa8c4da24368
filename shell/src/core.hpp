#pragma once
// The shell's own state behind the public handles. GTK and WebKit objects here belong to the
// main thread; other threads reach them only through run_on_main.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/app.hpp"

namespace shell::detail {

struct AppCore;

struct Caller {
  std::uint64_t frame_id = 0;
  std::uint64_t document = 0;  // the serial of the frame's document that called
  bool is_main = false;
  std::string frame_uri;
};

struct WindowCore {
  std::string label;
  std::weak_ptr<AppCore> app;
  // Main thread only; null once the window is gone.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void(WindowEvent)> on_event;
  // The identity whose tag was checked last, and what it says; main thread only.
  std::string last_identity;
  Caller last_caller;
};

struct Listener {
  std::string event;
  std::string window_label;
  std::uint64_t frame_id = 0;
  std::uint64_t document = 0;
};

struct AppCore {
  Context context;
  CommandHandler handler;

  std::mutex state_mu;  // guards states
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  mutable std::mutex windows_mu;  // guards windows; the GTK side of each is main-thread only
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;

  // Tags the frame identities the web process extension hands out; never leaves the two.
  std::string channel_secret;

  // Main thread only.
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  std::map<std::uint64_t, Listener> listeners;  // by listener id
  std::uint64_t next_listener = 1;

  std::weak_ptr<AppCore> self;
};

// Builds the GTK window and its web view; main thread only.
Result<Window> build_window_on_main(const std::shared_ptr<AppCore>& app, WindowOptions options);

// The command channel: a page's call, and the extension's notes on frames; main thread.
gboolean on_channel_message(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply,
                            const std::shared_ptr<WindowCore>& window);
gboolean on_view_message(WebKitWebView* view, WebKitUserMessage* message,
                         const std::shared_ptr<WindowCore>& window);

// Shell-owned commands ("event:listen", "app:name", ...); false for a name the shell has not.
bool run_builtin(Call& call, AppCore& app, WindowCore* window, const Caller& caller);

// Delivers an event to the listening frames of every window, or of the one named; main thread.
void deliver_event(AppCore& app, std::string_view event, const std::string& payload_json,
                   const std::string* only_window);

// Drops the window's listeners (or one frame's) but those of the document `keep`; 0 keeps none.
void forget_listeners(AppCore& app, std::string_view window_label,
                      std::optional<std::uint64_t> frame_id, std::uint64_t keep = 0);

void register_local_scheme(WebKitWebContext* context, std::shared_ptr<AppCore> app);

void mark_main_thread();
void mark_loop_ended();

}  // namespace shell::detail
