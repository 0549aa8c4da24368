#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "channel_protocol.hpp"
#include "core.hpp"
#include "gobj.hpp"
#include "shell/app.hpp"
#include "shell/tasks.hpp"

namespace shell {
namespace {

using detail::WindowCore;

// Runs fn with the live GTK window on the main thread; "window closed" once it has gone.
template <class F>
auto on_window(const std::shared_ptr<WindowCore>& core, F&& fn) {
  using R = std::invoke_result_t<F&, WindowCore&>;
  using Out = typename detail::ResultOf<R>::type;
  return run_on_main_sync([core, f = std::forward<F>(fn)]() mutable -> Out {
    if (!core->window) return Out::fail("window closed");
    if constexpr (std::is_void_v<R>) {
      f(*core);
      return Out();
    } else {
      return Out(f(*core));
    }
  });
}

void emit_window_event(WindowCore& w, WindowEvent e) {
  if (w.on_event) {
    auto fn = w.on_event;  // the callback may replace itself
    fn(e);
  }
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  emit_window_event(*static_cast<WindowCore*>(data), WindowEvent::FocusGained);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  emit_window_event(*static_cast<WindowCore*>(data), WindowEvent::FocusLost);
  return FALSE;
}

struct Keep {
  std::shared_ptr<WindowCore> core;
};

void on_destroy(GtkWidget*, gpointer data) {
  auto core = static_cast<Keep*>(data)->core;
  auto app = core->app.lock();
  if (app) detail::forget_listeners(*app, core->label, std::nullopt);
  core->window = nullptr;
  core->view = nullptr;
  emit_window_event(*core, WindowEvent::Destroyed);
  if (!app) return;
  bool last = false;
  {
    std::lock_guard lock(app->windows_mu);
    auto it = app->windows.find(core->label);
    if (it != app->windows.end() && it->second == core) app->windows.erase(it);
    last = app->windows.empty();
  }
  if (last && app->loop) g_main_loop_quit(app->loop);
}

void free_keep(gpointer data, GClosure*) { delete static_cast<Keep*>(data); }

gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  return detail::on_view_message(view, message, static_cast<Keep*>(data)->core);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto& core = static_cast<Keep*>(data)->core;
  if (!core->view) {
    webkit_script_message_reply_return_error_message(reply, "window closed");
    return TRUE;
  }
  return detail::on_channel_message(core->view, message, reply, core);
}

void set_icon(GtkWindow* window, const Context& c) {
  if (c.icon_width <= 0 || c.icon_height <= 0 ||
      c.icon_rgba.size() != static_cast<std::size_t>(c.icon_width) * c.icon_height * 4)
    return;
  GBytes* bytes = g_bytes_new(c.icon_rgba.data(), c.icon_rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, c.icon_width,
                                                c.icon_height, c.icon_width * 4);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

namespace detail {

Result<Window> build_window_on_main(const std::shared_ptr<AppCore>& app, WindowOptions o) {
  if (o.label.empty()) return fail("a window needs a label");
  auto core = std::make_shared<WindowCore>();
  core->label = o.label;
  core->app = app;
  {
    std::lock_guard lock(app->windows_mu);
    if (app->windows.count(o.label)) return fail("a window labelled " + o.label + " already exists");
    app->windows.emplace(o.label, core);
  }

  GObj<WebKitUserContentManager> content(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         protocol::handler, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + protocol::handler;
  g_signal_connect_data(content.get(), signal.c_str(), G_CALLBACK(on_call), new Keep{core},
                        free_keep, GConnectFlags(0));
  if (!o.init_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(
        o.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context,
                                            "user-content-manager", content.get(), nullptr));
  // A page restored from the back-forward cache would come back without a new identity, under
  // the frame's newest one; every document is loaded afresh instead.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  core->window = window;
  core->view = view;

  gtk_window_set_title(window, o.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(o.width), static_cast<int>(o.height));
  if (o.min_width || o.min_height) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(o.min_width.value_or(0));
    g.min_height = static_cast<int>(o.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  set_icon(window, app->context);
  if (!o.focused) gtk_window_set_focus_on_map(window, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), core.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), core.get());
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), new Keep{core}, free_keep,
                        GConnectFlags(0));
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_message), new Keep{core},
                        free_keep, GConnectFlags(0));

  if (o.maximized) gtk_window_maximize(window);
  gtk_widget_show(GTK_WIDGET(view));
  if (o.visible) gtk_widget_show(GTK_WIDGET(window));
  if (o.local_page) {
    std::string uri = std::string(local_scheme) + "://localhost/" + o.local_path;
    webkit_web_view_load_uri(view, uri.c_str());
  } else if (!o.url.empty()) {
    webkit_web_view_load_uri(view, o.url.c_str());
  }
  return Window(core);
}

}  // namespace detail

const std::string& Window::label() const { return core_->label; }

Status Window::show() const {
  return on_window(core_, [](WindowCore& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
  });
}

Status Window::hide() const {
  return on_window(core_, [](WindowCore& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Status Window::set_focus() const {
  return on_window(core_, [](WindowCore& w) { gtk_window_present(w.window); });
}

Status Window::close() const {
  return on_window(core_, [](WindowCore& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
}

Status Window::set_fullscreen(bool on) const {
  return on_window(core_, [on](WindowCore& w) {
    if (on) gtk_window_fullscreen(w.window);
    else gtk_window_unfullscreen(w.window);
  });
}

Status Window::maximize() const {
  return on_window(core_, [](WindowCore& w) { gtk_window_maximize(w.window); });
}

Status Window::unmaximize() const {
  return on_window(core_, [](WindowCore& w) { gtk_window_unmaximize(w.window); });
}

Status Window::set_decorations(bool on) const {
  return on_window(core_, [on](WindowCore& w) { gtk_window_set_decorated(w.window, on); });
}

Status Window::set_inner_size(double width, double height) const {
  if (!(width >= 1 && height >= 1 && width <= 1e5 && height <= 1e5)) return fail("bad window size");
  return on_window(core_, [width, height](WindowCore& w) {
    gtk_window_resize(w.window, static_cast<int>(width), static_cast<int>(height));
  });
}

Status Window::center() const {
  return on_window(core_, [](WindowCore& w) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window));
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw)
                       : gdk_display_get_primary_monitor(display);
    if (!m) m = gdk_display_get_monitor(display, 0);
    if (!m) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    gtk_window_move(w.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}

Status Window::load_url(const std::string& url) const {
  return on_window(core_, [url](WindowCore& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
}

Result<std::string> Window::url() const {
  return on_window(core_, [](WindowCore& w) {
    const gchar* uri = webkit_web_view_get_uri(w.view);
    return std::string(uri ? uri : "");
  });
}

Status Window::clear_all_website_data() const {
  return on_window(core_, [](WindowCore& w) {
    WebKitWebsiteDataManager* m = webkit_web_view_get_website_data_manager(w.view);
    webkit_website_data_manager_clear(m, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  });
}

Result<WindowState> Window::state() const {
  return on_window(core_, [](WindowCore& w) {
    WindowState s;
    GtkWidget* widget = GTK_WIDGET(w.window);
    s.visible = gtk_widget_get_visible(widget);
    s.focused = gtk_window_is_active(w.window);
    s.maximized = gtk_window_is_maximized(w.window);
    if (GdkWindow* gw = gtk_widget_get_window(widget)) {
      GdkWindowState st = gdk_window_get_state(gw);
      s.minimized = st & GDK_WINDOW_STATE_ICONIFIED;
      s.fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
      GdkRectangle frame;
      gdk_window_get_frame_extents(gw, &frame);
      s.outer_width = frame.width;
      s.outer_height = frame.height;
      s.x = frame.x;
      s.y = frame.y;
    }
    s.decorated = gtk_window_get_decorated(w.window);
    s.resizable = gtk_window_get_resizable(w.window);
    gtk_window_get_size(w.window, &s.inner_width, &s.inner_height);
    if (s.outer_width == 0) {
      s.outer_width = s.inner_width;
      s.outer_height = s.inner_height;
    }
    s.scale = gtk_widget_get_scale_factor(widget);
    const gchar* title = gtk_window_get_title(w.window);
    s.title = title ? title : "";
    return s;
  });
}

Status Window::with_webview(std::function<void(WebKitWebView*)> fn) const {
  return on_window(core_, [fn = std::move(fn)](WindowCore& w) { fn(w.view); });
}

void Window::on_event(std::function<void(WindowEvent)> fn) const {
  auto core = core_;
  run_on_main_sync([core, fn = std::move(fn)]() mutable { core->on_event = std::move(fn); });
}

}  // namespace shell
