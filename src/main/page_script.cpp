#include "main/page_script.hpp"

#include <glib.h>

#include <array>
#include <cstdio>

namespace varni {
namespace {

struct ShortEscape {
  gunichar c;
  const char* text;
};
constexpr std::array<ShortEscape, 6> kShortEscapes = {{
    {'"', "\\\""}, {'\\', "\\\\"}, {'\0', "\\0"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\n', "\\n"},
}};

// Characters a reader or an older engine cannot take as they are: controls, format characters,
// line and paragraph separators (U+2028 ends a line in older engines), spaces other than " ",
// unassigned and private-use code points.
bool non_printable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    case G_UNICODE_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return false;
  }
}

void append_code_point(std::string& out, gunichar c) {
  char utf8[6];
  out.append(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
}

std::string assignment(std::string_view global, std::string_view value) {
  return "window." + std::string(global) + "=" + js_string_literal(value) + ";\n";
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out = "\"";
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // GLib reads a NUL byte as a cut-off sequence; it is a character here like any other.
    const gunichar c = *p == '\0' ? 0 : g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      append_code_point(out, 0xFFFD);
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    bool escaped = false;
    for (const auto& e : kShortEscapes) {
      if (e.c != c) continue;
      // "\0" before a digit would be read as an octal escape (and is an error in strict code).
      if (c == '\0' && next < end && g_ascii_isdigit(*next)) break;
      out += e.text;
      escaped = true;
      break;
    }
    if (!escaped) {
      if (non_printable(c)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
        out += hex;
      } else {
        out.append(p, static_cast<size_t>(next - p));
      }
    }
    p = next;
  }
  return out + "\"";
}

std::string main_page_script(std::string_view start_address, std::string_view boot_language,
                             std::string_view injected) {
  return assignment("__VN_PANEL_URL", start_address) + assignment("__VN_BOOT_LANG", boot_language) +
         std::string(injected);
}

std::string window_page_script(std::string_view panel_href, std::string_view injected) {
  return assignment("__VN_PANEL_URL", panel_href) + std::string(injected);
}

}  // namespace varni
