/*
 * Compiles a pattern once into its literal pieces and two flags for stars at the ends, then
 * matches texts by comparing bytes, without backtracking. The UTF-8 check comes first in compile,
 * and a pattern without a star skips the pieces and is compared whole.
 */
#include "config/glob.hpp"

#include <cstdint>

namespace varni::config {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length; 0 marks a stray continuation byte or an
    // impossible lead.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point for each length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

shell::Result<Glob> Glob::compile(std::string_view pattern) {
  if (!valid_utf8(pattern))
    return shell::fail("glob \"" + std::string(pattern) + "\" is not valid UTF-8");
  Glob g;
  g.text_ = std::string(pattern);
  g.leading_star_ = !pattern.empty() && pattern.front() == '*';
  g.trailing_star_ = !pattern.empty() && pattern.back() == '*';
  std::size_t start = 0;
  for (;;) {
    auto star = pattern.find('*', start);
    auto piece = pattern.substr(start, star - start);
    // Stars at the ends or side by side leave empty pieces, which are dropped; "a**b" keeps "a"
    // and "b".
    if (!piece.empty()) g.pieces_.emplace_back(piece);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return g;
}

bool Glob::matches(std::string_view text) const {
  bool has_star = text_.find('*') != std::string::npos;
  if (!has_star) return text == text_;
  // Anchor the first and last pieces, then take each middle piece at its earliest place: with
  // stars only between them, the earliest place never loses a match.
  std::size_t first = 0, last = pieces_.size();
  // Without a leading star the pattern starts with a literal, so front() exists.
  if (!leading_star_) {
    if (!text.starts_with(pieces_.front())) return false;
    text.remove_prefix(pieces_.front().size());
    ++first;
  }
  if (!trailing_star_ && last > first) {
    if (!text.ends_with(pieces_.back())) return false;
    // Cutting off matched text keeps pieces from overlapping: "a*a" does not match "a".
    text.remove_suffix(pieces_.back().size());
    --last;
  }
  for (std::size_t i = first; i < last; ++i) {
    auto at = text.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

}  // namespace varni::config
