// The shell end of the command channel: who called, may they, then who answers.
#include <webkit2/webkit2.h>

#include <string>

#include "call_state.hpp"
#include "channel_protocol.hpp"
#include "core.hpp"
#include "shell/tasks.hpp"

namespace shell::detail {
namespace {

constexpr const char* reply_name = "varni-reply";

// Replies go back on the main thread, whichever thread answers; the message is let go there too.
ReplySink reply_to(WebKitUserMessage* message) {
  auto box = std::make_shared<GObj<WebKitUserMessage>>(GObj<WebKitUserMessage>::ref(message));
  return [box](bool ok, std::string text) {
    auto send = [m = std::move(*box), ok, text = std::move(text)]() mutable {
      WebKitUserMessage* reply = webkit_user_message_new(
          reply_name, g_variant_new(protocol::reply_format, ok, text.c_str()));
      webkit_user_message_send_reply(m.get(), reply);
    };
    if (on_main_thread()) send();
    else run_on_main(std::move(send));
  };
}

void refuse(WebKitUserMessage* message, const std::string& text) {
  reply_to(message)(false, text);
}

bool is_local_page(const std::string& url) {
  const char* scheme = g_uri_peek_scheme(url.c_str());  // interned, not ours to free
  return scheme && std::string_view(scheme) == local_scheme;
}

void handle_invoke(WebKitWebView* view, WebKitUserMessage* message,
                   const std::shared_ptr<WindowCore>& window) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::invoke_format))) return;
  auto app = window->app.lock();
  if (!app) return;

  const char *command = nullptr, *frame_uri = nullptr, *args = nullptr;
  gboolean is_main = FALSE, bytes = FALSE;
  guint64 frame_id = 0;
  g_variant_get(params, "(&s&sbtb&s)", &command, &frame_uri, &is_main, &frame_id, &bytes, &args);

  // The top frame is judged by what the web view shows now, a sub-frame by its own address.
  CallOrigin origin;
  origin.command = command;
  origin.window_label = window->label;
  origin.webview_label = window->label;
  if (is_main) {
    const gchar* uri = webkit_web_view_get_uri(view);
    origin.url = uri ? uri : "";
  } else {
    origin.url = frame_uri;
  }
  origin.local_page = is_local_page(origin.url);

  std::optional<Access> access;
  if (app->context.access) access = app->context.access->check(origin);
  if (!access) {
    refuse(message, "Command " + origin.command + " not allowed by ACL");
    return;
  }

  auto state = std::make_shared<CallState>();
  state->command = origin.command;
  state->holder = GVar(params);
  state->args_text = args;
  state->has_bytes = bytes;
  state->window = Window(window);
  state->webview_label = window->label;
  state->access = std::move(*access);
  state->app = App(app);
  state->sink = reply_to(message);

  Call call(state);
  state.reset();
  if (run_builtin(call, *app, window.get(), frame_id)) return;
  if (app->handler && app->handler(call)) return;
  if (!call.answered()) call.reject("Command " + call.command() + " not found");
}

}  // namespace

gboolean on_view_message(WebKitWebView* view, WebKitUserMessage* message,
                         const std::shared_ptr<WindowCore>& window) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, protocol::invoke) == 0) {
    handle_invoke(view, message, window);
    return TRUE;
  }
  if (g_strcmp0(name, protocol::frame_reset) == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::frame_reset_format))) {
      guint64 frame_id = 0;
      gboolean is_main = FALSE;
      g_variant_get(params, "(tb)", &frame_id, &is_main);
      if (auto app = window->app.lock())
        forget_listeners(*app, window->label,
                         is_main ? std::nullopt : std::optional<std::uint64_t>(frame_id));
    }
    return TRUE;
  }
  return FALSE;
}

void forget_listeners(AppCore& app, std::string_view window_label,
                      std::optional<std::uint64_t> frame_id) {
  for (auto it = app.listeners.begin(); it != app.listeners.end();) {
    const Listener& l = it->second;
    if (l.window_label == window_label && (!frame_id || l.frame_id == *frame_id))
      it = app.listeners.erase(it);
    else
      ++it;
  }
}

void deliver_event(AppCore& app, std::string_view event, const std::string& payload_json,
                   const std::string* only_window) {
  std::map<std::string, GVariantBuilder*, std::less<>> per_window;
  for (const auto& [id, l] : app.listeners) {
    if (l.event != event || (only_window && l.window_label != *only_window)) continue;
    auto& b = per_window[l.window_label];
    if (!b) b = g_variant_builder_new(G_VARIANT_TYPE("a(tt)"));
    g_variant_builder_add(b, "(tt)", static_cast<guint64>(l.frame_id), static_cast<guint64>(id));
  }
  std::string name(event);
  for (auto& [label, b] : per_window) {
    std::shared_ptr<WindowCore> w;
    {
      std::lock_guard lock(app.windows_mu);
      auto it = app.windows.find(label);
      if (it != app.windows.end()) w = it->second;
    }
    GVariant* list = g_variant_builder_end(b);
    g_variant_builder_unref(b);
    GVariant* params = g_variant_new("(ss@a(tt))", name.c_str(), payload_json.c_str(), list);
    if (!w || !w->view) {
      g_variant_unref(g_variant_ref_sink(params));
      continue;
    }
    webkit_web_view_send_message_to_page(w->view, webkit_user_message_new(protocol::event, params),
                                         nullptr, nullptr, nullptr);
  }
}

}  // namespace shell::detail
