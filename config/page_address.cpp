#include "config/page_address.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

namespace varni::config {
namespace {

struct Scheme {
  std::string_view name;
  std::string_view default_port;
};
constexpr std::array<Scheme, 5> special_schemes{{
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}}};

const Scheme* special(std::string_view scheme) {
  for (const Scheme& s : special_schemes)
    if (s.name == scheme) return &s;
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// The percent-encode sets of the URL standard; bytes outside printable ASCII are always encoded.
constexpr std::string_view fragment_set = " \"<>`";
constexpr std::string_view query_set = " \"#<>";
constexpr std::string_view special_query_set = " \"#<>'";
constexpr std::string_view path_set = " \"#<>?`{}";
constexpr std::string_view userinfo_set = " \"#<>?`{}/:;=@[\\]^|";

std::string encoded(std::string_view s, std::string_view set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || set.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> labels(std::string_view host) {
  std::vector<std::string_view> out;
  for (;;) {
    auto dot = host.find('.');
    out.push_back(host.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    host.remove_prefix(dot + 1);
  }
}

// A host whose last label is a number is an IPv4 address, written in any of the old forms.
bool ends_in_number(std::string_view host) {
  auto parts = labels(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         ipv4_number(last).has_value();
}

std::optional<std::string> ipv4(std::string_view host) {
  auto parts = labels(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::string> special_host(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    // Kept as written, in lower case: the capability's patterns name no address literal.
    if (text.back() != ']') return std::nullopt;
    for (char c : text.substr(1, text.size() - 2))
      if (!is_hex(c) && c != ':' && c != '.') return std::nullopt;
    return lowered(text);
  }
  std::string host = percent_decoded(text);
  static constexpr std::string_view forbidden = " #/:<>?@[\\]^|%";
  for (char ch : host) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c >= 0x7F || forbidden.find(ch) != std::string_view::npos) return std::nullopt;
  }
  host = lowered(host);
  if (ends_in_number(host)) return ipv4(host);
  return host;
}

std::optional<std::string> port_text(std::string_view text, const Scheme* scheme) {
  if (text.empty()) return std::string();
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  std::size_t zeros = text.find_first_not_of('0');
  std::string_view digits = zeros == std::string_view::npos ? "0" : text.substr(zeros);
  if (digits.size() > 5) return std::nullopt;
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value > 65535) return std::nullopt;
  if (scheme && digits == scheme->default_port) return std::string();
  return std::string(digits);
}

bool is_dot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
bool is_dot_dot(std::string_view s) {
  std::string l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string path_text(std::string_view text, bool is_special) {
  if (text.empty()) return is_special ? "/" : "";
  std::vector<std::string> segments;
  std::vector<std::string_view> parts;
  std::string_view rest = text.substr(1);
  for (;;) {
    auto slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (is_dot_dot(parts[i])) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_dot(parts[i])) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encoded(parts[i], path_set));
    }
  }
  std::string out;
  for (const std::string& s : segments) out += "/" + s;
  return out;
}

}  // namespace

std::optional<AddressParts> split_address(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string text;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') text += c;

  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  AddressParts parts;
  parts.protocol = lowered(std::string_view(text).substr(0, colon));
  if (parts.protocol == "file") return std::nullopt;
  const Scheme* scheme = special(parts.protocol);
  std::string rest = text.substr(colon + 1);
  if (scheme)
    for (char& c : rest)
      if (c == '\\') c = '/';

  bool has_authority = scheme != nullptr || rest.starts_with("//");
  std::string_view after(rest);
  if (has_authority) {
    // The special schemes take any number of slashes (or none) before the host.
    std::size_t slashes = scheme ? after.find_first_not_of('/') : 2;
    after.remove_prefix(slashes == std::string_view::npos ? after.size() : slashes);
    std::size_t end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, end);
    after.remove_prefix(end == std::string_view::npos ? after.size() : end);

    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      auto sep = userinfo.find(':');
      parts.username = encoded(userinfo.substr(0, sep), userinfo_set);
      if (sep != std::string_view::npos)
        parts.password = encoded(userinfo.substr(sep + 1), userinfo_set);
      authority.remove_prefix(at + 1);
      if (authority.empty()) return std::nullopt;
    }
    std::size_t port_at = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::nullopt;
        port_at = close + 1;
      }
    } else {
      port_at = authority.find(':');
    }
    std::string_view host = authority.substr(0, port_at);
    auto port = port_text(
        port_at == std::string_view::npos ? std::string_view{} : authority.substr(port_at + 1),
        scheme);
    if (!port) return std::nullopt;
    parts.port = std::move(*port);
    if (scheme) {
      auto h = special_host(host);
      if (!h) return std::nullopt;
      parts.hostname = std::move(*h);
    } else if (host.starts_with('[')) {
      auto h = special_host(host);
      if (!h) return std::nullopt;
      parts.hostname = std::move(*h);
    } else {
      for (char c : host)
        if (std::string_view(" #/<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
      parts.hostname = encoded(host, "");
    }
  }

  std::size_t query_at = after.find('?');
  std::size_t hash_at = after.find('#');
  if (query_at != std::string_view::npos && hash_at != std::string_view::npos && query_at > hash_at)
    query_at = std::string_view::npos;
  std::string_view path = after.substr(0, std::min(query_at, hash_at));
  if (has_authority) {
    parts.pathname = path_text(path, scheme != nullptr);
  } else {
    parts.pathname = encoded(path, "");
  }
  if (query_at != std::string_view::npos) {
    std::size_t end = hash_at == std::string_view::npos ? after.size() : hash_at;
    parts.search = encoded(after.substr(query_at + 1, end - query_at - 1),
                           scheme ? special_query_set : query_set);
  }
  if (hash_at != std::string_view::npos)
    parts.hash = encoded(after.substr(hash_at + 1), fragment_set);
  return parts;
}

}  // namespace varni::config
