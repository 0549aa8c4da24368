// The command channel's readings of a page's message, with JavaScriptCore in this process.
// Input "h" + frame id, NUL, document serial, NUL, main flag, NUL, address, NUL, command[, NUL,
// forged tag]: a header made as the extension makes one (with the real tag unless a forged one
// is given).
// - It names a caller exactly when the extension could have issued that identity: the caller
//   is the frame id, document, flag and address it was made with, and the command is the rest.
//   A forged tag, or a header with the parts moved, names none.
// Any other input: a JavaScript value made of literals (the only names allowed are null, true,
// false, undefined, NaN, Infinity, new, String, Number, Boolean and Date), copied the way a
// script message copies it.
// - The call's arguments are what JSON.stringify gives for it, with half surrogate pairs as
//   U+FFFD; "text" arguments read through the decoders are those strings.
#include <jsc/jsc.h>

#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "channel_protocol.hpp"
#include "channel_reading.hpp"
#include "check.hpp"
#include "js_engine.hpp"
#include "shell/call.hpp"
#include "shell/testing.hpp"

namespace {

using varni::fuzz::hex;
using varni::fuzz::shown;
using varni::fuzz::text_of;
using nlohmann::json;

const std::string secret = "0123456789abcdef0123456789abcdef";

std::vector<std::string> split_nul(std::string_view s) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    auto at = s.find('\0', start);
    parts.emplace_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool read_u64(const std::string& text, std::uint64_t& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

void check_header(std::string_view input) {
  auto parts = split_nul(input);
  if (parts.size() < 5) {
    std::string command;
    FUZZ_CHECK(!shell::detail::header_caller(std::string(input), secret, command), "raw header " + shown(input));
    return;
  }
  const std::string &frame = parts[0], &document = parts[1], &main = parts[2], &uri = parts[3], &command = parts[4];
  const bool forged = parts.size() > 5;
  const std::string real_tag = shell::protocol::frame_tag(secret, frame, document, main == "1", uri);
  const std::string tag = forged ? parts[5] : real_tag;
  const std::string header = frame + "\n" + document + "\n" + main + "\n" + tag + "\n" + uri + "\n" + command;

  std::uint64_t id = 0, serial = 0;
  const bool numbers = read_u64(frame, id) && read_u64(document, serial) && serial != 0;
  const bool no_line_feed = (frame + document + main + uri).find('\n') == std::string::npos;
  const bool issuable = numbers && (main == "0" || main == "1") && no_line_feed && tag == real_tag;

  std::string got_command;
  auto caller = shell::detail::header_caller(header, secret, got_command);
  FUZZ_CHECK(caller.has_value() == issuable, "header " + shown(header));
  if (!caller) return;
  FUZZ_CHECK(caller->frame_id == id && caller->document == serial && caller->is_main == (main == "1") &&
                 caller->frame_uri == uri && got_command == command,
             "header " + shown(header) + " read as frame " + std::to_string(caller->frame_id) + " uri " +
                 shown(caller->frame_uri) + " command " + shown(got_command));
  auto issued = shell::protocol::frame_identity(secret, frame, document, main == "1", uri);
  FUZZ_CHECK(issued + command == header, "the extension would issue " + shown(issued));
}

// Literals only, so that evaluating the input runs nothing but constructors of plain values: no
// name but the few above (and member names in an object literal), no member access.
bool literal_source(std::string_view s) {
  static const std::set<std::string_view> names = {"null", "true", "false", "undefined", "NaN", "Infinity",
                                                    "new", "String", "Number", "Boolean", "Date"};
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  auto next_significant = [&](std::size_t j) {
    while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    return j < s.size() ? s[j] : '\0';
  };
  char previous = '\0';  // the last character that is not white space
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      if (j >= s.size()) return false;
      i = j + 1;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$') {
      std::size_t j = i;
      while (j < s.size() && word(s[j])) ++j;
      bool member_name = (previous == '{' || previous == ',') && next_significant(j) == ':';
      if (!names.count(s.substr(i, j - i)) && !member_name) return false;
      i = j;
    } else if (c >= '0' && c <= '9') {
      while (i < s.size() && (word(s[i]) || s[i] == '.')) ++i;
    } else if (c == '[' && (word(previous) || std::string_view("\"')]}.").find(previous) != std::string_view::npos)) {
      return false;  // member access
    } else if (c == '`' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      return false;
    } else {
      ++i;
    }
    previous = s[i - 1];
  }
  return true;
}



// What arrives in the shell: own enumerable members only, plain objects, boxed values re-made.
const char* const clone_source = R"JS((function clone(v, depth) {
  if (depth > 100) throw new RangeError('deep');
  if (v === null || typeof v !== 'object') return v;
  if (Array.isArray(v)) { const a = []; a.length = v.length;
    for (let i = 0; i < v.length; i++) if (i in v) a[i] = clone(v[i], depth + 1); return a; }
  if (v instanceof Date) return new Date(v.getTime());
  if (v instanceof String) return new String(v.valueOf());
  if (v instanceof Number) return new Number(v.valueOf());
  if (v instanceof Boolean) return new Boolean(v.valueOf());
  const o = {};
  for (const k of Object.keys(v))
    Object.defineProperty(o, k, {value: clone(v[k], depth + 1), enumerable: true, writable: true, configurable: true});
  return o;
}))JS";

const char* const stringify_source = "(function (v) { const t = JSON.stringify(v); return t === undefined ? 'null' : t; })";


varni::fuzz::JsEngine engine({clone_source, stringify_source});

JSCContext* context() { return engine.context(); }

JSCValue* evaluate(const std::string& code) {
  JSCValue* v = jsc_context_evaluate(context(), code.data(), static_cast<gssize>(code.size()));
  if (jsc_context_get_exception(context())) {
    jsc_context_clear_exception(context());
    if (v) g_object_unref(v);
    return nullptr;
  }
  return v;
}

// JSON.stringify writes half a surrogate pair as a \uD8xx-\uDFxx escape; such a half becomes U+FFFD.
std::string lone_halves_replaced(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == 'u' && i + 5 < text.size()) {
      int unit = 0;
      for (int k = 2; k < 6; ++k) unit = unit * 16 + hex(text[i + k]);
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        out += "\\ufffd";
        i += 5;
        continue;
      }
    }
    out += text.substr(i, 2);
    ++i;
  }
  return out;
}

JSCValue* call(JSCValue* f, JSCValue* arg) {
  JSCValue* r = jsc_value_function_call(f, JSC_TYPE_VALUE, arg, G_TYPE_NONE);
  if (jsc_context_get_exception(context())) {
    jsc_context_clear_exception(context());
    if (r) g_object_unref(r);
    return nullptr;
  }
  return r;
}

void check_arguments(std::string_view source) {
  // A page's script is text; the engine's evaluate is not made for bytes that are not UTF-8.
  if (!g_utf8_validate(source.data(), static_cast<gssize>(source.size()), nullptr) || !literal_source(source)) return;
  engine.next_run();
  JSCValue* clone = engine.helper(0);
  JSCValue* stringify = engine.helper(1);

  JSCValue* page_value = evaluate("(" + std::string(source) + "\n)");
  if (!page_value) return;
  JSCValue* args = call(clone, page_value);
  g_object_unref(page_value);
  if (!args) return;

  JSCValue* text = call(stringify, args);
  if (!text) {  // JSON.stringify throws (a BigInt): the page's call has no JSON to compare with
    g_object_unref(args);
    return;
  }
  std::string reference_text = text_of(text);
  g_object_unref(text);
  json expected = json::parse(lone_halves_replaced(reference_text), nullptr, false);
  FUZZ_CHECK(!expected.is_discarded(), shown(reference_text));

  json got = shell::detail::call_arguments(args);
  g_object_unref(args);
  FUZZ_CHECK(got == expected, shown(source) + " gave " + got.dump(-1, ' ', true, json::error_handler_t::replace) +
                                  ", JSON.stringify " + shown(reference_text));

  if (!expected.is_object()) return;
  auto test_call = shell::testing::make_call("cmd_x", expected);
  for (const auto& [key, value] : expected.items()) {
    auto arg = shell::arg_text(test_call.call, key);
    FUZZ_CHECK(arg.ok() == value.is_string() && (!arg || *arg == value.get<std::string>()), shown(key));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = varni::fuzz::as_text(data, size);
  if (!input.empty() && input[0] == 'h') check_header(input.substr(1));
  else check_arguments(input);
  return 0;
}
