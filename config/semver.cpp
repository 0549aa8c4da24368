/*
 * Parses a version from the right: build metadata is cut off first, then the pre-release, and what
 * is left has to be three numbers. Both suffixes go through identifiers, which differs between
 * them only in the rule on leading zeros. SemVer::text puts the parts together again, and for a
 * parsed version gives back the same text.
 */
#include "config/semver.hpp"

#include <charconv>

namespace varni::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text, so callers check for that themselves.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// The digit check comes before from_chars, which would stop at the first other character. "0"
// passes, "01" does not, and 18446744073709551616 is one too large for 64 bits.
shell::Result<std::uint64_t> number(std::string_view s, std::string_view what) {
  if (s.empty() || !all_digits(s)) return shell::fail(std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return shell::fail(std::string(what) + " has a leading zero");
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size())
    return shell::fail(std::string(what) + " is too large");
  return v;
}

// Pre-release identifiers that are all digits are numbers and may not start with zero; build
// metadata identifiers may.
shell::Result<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule,
                                                    std::string_view what) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return shell::fail(std::string(what) + " has an empty identifier");
    for (char c : id)
      if (!is_identifier_char(c))
        return shell::fail(std::string(what) + " has a character other than [0-9A-Za-z-]");
    // "1.0.0-01" fails here, while "1.0.0-0a" passes because it is not all digits, and "1.0.0+01"
    // passes because the rule is off.
    if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id))
      return shell::fail(std::string(what) + " has a number with a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

shell::Result<SemVer> parse_semver(std::string_view text) {
  auto fail = [&](const std::string& why) -> shell::Result<SemVer> {
    return shell::fail("\"" + std::string(text) + "\" is not a semantic version: " + why);
  };
  SemVer v;
  std::string_view rest = text;
  // The plus goes first because metadata may contain hyphens: in "1.2.3+a-b" the hyphen starts no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto ids = identifiers(rest.substr(plus + 1), false, "build metadata");
    if (!ids) return fail(ids.error());
    v.build_metadata = std::move(ids.value());
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates; "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto ids = identifiers(rest.substr(dash + 1), true, "pre-release");
    if (!ids) return fail(ids.error());
    v.pre_release = std::move(ids.value());
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail("it needs three numbers");
    auto n = number(rest.substr(0, dot), names[i]);
    if (!n) return fail(n.error());
    *parts[i] = n.value();
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    // The lead character goes before the first identifier only, and an empty list adds nothing,
    // not even the lead.
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? lead : '.') + ids[i];
  };
  join('-', pre_release);
  join('+', build_metadata);
  return out;
}

}  // namespace varni::config
