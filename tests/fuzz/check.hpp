#pragma once
// What the fuzz targets share: a property that fails stops the run with the input in hand, so
// that libFuzzer keeps it as a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace varni::fuzz {

// The bytes as a C string literal, short enough to read in a log.
inline std::string shown(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s.substr(0, 400)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + (s.size() > 400 ? "\"..." : "\"");
}

[[noreturn]] inline void property_failed(const char* property, const std::string& detail) {
  std::fprintf(stderr, "\nPROPERTY FAILED: %s\n%s\n", property, detail.c_str());
  std::abort();
}

// The value of a hexadecimal digit of either case, or -1.
inline int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace varni::fuzz

#define FUZZ_CHECK(cond, detail)                                        \
  do {                                                                  \
    if (!(cond)) ::varni::fuzz::property_failed(#cond, (detail));       \
  } while (0)
