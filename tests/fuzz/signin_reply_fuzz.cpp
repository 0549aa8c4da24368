// Replies of the sign-in service, through the real reply reading and ticket requests over a
// stand-in transport. Input: a first line "OP STATUS [FLAG]" and then the reply body. OP is "r"
// (the reply alone), "t" (a ticket request) or "s" (a client-session request); FLAG "x" means
// nothing came back, "n" that the body did not arrive in time.
// - The outcome is what a plain reading gives with JavaScriptCore's JSON.parse as the JSON
//   reader: refused for 401 and 403, unreachable for any other status outside 200-299 and when
//   nothing came back, bad reply for a body that is late or not JSON (UTF-8, no half surrogate
//   pairs) or lacks a member; else the members' values, unchanged.
// - The requests are the ones the service expects.
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "check.hpp"
#include "js_engine.hpp"
#include "signin_reply.hpp"
#include "signin_requests.hpp"
#include "stand_in_net.hpp"

namespace {

using nlohmann::json;
using varni::fuzz::shown;
using varni::fuzz::text_of;
using namespace varni::signin;

constexpr std::string_view access_token = "access-token-0123456789";
constexpr std::string_view ticket_sent = "ticket-0123456789abcdef";


// [] when a member is missing or of another type, [values...] otherwise; none when not JSON.
const char* const reference_source = R"JS((function (text, op) {
  let v;
  try { v = JSON.parse(text); } catch (e) { return null; }
  const huge = x => typeof x === 'number' ? !isFinite(x) : x !== null && typeof x === 'object' && Object.values(x).some(huge);
  if (huge(v)) return 'huge';
  const own = (o, k) => o !== null && typeof o === 'object' && !Array.isArray(o) &&
                        Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined;
  if (op === 't') { const t = own(v, 'ticket'); return typeof t === 'string' ? [t] : []; }
  if (op === 's') {
    const id = own(own(v, 'user'), 'id'), token = own(v, 'token'), refresh = own(v, 'refreshToken');
    return typeof id === 'string' && id !== '' && typeof token === 'string' && typeof refresh === 'string'
        ? [id, token, refresh] : [];
  }
  return [];
}))JS";

varni::fuzz::JsEngine engine({reference_source});

JSCContext* context() { return engine.context(); }

bool lone_half_escape(std::string_view text) {
  for (std::size_t i = 0; i + 5 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] != 'u') {
      ++i;
      continue;
    }
    unsigned unit = std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16);
    bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low) return true;
    if (high) {
      bool paired = i + 11 < text.size() && text.substr(i + 6, 2) == "\\u" &&
                    std::stoul(std::string(text.substr(i + 8, 4)), nullptr, 16) >= 0xDC00 &&
                    std::stoul(std::string(text.substr(i + 8, 4)), nullptr, 16) <= 0xDFFF;
      if (!paired) return true;
      i += 11;
      continue;
    }
    i += 5;
  }
  return false;
}

bool all_hex_escapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (i + 1 < text.size() && text[i + 1] == 'u') {
      if (i + 5 >= text.size()) return false;
      for (std::size_t k = i + 2; k < i + 6; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    }
    ++i;
  }
  return true;
}

struct Expected {
  std::optional<ReplyFailure> failure;
  std::vector<std::string> values;
};

Expected reference(char op, long status, bool sent, const std::optional<std::string>& body) {
  if (!sent) return {ReplyFailure::unreachable, {}};
  if (status == 401 || status == 403) return {ReplyFailure::refused, {}};
  if (status < 200 || status > 299) return {ReplyFailure::unreachable, {}};
  if (!body || !g_utf8_validate(body->data(), static_cast<gssize>(body->size()), nullptr))
    return {ReplyFailure::bad_reply, {}};
  std::string_view text = *body;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark may open JSON text
  // An escape that is not four hex digits is no JSON; JSON.parse is asked only about the rest.
  if (!all_hex_escapes(text) || lone_half_escape(text)) return {ReplyFailure::bad_reply, {}};
  engine.next_run();
  JSCValue* read = engine.helper(0);
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* arg = jsc_value_new_string_from_bytes(context(), bytes);
  g_bytes_unref(bytes);
  JSCValue* op_value = jsc_value_new_string(context(), std::string(1, op).c_str());
  JSCValue* result = jsc_value_function_call(read, JSC_TYPE_VALUE, arg, JSC_TYPE_VALUE, op_value, G_TYPE_NONE);
  jsc_context_clear_exception(context());
  g_object_unref(arg);
  g_object_unref(op_value);
  Expected out;
  // The client's rule, narrower than JSON's: a number beyond a double's range ("1e999")
  // anywhere in the reply makes it a bad reply.
  if (result && jsc_value_is_string(result)) {
    g_object_unref(result);
    return {ReplyFailure::bad_reply, {}};
  }
  if (!result || jsc_value_is_null(result)) {
    out.failure = ReplyFailure::bad_reply;
  } else {
    JSCValue* length = jsc_value_object_get_property(result, "length");
    int n = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(result, static_cast<guint>(i));
      out.values.push_back(text_of(item));
      g_object_unref(item);
    }
    if (op == 't' && (out.values.empty() || out.values[0].size() < 16)) out = {ReplyFailure::bad_reply, {}};
    if (op == 's' && out.values.empty()) out.failure = ReplyFailure::bad_reply;
  }
  if (result) g_object_unref(result);
  return out;
}

std::string shown_outcome(const std::optional<ReplyFailure>& failure, const std::vector<std::string>& values) {
  if (failure) return reply_failure_name(*failure);
  std::string out = "ok";
  for (const auto& v : values) out += " " + shown(v);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = varni::fuzz::as_text(data, size);
  auto line_end = input.find('\n');
  std::string_view head = input.substr(0, line_end);
  if (head.empty()) return 0;
  char op = head[0];
  long status = 0;
  for (char c : head.substr(1))
    if (c >= '0' && c <= '9' && status < 1000) status = status * 10 + (c - '0');
  bool sent = head.find('x') == std::string_view::npos;
  std::optional<std::string> body;
  if (head.find('n') == std::string_view::npos)
    body = std::string(line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1));

  auto& stand_in = stand_in::state();
  stand_in.requests.clear();
  stand_in.reply.reset();
  if (sent) stand_in.reply = stand_in::Reply{status, body};
  SigninHttpClient client(product_client_settings());

  std::optional<ReplyFailure> failure;
  std::vector<std::string> values;
  if (op == 't') {
    auto r = request_ticket(client, access_token);
    if (r) values = {r.value()};
    else failure = r.failure();
    FUZZ_CHECK(stand_in.requests.size() == 1 && stand_in.requests[0].path == "/api/sso/ticket" &&
                   stand_in.requests[0].body == R"({"panel":"quva-desktop"})" &&
                   stand_in.requests[0].bearer == std::string(access_token),
               "ticket request");
  } else if (op == 's') {
    auto r = request_client_session(client, ticket_sent);
    if (r) values = {r.value().user_id, r.value().access_token, r.value().refresh_token};
    else failure = r.failure();
    const json wanted = {{"ticket", ticket_sent}};
    FUZZ_CHECK(stand_in.requests.size() == 1 && stand_in.requests[0].path == "/api/sso/client-session" &&
                   json::parse(stand_in.requests[0].body, nullptr, false) == wanted && !stand_in.requests[0].bearer,
               "client-session request " + shown(stand_in.requests[0].body));
  } else if (op == 'r') {
    auto r = send_signin_request(client, "/api/auth/refresh", "{}");
    if (!r) failure = r.failure();
  } else {
    return 0;
  }

  Expected expected = reference(op, status, sent, body);
  FUZZ_CHECK(failure == expected.failure && (failure || values == expected.values),
             shown(input) + " gave " + shown_outcome(failure, values) + ", expected " +
                 shown_outcome(expected.failure, expected.values));
  return 0;
}
