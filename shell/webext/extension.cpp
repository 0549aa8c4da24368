// Runs inside each web process. Puts the page API into every frame with that frame's identity,
// tagged so the shell can tell it was given here and not made up by a page.
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>
#include <vector>

#include "channel_protocol.hpp"

namespace {

struct FrameEntry {
  GWeakRef frame;
  guint64 page_id = 0;
  JSCValue* dispatch = nullptr;
};

WebKitWebExtension* g_extension = nullptr;

std::string g_secret;
std::vector<std::string> g_scripts;
std::map<guint64, FrameEntry*> g_frames;  // by frame id; unique within the web process

void drop_entry(FrameEntry* e) {
  g_weak_ref_clear(&e->frame);
  if (e->dispatch) g_object_unref(e->dispatch);
  delete e;
}

void send_frame_reset(WebKitWebPage* page, guint64 frame_id, bool is_main) {
  WebKitUserMessage* reset = webkit_user_message_new(
      shell::protocol::frame_reset, g_variant_new(shell::protocol::frame_reset_format, frame_id, is_main));
  webkit_web_page_send_message_to_view(page, reset, nullptr, nullptr, nullptr);
}

// Frames that went away leave their entry behind; sweep them as documents come and go, and let
// the shell forget their listeners.
void sweep_gone_frames() {
  for (auto it = g_frames.begin(); it != g_frames.end();) {
    auto* alive = static_cast<GObject*>(g_weak_ref_get(&it->second->frame));
    if (alive) {
      g_object_unref(alive);
      ++it;
      continue;
    }
    if (WebKitWebPage* page = webkit_web_extension_get_page(g_extension, it->second->page_id))
      send_frame_reset(page, it->first, false);
    drop_entry(it->second);
    it = g_frames.erase(it);
  }
}

// A document with an opaque origin (a sandboxed frame, a sandboxing policy) is no page of the
// host in its address, so it gets no identity. The shell's own local page is the one exception:
// its scheme has no origin of its own to show.
bool has_own_origin(JSCContext* ctx, const std::string& uri) {
  if (g_str_has_prefix(uri.c_str(), "varni:")) return true;
  JSCValue* origin = jsc_context_evaluate(ctx, "self.origin", -1);
  bool opaque = !origin || !jsc_value_is_string(origin);
  if (!opaque) {
    gchar* text = jsc_value_to_string(origin);
    opaque = g_strcmp0(text, "null") == 0;
    g_free(text);
  }
  if (origin) g_object_unref(origin);
  jsc_context_clear_exception(ctx);
  return !opaque;
}

void set_string(JSCValue* object, JSCContext* ctx, const char* name, const std::string& text) {
  JSCValue* v = jsc_value_new_string(ctx, text.c_str());
  jsc_value_object_set_property(object, name, v);
  g_object_unref(v);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (world != webkit_script_world_get_default() || g_scripts.empty()) return;
  sweep_gone_frames();
  guint64 frame_id = webkit_frame_get_id(frame);
  bool is_main = webkit_frame_is_main_frame(frame);
  bool had_document = false;
  if (auto it = g_frames.find(frame_id); it != g_frames.end()) {
    drop_entry(it->second);
    g_frames.erase(it);
    had_document = true;
  }
  // The top frame always reports: after a process swap it is new to this process.
  if (had_document || is_main) send_frame_reset(page, frame_id, is_main);

  const char* raw_uri = webkit_frame_get_uri(frame);
  std::string uri = raw_uri ? raw_uri : "";
  std::string id = std::to_string(frame_id);
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* ipc = jsc_value_new_object(ctx, nullptr, nullptr);
  std::string identity;
  if (has_own_origin(ctx, uri)) identity = shell::protocol::frame_identity(g_secret, id, is_main, uri);
  set_string(ipc, ctx, "i", identity);
  jsc_context_set_value(ctx, "__varni_ipc", ipc);
  g_object_unref(ipc);

  for (const auto& script : g_scripts) {
    JSCValue* r = jsc_context_evaluate(ctx, script.data(), static_cast<gssize>(script.size()));
    if (r) g_object_unref(r);
    if (JSCException* ex = jsc_context_get_exception(ctx)) {
      g_warning("page API script failed: %s", jsc_exception_get_message(ex));
      jsc_context_clear_exception(ctx);
    }
  }
  JSCValue* global = jsc_context_get_global_object(ctx);
  JSCValue* hooks = jsc_context_get_value(ctx, "__varni_ipc_hooks");
  jsc_value_object_delete_property(global, "__varni_ipc_hooks");
  jsc_value_object_delete_property(global, "__varni_ipc");
  auto* e = new FrameEntry;
  g_weak_ref_init(&e->frame, frame);
  e->page_id = webkit_web_page_get_id(page);
  if (hooks && jsc_value_is_object(hooks)) {
    JSCValue* d = jsc_value_object_get_property(hooks, "dispatch");
    if (d && jsc_value_is_function(d)) e->dispatch = d;
    else if (d) g_object_unref(d);
  }
  g_frames[frame_id] = e;
  if (hooks) g_object_unref(hooks);
  g_object_unref(global);
  g_object_unref(ctx);
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), shell::protocol::event) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(shell::protocol::event_format)))
    return TRUE;
  const char* event = nullptr;
  const char* payload = nullptr;
  GVariantIter* iter = nullptr;
  g_variant_get(params, "(&s&sa(tt))", &event, &payload, &iter);
  std::map<guint64, std::string> ids;  // frame id -> JSON array of its listener ids
  guint64 frame_id = 0, listener = 0;
  while (g_variant_iter_next(iter, "(tt)", &frame_id, &listener)) {
    std::string& s = ids[frame_id];
    s += s.empty() ? "[" : ",";
    s += std::to_string(listener);
  }
  g_variant_iter_free(iter);
  for (auto& [id, list] : ids) {
    auto it = g_frames.find(id);
    if (it == g_frames.end() || !it->second->dispatch) continue;
    list += "]";
    JSCValue* r = jsc_value_function_call(it->second->dispatch, G_TYPE_STRING, event, G_TYPE_STRING,
                                          payload, G_TYPE_STRING, list.c_str(), G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  g_extension = extension;
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(shell::protocol::init_format))) return;
  const char* secret = nullptr;
  GVariantIter* scripts = nullptr;
  g_variant_get(data, "(&sas)", &secret, &scripts);
  g_secret = secret;
  const char* s = nullptr;
  while (g_variant_iter_next(scripts, "&s", &s)) g_scripts.emplace_back(s);
  g_variant_iter_free(scripts);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
