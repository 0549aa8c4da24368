// Runs inside each web process. Puts the page API into every frame and carries calls to the
// shell together with the calling frame's identity as WebKit knows it at the moment of the call.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "channel_protocol.hpp"

namespace {

struct FrameEntry {
  GWeakRef frame;
  guint64 page_id = 0;
  guint64 generation = 0;
  JSCValue* settle = nullptr;
  JSCValue* dispatch = nullptr;
};

WebKitWebExtension* g_extension = nullptr;
std::vector<std::string> g_scripts;
std::map<guint64, FrameEntry*> g_frames;  // by frame id; web-process unique
guint64 g_generation = 0;

void drop_entry(FrameEntry* e) {
  g_weak_ref_clear(&e->frame);
  if (e->settle) g_object_unref(e->settle);
  if (e->dispatch) g_object_unref(e->dispatch);
  delete e;
}

struct PostData {
  guint64 frame_id;
};

struct PendingCall {
  guint64 frame_id;
  guint64 generation;
  double call_id;
};

void settle(guint64 frame_id, guint64 generation, double call_id, bool ok, const char* text) {
  auto it = g_frames.find(frame_id);
  // A new document in the frame has its own calls; an old document's reply has no one to go to.
  if (it == g_frames.end() || it->second->generation != generation || !it->second->settle) return;
  JSCValue* r = jsc_value_function_call(it->second->settle, G_TYPE_DOUBLE, call_id, G_TYPE_BOOLEAN,
                                        ok, G_TYPE_STRING, text, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    settle(p->frame_id, p->generation, p->call_id, false, error ? error->message : "no reply");
    if (error) g_error_free(error);
  } else {
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(shell::protocol::reply_format))) {
      gboolean ok = FALSE;
      const char* text = nullptr;
      g_variant_get(params, "(b&s)", &ok, &text);
      settle(p->frame_id, p->generation, p->call_id, ok, text);
    } else {
      settle(p->frame_id, p->generation, p->call_id, false, "bad reply");
    }
    g_object_unref(reply);
  }
  delete p;
}

void on_post(const char* command, const char* args, double call_id, gboolean bytes, gpointer data) {
  auto* d = static_cast<PostData*>(data);
  auto it = g_frames.find(d->frame_id);
  if (it == g_frames.end()) return;
  FrameEntry* e = it->second;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&e->frame));
  if (!frame) return;
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, e->page_id);
  if (!page) {
    g_object_unref(frame);
    return;
  }
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* params = g_variant_new(shell::protocol::invoke_format, command ? command : "",
                                   uri ? uri : "", webkit_frame_is_main_frame(frame),
                                   static_cast<guint64>(webkit_frame_get_id(frame)), bytes,
                                   args ? args : "null");
  WebKitUserMessage* msg = webkit_user_message_new(shell::protocol::invoke, params);
  webkit_web_page_send_message_to_view(page, msg, nullptr, on_reply,
                                       new PendingCall{d->frame_id, e->generation, call_id});
  g_object_unref(frame);
}

void free_post_data(gpointer data) { delete static_cast<PostData*>(data); }

JSCValue* take_hook(JSCValue* hooks, const char* name) {
  if (!hooks || !jsc_value_is_object(hooks)) return nullptr;
  JSCValue* v = jsc_value_object_get_property(hooks, name);
  if (v && jsc_value_is_function(v)) return v;
  if (v) g_object_unref(v);
  return nullptr;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (world != webkit_script_world_get_default() || g_scripts.empty()) return;
  // Frames that went away leave their entry behind; sweep them as documents come and go.
  for (auto it = g_frames.begin(); it != g_frames.end();) {
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&it->second->frame));
    if (alive) {
      g_object_unref(alive);
      ++it;
    } else {
      drop_entry(it->second);
      it = g_frames.erase(it);
    }
  }
  guint64 frame_id = webkit_frame_get_id(frame);
  bool had_document = false;
  if (auto it = g_frames.find(frame_id); it != g_frames.end()) {
    drop_entry(it->second);
    g_frames.erase(it);
    had_document = true;
  }
  // The top frame always reports: after a process swap it is new to this process.
  if (had_document || webkit_frame_is_main_frame(frame)) {
    WebKitUserMessage* reset = webkit_user_message_new(
        shell::protocol::frame_reset, g_variant_new(shell::protocol::frame_reset_format, frame_id,
                                                    webkit_frame_is_main_frame(frame)));
    webkit_web_page_send_message_to_view(page, reset, nullptr, nullptr, nullptr);
  }

  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* post = jsc_value_new_function(ctx, "post", G_CALLBACK(on_post), new PostData{frame_id},
                                          free_post_data, G_TYPE_NONE, 4, G_TYPE_STRING,
                                          G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_BOOLEAN);
  jsc_context_set_value(ctx, "__varni_ipc", post);
  g_object_unref(post);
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
  e->generation = ++g_generation;
  e->settle = take_hook(hooks, "settle");
  e->dispatch = take_hook(hooks, "dispatch");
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
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(shell::protocol::init_format))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, data);
    const char* s = nullptr;
    while (g_variant_iter_next(&iter, "&s", &s)) g_scripts.emplace_back(s);
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
