// The shell end of the command channel: who called, may they, then who answers.
#include <webkit2/webkit2.h>

#include <charconv>
#include <string>

#include "call_state.hpp"
#include "channel_protocol.hpp"
#include "channel_reading.hpp"
#include "core.hpp"
#include "shell/tasks.hpp"

namespace shell::detail {
namespace {

// The whole text, NULs included: the engine's plain conversion stops at the first one.
std::string text_of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

std::optional<std::string> text_member(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) out = text_of(v);
  if (v) g_object_unref(v);
  return out;
}

bool bool_member(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  bool out = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return out;
}

bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Replies go back on the main thread, whichever thread answers; WebKit's objects are let go
// there too.
struct PageReply {
  WebKitScriptMessageReply* reply;
  JSCValue* message;
};

ReplySink reply_to(WebKitScriptMessageReply* reply, JSCValue* message) {
  auto box = std::make_shared<PageReply>(
      PageReply{webkit_script_message_reply_ref(reply), static_cast<JSCValue*>(g_object_ref(message))});
  return [box](bool ok, std::string text) {
    auto send = [box, ok, text = std::move(text)] {
      if (!box->reply) return;
      if (ok) {
        // A null needs no text for the page to parse.
        JSCContext* ctx = jsc_value_get_context(box->message);
        JSCValue* v = text == "null" ? jsc_value_new_null(ctx) : jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(box->reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(box->reply, text.c_str());
      }
      webkit_script_message_reply_unref(box->reply);
      g_object_unref(box->message);
      box->reply = nullptr;
      box->message = nullptr;
    };
    if (on_main_thread()) send();
    else run_on_main(std::move(send));
  };
}

// None when JSON.stringify throws (a BigInt, a cycle).
std::optional<nlohmann::json> json_through_text(JSCValue* value) {
  gchar* text = jsc_value_to_json(value, 0);
  if (!text) {
    jsc_context_clear_exception(jsc_value_get_context(value));
    return std::nullopt;
  }
  nlohmann::json out = parse_args_text(text);
  g_free(text);
  return out;
}

// Runs in the engine, on the shell's side: the members of a plain object as JSON.stringify
// takes them (own enumerable names, no undefined, no functions), names and string values made
// well-formed (U+FFFD for half a surrogate pair, as the JSON path reads them; the engine's own
// conversion to UTF-8 would drop it with all that follows). Null for anything else (an array,
// a date), which then goes through JSON text.
constexpr const char* members_source = R"js((function (o) {
  'use strict';
  if (typeof ''.toWellFormed !== 'function' || Object.getPrototypeOf(o) !== Object.prototype ||
      typeof o.toJSON === 'function') return null;
  var keys = Object.keys(o), out = [];
  for (var i = 0; i < keys.length; i++) {
    var v = o[keys[i]];
    if (v === undefined || typeof v === 'function' || typeof v === 'symbol') continue;
    if (typeof v === 'bigint') return null;
    out.push(keys[i].toWellFormed(), typeof v === 'string' ? v.toWellFormed() : v);
  }
  return out;
}))js";

// The reader, made once for the context the engine delivers messages in, and again only if
// that context changes. Main thread only.
JSCValue* members_reader(JSCContext* ctx) {
  static JSCValue* reader = nullptr;
  if (reader && jsc_value_get_context(reader) == ctx) return reader;
  if (reader) g_object_unref(reader);
  reader = jsc_context_evaluate(ctx, members_source, -1);
  jsc_context_clear_exception(ctx);
  if (reader && !jsc_value_is_function(reader)) {
    g_object_unref(reader);
    reader = nullptr;
  }
  return reader;
}

nlohmann::json whole_through_text(JSCValue* args) { return json_through_text(args).value_or(nullptr); }

// The page's arguments as its JSON.stringify would give them. The members of a plain object
// that are strings (a long text, a chunk of data) are taken over at once rather than written
// out as JSON and read back; everything else goes through JSON text, whose numbers keep the
// difference between 5 and 5.5.
nlohmann::json json_of_args(JSCValue* args) {
  if (!jsc_value_is_object(args) || jsc_value_is_array(args)) return whole_through_text(args);
  JSCContext* ctx = jsc_value_get_context(args);
  JSCValue* reader = members_reader(ctx);
  JSCValue* members = reader ? jsc_value_function_call(reader, JSC_TYPE_VALUE, args, G_TYPE_NONE) : nullptr;
  jsc_context_clear_exception(ctx);
  if (!members || !jsc_value_is_array(members)) {
    if (members) g_object_unref(members);
    return whole_through_text(args);
  }
  nlohmann::json out = nlohmann::json::object();
  bool whole = true;
  JSCValue* length = jsc_value_object_get_property(members, "length");
  auto count = static_cast<guint>(jsc_value_to_int32(length));
  g_object_unref(length);
  for (guint i = 0; whole && i + 1 < count; i += 2) {
    JSCValue* name = jsc_value_object_get_property_at_index(members, i);
    JSCValue* value = jsc_value_object_get_property_at_index(members, i + 1);
    if (jsc_value_is_string(value)) {
      out[text_of(name)] = text_of(value);
    } else if (auto json = json_through_text(value)) {
      out[text_of(name)] = std::move(*json);
    } else {
      whole = false;
    }
    g_object_unref(value);
    g_object_unref(name);
  }
  g_object_unref(members);
  return whole ? std::move(out) : whole_through_text(args);
}

bool is_local_page(const std::string& url) {
  const char* scheme = g_uri_peek_scheme(url.c_str());  // interned, not ours to free
  return scheme && std::string_view(scheme) == local_scheme;
}

// Splits "identity command" where the identity ends at its fifth line feed.
bool split_header(const std::string& header, std::string_view& identity, std::string_view& command) {
  std::size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    at = header.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  identity = std::string_view(header).substr(0, at);
  command = std::string_view(header).substr(at);
  return true;
}

bool read_u64(const std::string& text, std::uint64_t& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Who is calling, as the extension told this document; none when the tag does not hold. The
// identity is what split_header cut off: five lines, each ended by a line feed.
std::optional<Caller> caller_of(std::string_view identity, const std::string& secret) {
  std::size_t a = identity.find('\n');
  std::size_t b = identity.find('\n', a + 1);
  std::size_t c = identity.find('\n', b + 1);
  std::size_t d = identity.find('\n', c + 1);
  std::string frame(identity.substr(0, a)), document(identity.substr(a + 1, b - a - 1));
  std::string main(identity.substr(b + 1, c - b - 1));
  std::string tag(identity.substr(c + 1, d - c - 1));
  std::string uri(identity.substr(d + 1, identity.size() - d - 2));
  Caller caller;
  if (!read_u64(frame, caller.frame_id) || !read_u64(document, caller.document) ||
      caller.document == 0 || (main != "0" && main != "1"))
    return std::nullopt;
  caller.is_main = main == "1";
  caller.frame_uri = uri;
  if (!same_text(tag, protocol::frame_tag(secret, frame, document, caller.is_main, uri)))
    return std::nullopt;
  return caller;
}

}  // namespace

gboolean on_channel_message(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply,
                            const std::shared_ptr<WindowCore>& window) {
  auto app = window->app.lock();
  bool bare = jsc_value_is_string(message);  // a call without arguments
  if (!app || !(bare || jsc_value_is_object(message))) {
    webkit_script_message_reply_return_error_message(reply, "not a command call");
    return TRUE;
  }
  std::optional<std::string> header = bare ? text_of(message) : text_member(message, "h");
  std::string_view identity, command;
  if (!header || !split_header(*header, identity, command)) {
    // A frame that was given no identity sends the command name alone.
    std::string name = header && header->find('\n') == std::string::npos ? *header : "";
    reply_to(reply, message)(false, "Command " + name + " not allowed by ACL");
    return TRUE;
  }
  // A frame calls again and again with the same identity; its tag is checked once.
  std::optional<Caller> caller;
  if (identity == window->last_identity) {
    caller = window->last_caller;
  } else if ((caller = caller_of(identity, app->channel_secret))) {
    window->last_identity = std::string(identity);
    window->last_caller = *caller;
  }
  if (!caller) {
    // Only the page API has a tag; whatever else reaches the handler is refused like any call
    // without an entry.
    reply_to(reply, message)(false, "Command " + std::string(command) + " not allowed by ACL");
    return TRUE;
  }

  // A sub-frame is judged by its own document's address. The top frame is judged by what the
  // web view shows now and by its own document's address too: while the view loads another
  // address, the old document is still running under the new address.
  CallOrigin origin;
  origin.command = std::string(command);
  origin.window_label = window->label;
  origin.webview_label = window->label;
  origin.url = caller->frame_uri;
  origin.local_page = is_local_page(origin.url);

  std::optional<Access> access;
  if (app->context.access) access = app->context.access->check(origin);
  if (access && caller->is_main) {
    const gchar* uri = webkit_web_view_get_uri(view);
    std::string shown = uri ? uri : "";
    // The same address needs no second judgement.
    if (shown != origin.url) {
      origin.url = std::move(shown);
      origin.local_page = is_local_page(origin.url);
      access = app->context.access->check(origin);
    }
  }
  if (!access) {
    reply_to(reply, message)(false, "Command " + origin.command + " not allowed by ACL");
    return TRUE;
  }

  auto state = std::make_shared<CallState>();
  state->command = origin.command;
  if (bare) {
    state->args_owned = "{}";
  } else {
    state->has_bytes = bool_member(message, "b");
    JSCValue* args = jsc_value_object_get_property(message, "a");
    state->read_args = [args] { return json_of_args(args); };
    state->release = [args] { g_object_unref(args); };
  }
  state->window = Window(window);
  state->webview_label = window->label;
  state->access = std::move(*access);
  state->app = App(app);
  state->sink = reply_to(reply, message);

  Call call(state);
  state.reset();
  if (run_builtin(call, *app, window.get(), *caller)) return TRUE;
  if (app->handler && app->handler(call)) return TRUE;
  if (!call.answered()) call.reject("Command " + call.command() + " not found");
  return TRUE;
}

gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message,
                         const std::shared_ptr<WindowCore>& window) {
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::frame_reset) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::frame_reset_format))) {
    guint64 frame_id = 0, document = 0;
    gboolean is_main = FALSE;
    g_variant_get(params, "(tbt)", &frame_id, &is_main, &document);
    if (auto app = window->app.lock())
      forget_listeners(*app, window->label,
                       is_main ? std::nullopt : std::optional<std::uint64_t>(frame_id), document);
  }
  return TRUE;
}

void forget_listeners(AppCore& app, std::string_view window_label,
                      std::optional<std::uint64_t> frame_id, std::uint64_t keep) {
  for (auto it = app.listeners.begin(); it != app.listeners.end();) {
    const Listener& l = it->second;
    if (l.window_label == window_label && (!frame_id || l.frame_id == *frame_id) &&
        (keep == 0 || l.document != keep))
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
    if (!b) b = g_variant_builder_new(G_VARIANT_TYPE("a(ttt)"));
    g_variant_builder_add(b, "(ttt)", static_cast<guint64>(l.frame_id),
                          static_cast<guint64>(l.document), static_cast<guint64>(id));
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
    GVariant* params = g_variant_new("(ss@a(ttt))", name.c_str(), payload_json.c_str(), list);
    if (!w || !w->view) {
      g_variant_unref(g_variant_ref_sink(params));
      continue;
    }
    webkit_web_view_send_message_to_page(w->view, webkit_user_message_new(protocol::event, params),
                                         nullptr, nullptr, nullptr);
  }
}

nlohmann::json call_arguments(JSCValue* args) { return json_of_args(args); }

std::optional<Caller> header_caller(const std::string& header, const std::string& secret, std::string& command) {
  std::string_view identity, name;
  if (!split_header(header, identity, name)) return std::nullopt;
  auto caller = caller_of(identity, secret);
  if (caller) command = std::string(name);
  return caller;
}

}  // namespace shell::detail
