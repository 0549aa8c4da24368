// Runs inside each web process. Puts the page API into every document with that document's
// identity, tagged so the shell can tell it was given here and not made up by a page, and hands
// each event delivery to the document it was meant for.
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "channel_protocol.hpp"

namespace {

// A frame's current document: its serial and the hooks its page API handed back.
struct FrameEntry {
  GWeakRef frame;
  guint64 page_id = 0;
  guint64 document = 0;
  JSCContext* context = nullptr;  // the frame's global in the page's world
  JSCValue* dispatch = nullptr;
  JSCValue* adopt = nullptr;
};

WebKitWebExtension* g_extension = nullptr;

std::string g_secret;
std::vector<std::string> g_scripts;
std::map<guint64, FrameEntry*> g_frames;  // by frame id; unique within the web process
// Document serials start at a random place in each web process, so that the documents of two
// processes that served one view in turn (each with its own frame ids) are not taken for each
// other. Never 0, which means no document.
guint64 g_last_document = 0;

guint64 next_document() {
  if (++g_last_document == 0) ++g_last_document;
  return g_last_document;
}

void drop_entry(FrameEntry* e) {
  g_weak_ref_clear(&e->frame);
  if (e->dispatch) g_object_unref(e->dispatch);
  if (e->adopt) g_object_unref(e->adopt);
  if (e->context) g_object_unref(e->context);
  delete e;
}

void send_frame_reset(WebKitWebPage* page, guint64 frame_id, bool is_main, guint64 document) {
  WebKitUserMessage* reset = webkit_user_message_new(
      shell::protocol::frame_reset,
      g_variant_new(shell::protocol::frame_reset_format, frame_id, is_main, document));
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
      send_frame_reset(page, it->first, false, 0);
    drop_entry(it->second);
    it = g_frames.erase(it);
  }
}

// A document with an opaque origin (a sandboxed frame, a sandboxing policy) is no page of the
// host in its address, so it gets no identity. The shell's own local page is the one exception:
// its scheme has no origin of its own to show.
//
// The origin is the engine's own record of the document, not what a script would read: a
// parent that reached this window early may have put its own `origin` or `self` on it. The
// window's `document` cannot be replaced by any page. The DOM object API is the one way to that
// record from here; reading it in a script world of the extension's own costs twenty times
// more per document.
bool has_own_origin(JSCContext* ctx, const std::string& uri) {
  if (g_str_has_prefix(uri.c_str(), "varni:")) return true;
  JSCValue* global = jsc_context_get_global_object(ctx);
  JSCValue* document = jsc_value_object_get_property(global, "document");
  gchar* origin = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitDOMNode* node = document ? webkit_dom_node_for_js_value(document) : nullptr;
  if (node && WEBKIT_DOM_IS_DOCUMENT(node))
    origin = webkit_dom_document_get_origin(WEBKIT_DOM_DOCUMENT(node));
  G_GNUC_END_IGNORE_DEPRECATIONS
  bool own = origin && *origin && g_strcmp0(origin, "null") != 0;
  g_free(origin);
  if (document) g_object_unref(document);
  g_object_unref(global);
  jsc_context_clear_exception(ctx);
  return own;
}

JSCValue* function_member(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  if (v && jsc_value_is_function(v)) return v;
  if (v) g_object_unref(v);
  return nullptr;
}

void warn_on_exception(JSCContext* ctx) {
  if (JSCException* ex = jsc_context_get_exception(ctx)) {
    g_warning("page API script failed: %s", jsc_exception_get_message(ex));
    jsc_context_clear_exception(ctx);
  }
}

// Each page API script is a function; it gets the document's identity as its argument, so the
// identity passes through nothing a page can reach, and it may hand back its hooks.
void set_up_page_api(JSCContext* ctx, const std::string& identity, FrameEntry* e) {
  for (const auto& script : g_scripts) {
    JSCValue* fn = jsc_context_evaluate(ctx, script.data(), static_cast<gssize>(script.size()));
    warn_on_exception(ctx);
    if (!fn || !jsc_value_is_function(fn)) {
      if (fn) g_object_unref(fn);
      continue;
    }
    JSCValue* hooks = jsc_value_function_call(fn, G_TYPE_STRING, identity.c_str(), G_TYPE_NONE);
    warn_on_exception(ctx);
    g_object_unref(fn);
    if (hooks && jsc_value_is_object(hooks)) {
      JSCValue* dispatch = function_member(hooks, "dispatch");
      JSCValue* adopt = function_member(hooks, "adopt");
      if (dispatch && adopt) {
        e->dispatch = dispatch;
        e->adopt = adopt;
      } else {
        if (dispatch) g_object_unref(dispatch);
        if (adopt) g_object_unref(adopt);
      }
    }
    if (hooks) g_object_unref(hooks);
  }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (world != webkit_script_world_get_default() || g_scripts.empty()) return;
  sweep_gone_frames();
  guint64 frame_id = webkit_frame_get_id(frame);
  bool is_main = webkit_frame_is_main_frame(frame);
  FrameEntry* before = nullptr;
  if (auto it = g_frames.find(frame_id); it != g_frames.end()) {
    before = it->second;
    g_frames.erase(it);
  }
  auto* e = new FrameEntry;
  g_weak_ref_init(&e->frame, frame);
  e->page_id = webkit_web_page_get_id(page);
  e->document = next_document();
  e->context = webkit_frame_get_js_context_for_script_world(frame, world);
  // The top frame always reports: after a process swap it is new to this process.
  if (before || is_main) send_frame_reset(page, frame_id, is_main, e->document);

  const char* raw_uri = webkit_frame_get_uri(frame);
  std::string uri = raw_uri ? raw_uri : "";
  std::string identity;
  if (has_own_origin(e->context, uri))
    identity = shell::protocol::frame_identity(g_secret, std::to_string(frame_id),
                                               std::to_string(e->document), is_main, uri);
  if (before && before->context == e->context && before->adopt) {
    // The document took over the window of the one before (a parent reached the frame's
    // initial empty document before the frame loaded): the page API of that window is there
    // already, built from what the realm held when it was new. It takes the new identity; its
    // source never runs again in a realm a page has had its hands on.
    std::swap(e->dispatch, before->dispatch);
    std::swap(e->adopt, before->adopt);
    JSCValue* r = jsc_value_function_call(e->adopt, G_TYPE_STRING, identity.c_str(), G_TYPE_NONE);
    if (r) g_object_unref(r);
    warn_on_exception(e->context);
  } else {
    set_up_page_api(e->context, identity, e);
  }
  if (before) drop_entry(before);
  g_frames[frame_id] = e;
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), shell::protocol::event) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(shell::protocol::event_format)))
    return TRUE;
  const char* event = nullptr;
  const char* payload = nullptr;
  GVariantIter* iter = nullptr;
  g_variant_get(params, "(&s&sa(ttt))", &event, &payload, &iter);
  // (frame id, document) -> JSON array of that document's listener ids
  std::map<std::pair<guint64, guint64>, std::string> ids;
  guint64 frame_id = 0, document = 0, listener = 0;
  while (g_variant_iter_next(iter, "(ttt)", &frame_id, &document, &listener)) {
    std::string& s = ids[{frame_id, document}];
    s += s.empty() ? "[" : ",";
    s += std::to_string(listener);
  }
  g_variant_iter_free(iter);
  for (auto& [to, list] : ids) {
    // Looked up again for each document, as a handler may have changed the frames. A listener
    // of a document the frame no longer shows: nothing of the event goes to the one there now.
    auto it = g_frames.find(to.first);
    if (it == g_frames.end() || it->second->document != to.second || !it->second->dispatch)
      continue;
    list += "]";
    auto* dispatch = static_cast<JSCValue*>(g_object_ref(it->second->dispatch));
    JSCValue* r = jsc_value_function_call(dispatch, G_TYPE_STRING, event, G_TYPE_STRING, payload,
                                          G_TYPE_STRING, list.c_str(), G_TYPE_NONE);
    if (r) g_object_unref(r);
    jsc_context_clear_exception(jsc_value_get_context(dispatch));
    g_object_unref(dispatch);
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
  g_last_document = (static_cast<guint64>(g_random_int()) << 32 | g_random_int()) >> 1;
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
