#include "main/base64.hpp"

#include <array>

namespace varni::base64 {
namespace {

constexpr int skip = -1, bad = -2, end = -3;

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  t.fill(bad);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = i;
    t['a' + i] = 26 + i;
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = 52 + i;
  t['+'] = 62;
  t['/'] = 63;
  for (unsigned char c : {'\t', '\n', '\r', ' '}) t[c] = skip;
  t['='] = end;
  return t;
}

constexpr auto table = make_table();

}  // namespace

shell::Result<std::vector<std::uint8_t>> decode_chunk(std::string_view data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (char ch : data) {
    int v = table[static_cast<unsigned char>(ch)];
    if (v == end) break;
    if (v == skip) continue;
    if (v == bad) return shell::fail("bad base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  return out;
}

}  // namespace varni::base64
