// The page script's quoted-literal writer. Input: a text.
// JavaScriptCore reads the literal, in strict code, back to the text itself; bytes that are not
// UTF-8 come back as U+FFFD, one for each byte that starts no valid sequence.
#include <jsc/jsc.h>

#include <string>

#include "check.hpp"
#include "js_engine.hpp"
#include "main/page_script.hpp"

namespace {

using varni::fuzz::shown;

varni::fuzz::JsEngine engine({});

JSCContext* context() { return engine.context(); }

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t valid_sequence(std::string_view s) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || s.size() < len) return 0;
  std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (d & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

std::string expected_text(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    std::size_t len = valid_sequence(s);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      s.remove_prefix(1);
    } else {
      out += s.substr(0, len);
      s.remove_prefix(len);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = varni::fuzz::as_text(data, size);
  engine.next_run();
  std::string literal = varni::js_string_literal(text);
  FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', shown(literal));

  std::string code = "(function () { 'use strict'; return " + literal + "; })()";
  JSCValue* value = jsc_context_evaluate(context(), code.data(), static_cast<gssize>(code.size()));
  JSCException* exception = jsc_context_get_exception(context());
  std::string error = exception ? jsc_exception_get_message(exception) : "";
  jsc_context_clear_exception(context());
  FUZZ_CHECK(error.empty() && jsc_value_is_string(value), shown(text) + " as " + shown(literal) + ": " + error);

  std::string back = varni::fuzz::text_of(value);
  g_object_unref(value);
  FUZZ_CHECK(back == expected_text(text), shown(text) + " as " + shown(literal) + " read back as " + shown(back));
  return 0;
}
