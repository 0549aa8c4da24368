// Window-label globs against a plain reading: "*" is any run of code points, anything else is
// itself. Input: the pattern, a NUL, the label.
#include <string>
#include <vector>

#include "check.hpp"
#include "config/glob.hpp"

namespace {

using varni::fuzz::shown;

// Code points of valid UTF-8; the pattern always is (compile refuses the rest).
std::vector<std::uint32_t> code_points(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::vector<std::uint32_t> bytes_of(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (unsigned char c : s) out.push_back(c);
  return out;
}

bool reference_match(const std::vector<std::uint32_t>& pattern, const std::vector<std::uint32_t>& text) {
  // matched[j]: the pattern read so far matches the first j characters of the text.
  std::vector<char> matched(text.size() + 1, 0);
  matched[0] = 1;
  for (std::uint32_t p : pattern) {
    std::vector<char> next(text.size() + 1, 0);
    if (p == '*') {
      char any = 0;
      for (std::size_t j = 0; j <= text.size(); ++j) next[j] = any = any || matched[j];
    } else {
      for (std::size_t j = 0; j < text.size(); ++j) next[j + 1] = matched[j] && text[j] == p;
    }
    matched.swap(next);
  }
  return matched[text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Labels are short; longer inputs only slow the quadratic reading below.
  if (size > 1024) return 0;
  std::string_view input = varni::fuzz::as_text(data, size);
  auto nul = input.find('\0');
  std::string_view pattern = input.substr(0, nul);
  std::string_view label = nul == std::string_view::npos ? pattern : input.substr(nul + 1);

  auto glob = varni::config::Glob::compile(pattern);
  FUZZ_CHECK(glob.ok() == varni::config::valid_utf8(pattern), "pattern " + shown(pattern));
  if (!glob) return 0;
  FUZZ_CHECK(glob->text() == pattern, "pattern " + shown(pattern));

  // A label that is not UTF-8 has no code points: then both are read byte for byte.
  bool utf8 = varni::config::valid_utf8(label);
  bool expected = utf8 ? reference_match(code_points(pattern), code_points(label))
                       : reference_match(bytes_of(pattern), bytes_of(label));
  FUZZ_CHECK(glob->matches(label) == expected,
             "pattern " + shown(pattern) + " label " + shown(label) + " expected " + (expected ? "match" : "none"));
  // Without a star a pattern is only itself.
  if (pattern.find('*') == std::string_view::npos) FUZZ_CHECK(glob->matches(pattern), shown(pattern));
  return 0;
}
