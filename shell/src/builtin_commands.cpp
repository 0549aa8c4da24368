// The shell's own command groups. They run on the main thread, where the channel hands them the
// call, so they may use GTK directly.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

#include "call_state.hpp"
#include "core.hpp"

namespace shell::detail {
namespace {

using json = nlohmann::json;

// What a built-in works with, made on run_builtin's stack for one call. It holds only references
// and a plain pointer, so nothing in it may be kept once the built-in returns. caller can be null
// and must be tested before use, as listen and target_window do.
struct Ctx {
  Call& call;
  AppCore& app;
  WindowCore* caller;
  const Caller& from;  // the calling frame's document
};

using Builtin = void (*)(Ctx&);

// Counted in bytes, not characters, and inclusive: a name of 512 bytes passes and one of 513 is
// refused.
constexpr std::size_t max_event_name = 512;

// Gives the checked "event" argument. A missing or non-string one keeps arg_text's own error,
// while an empty or overlong one gets "bad event name". The listening and emitting commands all
// take their name from here, so they accept the same names.
Result<std::string> event_name(const Call& call) {
  auto name = arg_text(call, "event");
  if (!name) return name;
  if (name->empty() || name->size() > max_event_name) return fail("bad event name");
  return name;
}

// The window a query names with "label", or the caller's.
Result<WindowCore*> target_window(Ctx& c) {
  // An absent or null label means the caller's window. An empty string does not: it is looked up
  // like any other label.
  auto label = arg_opt_text(c.call, "label");
  if (!label) return fail(label.error());
  if (!*label) {
    if (!c.caller || !c.caller->window) return fail("window closed");
    return c.caller;
  }
  // The lock covers the lookup only. The pointer handed back keeps nothing alive, so use it within
  // the command and do not store it.
  std::lock_guard lock(c.app.windows_mu);
  auto it = c.app.windows.find(**label);
  // An entry can still be in the map after its GTK window is gone; it then counts as an unknown
  // label. This check is what lets the commands use w.window without testing it.
  if (it == c.app.windows.end() || !it->second->window) return fail("no such window");
  return it->second.get();
}

// Resolves the call with what f returns for the target window, or rejects it and never runs f when
// there is none. Of the two stars, the first opens the Result and the second follows the pointer.
template <class F>
void with_window(Ctx& c, F&& f) {
  auto w = target_window(c);
  if (!w) return c.call.reject(w.error());
  c.call.resolve(f(**w));
}

// Null until GTK has realized the window, so each user of this needs an answer for that case.
GdkWindow* gdk_of(WindowCore& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }

// False for a window that is not realized yet, since it has no GDK state to read.
bool has_state(WindowCore& w, GdkWindowState bit) {
  GdkWindow* gw = gdk_of(w);
  return gw && (gdk_window_get_state(gw) & bit);
}

// GDK measures in logical pixels, while the page is given physical ones, hence the multiplication:
// a monitor of 1920 by 1080 at scale 2 is reported as 3840 by 2160. No monitor gives JSON null, so
// callers can pass on a lookup's result unchecked.
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g, work;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  // The model may be unknown, and a JSON string cannot be built from a null pointer, so that case
  // becomes JSON null.
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json(model) : json(nullptr)},
          {"scale_factor", scale},
          {"position", {{"x", g.x * scale}, {"y", g.y * scale}}},
          {"size", {{"width", g.width * scale}, {"height", g.height * scale}}},
          {"work_area",
           {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
            {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}}};
}

// The JSON library turns a braced list into an object when each element is a pair that starts with
// a string; otherwise it would be an array.
json xy(int x, int y) { return {{"x", x}, {"y", y}}; }
json wh(int w, int h) { return {{"width", w}, {"height", h}}; }

// Registers the calling document as a listener and answers with the id that unlisten needs later.
void listen(Ctx& c) {
  auto name = event_name(c.call);
  if (!name) return c.call.reject(name.error());
  if (!c.caller) return c.call.reject("window closed");
  std::uint64_t id = c.app.next_listener++;
  // The label, frame and document are stored by value. deliver_event can so find the page without
  // a pointer to its window, and unlisten can tell whose listener it is.
  c.app.listeners[id] = Listener{*name, c.caller->label, c.from.frame_id, c.from.document};
  c.call.resolve(id);
}

// Answers null whether or not something was removed: a missing id, an unknown one and one held by
// another document all look alike to the page. Only a malformed name or id is rejected.
void unlisten(Ctx& c) {
  auto name = event_name(c.call);
  if (!name) return c.call.reject(name.error());
  auto id = arg_opt_u64(c.call, "id");
  if (!id) return c.call.reject(id.error());
  if (*id && c.caller) {
    // The id alone is not enough. If listener 7 was made for another event or by another frame, it
    // stays.
    auto it = c.app.listeners.find(**id);
    // A page can only drop listeners of its own document.
    if (it != c.app.listeners.end() && it->second.window_label == c.caller->label &&
        it->second.frame_id == c.from.frame_id && it->second.document == c.from.document &&
        it->second.event == *name)
      c.app.listeners.erase(it);
  }
  c.call.resolve(nullptr);
}

// Gives the payload as JSON text, ready for deliver_event. A call without a payload sends the text
// null, which is still valid JSON.
std::string payload_text(const Call& call) {
  // args() asks for the arguments whole, so they are read again if a long text, such as a large
  // target, was moved out of them before.
  const json& args = call.args();
  if (!args.is_object() || !args.contains("payload")) return "null";
  // The contains test above is required, because indexing a const object with a missing key is
  // undefined. Broken UTF-8 is replaced, where the default would throw.
  return args["payload"].dump(-1, ' ', false, json::error_handler_t::replace);
}

// The null target means no single addressee. The call resolves with null even if nobody listens.
void emit(Ctx& c) {
  auto name = event_name(c.call);
  if (!name) return c.call.reject(name.error());
  deliver_event(c.app, *name, payload_text(c.call), nullptr);
  c.call.resolve(nullptr);
}

// Unlike the event name, the target has no length limit and is not looked up here. The pointer
// passed on refers to a local string, which lives until this function returns.
void emit_to(Ctx& c) {
  auto target = arg_text(c.call, "target");
  if (!target) return c.call.reject(target.error());
  auto name = event_name(c.call);
  if (!name) return c.call.reject(name.error());
  deliver_event(c.app, *name, payload_text(c.call), &*target);
  c.call.resolve(nullptr);
}

// The one list of built-ins: run_builtin dispatches from it and builtin_command_names reports it,
// so a new command needs only an entry here. The lambdas must stay without captures to convert to
// a Builtin. The app: and event: listener commands share their functions, so a listener made
// through one can be dropped through the other.
const std::pair<std::string_view, Builtin> builtins[] = {
    {"app:bundle_type",
     [](Ctx& c) {
       // The AppImage runtime sets this variable. Set but empty counts as not set.
       const char* appimage = std::getenv("APPIMAGE");
       c.call.resolve(appimage && *appimage ? json("AppImage") : json(nullptr));
     }},
    {"app:identifier", [](Ctx& c) { c.call.resolve(c.app.context.identifier); }},
    {"app:name", [](Ctx& c) { c.call.resolve(c.app.context.name); }},
    {"app:register_listener", listen},
    {"app:remove_listener", unlisten},
    {"app:shell_version", [](Ctx& c) { c.call.resolve(VARNI_SHELL_VERSION); }},
    {"app:supports_multiple_windows", [](Ctx& c) { c.call.resolve(true); }},
    {"app:version", [](Ctx& c) { c.call.resolve(c.app.context.version); }},
    {"event:emit", emit},
    {"event:emit_to", emit_to},
    {"event:listen", listen},
    {"event:unlisten", unlisten},
    {"webview:list",
     [](Ctx& c) {
       json out = json::array();
       std::lock_guard lock(c.app.windows_mu);
       // Windows without a web view are left out. A view goes by its window's label, so both
       // fields hold the same text.
       for (const auto& [label, w] : c.app.windows)
         if (w->view) out.push_back({{"label", label}, {"window_label", label}});
       c.call.resolve(out);
     }},
    // The web view fills its window.
    {"webview:position", [](Ctx& c) { with_window(c, [](WindowCore&) { return xy(0, 0); }); }},
    {"webview:size",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         // GTK allocates in logical pixels; the scale makes them physical, as in monitor_json.
         int s = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
         return wh(gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * s,
                   gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * s);
       });
     }},
    // Developer tools are not part of a release build.
    {"webview:toggle_devtools", [](Ctx& c) { c.call.resolve(nullptr); }},
    {"window:activity_name", [](Ctx& c) { with_window(c, [](WindowCore&) { return json(nullptr); }); }},
    {"window:available_monitors",
     [](Ctx& c) {
       json out = json::array();
       GdkDisplay* d = gdk_display_get_default();
       for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
         out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
       c.call.resolve(out);
     }},
    {"window:current_monitor",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         GdkWindow* gw = gdk_of(w);
         // A window that is not realized is on no monitor yet, so the answer is null.
         return gw ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), gw))
                   : json(nullptr);
       });
     }},
    {"window:cursor_position",
     [](Ctx& c) {
       GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
       // Without a seat or a pointer device the position stays at 0, 0 and the call still
       // resolves.
       GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
       int x = 0, y = 0;
       if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
       c.call.resolve(xy(x, y));
     }},
    {"window:inner_position",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         int x = 0, y = 0, s = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
         // The origin is that of the content, without the window manager's frame;
         // window:outer_position includes the frame. An unrealized window reports 0, 0.
         if (GdkWindow* gw = gdk_of(w)) gdk_window_get_origin(gw, &x, &y);
         return xy(x * s, y * s);
       });
     }},
    {"window:inner_size",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         int width = 0, height = 0, s = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
         // An inner size of 800 by 600 at scale 2 is reported as 1600 by 1200.
         gtk_window_get_size(w.window, &width, &height);
         return wh(width * s, height * s);
       });
     }},
    {"window:is_always_on_top",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return has_state(w, GDK_WINDOW_STATE_ABOVE); }); }},
    {"window:is_closable",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_window_get_deletable(w.window)); }); }},
    {"window:is_decorated",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_window_get_decorated(w.window)); }); }},
    {"window:is_enabled",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_widget_is_sensitive(GTK_WIDGET(w.window))); }); }},
    {"window:is_focused",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_window_is_active(w.window)); }); }},
    {"window:is_fullscreen",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }); }},
    {"window:is_maximizable",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_window_get_resizable(w.window)); }); }},
    {"window:is_maximized",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_window_is_maximized(w.window)); }); }},
    {"window:is_minimizable", [](Ctx& c) { with_window(c, [](WindowCore&) { return true; }); }},
    {"window:is_minimized",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }); }},
    {"window:is_resizable",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_window_get_resizable(w.window)); }); }},
    {"window:is_visible",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return bool(gtk_widget_get_visible(GTK_WIDGET(w.window))); }); }},
    {"window:list",
     [](Ctx& c) {
       json out = json::array();
       std::lock_guard lock(c.app.windows_mu);
       for (const auto& [label, w] : c.app.windows)
         if (w->window) out.push_back(label);
       c.call.resolve(out);
     }},
    {"window:monitor_from_point",
     [](Ctx& c) {
       // A missing or null coordinate counts as 0; one that is not a number rejects the call
       // before any lookup.
       auto x = arg_opt_number(c.call, "x");
       if (!x) return c.call.reject(x.error());
       auto y = arg_opt_number(c.call, "y");
       if (!y) return c.call.reject(y.error());
       GdkMonitor* m = gdk_display_get_monitor_at_point(
           gdk_display_get_default(), static_cast<int>(x->value_or(0)), static_cast<int>(y->value_or(0)));
       c.call.resolve(monitor_json(m));
     }},
    {"window:outer_position",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         // Zeroed first, because nothing fills it in when the window has no GDK window.
         GdkRectangle r{};
         int s = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
         if (GdkWindow* gw = gdk_of(w)) gdk_window_get_frame_extents(gw, &r);
         return xy(r.x * s, r.y * s);
       });
     }},
    {"window:outer_size",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         GdkRectangle r{};
         int s = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
         // Frame extents include the window manager's decorations. Before the window is realized
         // there are none, so the inner size stands in.
         if (GdkWindow* gw = gdk_of(w)) gdk_window_get_frame_extents(gw, &r);
         else gtk_window_get_size(w.window, &r.width, &r.height);
         return wh(r.width * s, r.height * s);
       });
     }},
    {"window:primary_monitor",
     [](Ctx& c) { c.call.resolve(monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()))); }},
    {"window:scale_factor",
     [](Ctx& c) { with_window(c, [](WindowCore& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }); }},
    {"window:scene_identifier", [](Ctx& c) { with_window(c, [](WindowCore&) { return json(nullptr); }); }},
    {"window:theme",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         gboolean dark = FALSE;
         gchar* theme = nullptr;
         // GTK hands back a copy of the theme name, which has to be freed below. The null at the
         // end closes the argument list.
         g_object_get(gtk_widget_get_settings(GTK_WIDGET(w.window)), "gtk-application-prefer-dark-theme",
                      &dark, "gtk-theme-name", &theme, nullptr);
         // Some themes are dark by name only: Adwaita-dark gives "dark" even with the preference
         // off.
         if (theme && g_str_has_suffix(theme, "-dark")) dark = TRUE;
         g_free(theme);
         return json(dark ? "dark" : "light");
       });
     }},
    {"window:title",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         // GTK gives null for a window whose title was never set; the page gets an empty string.
         const char* t = gtk_window_get_title(w.window);
         return json(t ? t : "");
       });
     }},
    {"window:toggle_maximize",
     [](Ctx& c) {
       with_window(c, [](WindowCore& w) {
         // Picks the opposite of the present state and answers null, not the new state. The window
         // manager carries the change out later, so a query made at once may still see the old
         // one.
         if (gtk_window_is_maximized(w.window)) gtk_window_unmaximize(w.window);
         else gtk_window_maximize(w.window);
         return json(nullptr);
       });
     }},
};

}  // namespace

}  // namespace shell::detail

namespace shell {
// Gives the names in table order, as copies that the caller owns.
std::vector<std::string> builtin_command_names() {
  std::vector<std::string> out;
  for (const auto& b : detail::builtins) out.emplace_back(b.first);
  return out;
}
}  // namespace shell

namespace shell::detail {

// False means that no built-in has this name and the call is untouched, so it can still be handled
// elsewhere. True means only that a built-in took it, even if it rejected the call. Names must
// match exactly.
bool run_builtin(Call& call, AppCore& app, WindowCore* window, const Caller& caller) {
  for (const auto& [name, fn] : builtins) {
    if (name == call.command()) {
      Ctx c{call, app, window, caller};
      fn(c);
      return true;
    }
  }
  return false;
}

}  // namespace shell::detail
