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

// The six bits of a character already in place for its position in a group of four; a
// character outside the alphabet sets a bit above the group's 24, so one test covers all four.
constexpr std::uint32_t outside = 1u << 24;

constexpr std::array<std::uint32_t, 256> make_placed(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = table[c] >= 0 ? static_cast<std::uint32_t>(table[c]) << shift : outside;
  return t;
}

constexpr auto placed0 = make_placed(18), placed1 = make_placed(12), placed2 = make_placed(6),
               placed3 = make_placed(0);

}  // namespace

shell::Result<std::vector<std::uint8_t>> decode_chunk(std::string_view data) {
  std::vector<std::uint8_t> out;
  out.resize(data.size() / 4 * 3 + 3);
  std::uint8_t* to = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  std::uint32_t bits = 0;
  int held = 0;
  for (;;) {
    // Whole groups of four alphabet characters, while no bits are held over.
    while (i + 4 <= n) {
      std::uint32_t v = placed0[in[i]] | placed1[in[i + 1]] | placed2[in[i + 2]] | placed3[in[i + 3]];
      if (v & outside) break;
      to[0] = static_cast<std::uint8_t>(v >> 16);
      to[1] = static_cast<std::uint8_t>(v >> 8);
      to[2] = static_cast<std::uint8_t>(v);
      to += 3;
      i += 4;
    }
    if (i >= n) break;
    // One character at a time through white space, "=", a bad character or the last few,
    // until a group is whole again.
    do {
      int v = table[in[i++]];
      if (v == end) {
        i = n;
        break;
      }
      if (v == skip) continue;
      if (v == bad) return shell::fail("bad base64");
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      held += 6;
      if (held >= 8) {
        held -= 8;
        *to++ = static_cast<std::uint8_t>(bits >> held);
        bits &= (1u << held) - 1;
      }
    } while (i < n && held != 0);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace varni::base64
