#include "url.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace varni::url {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using InetAddressPtr = std::unique_ptr<GInetAddress, ObjectUnref>;

// Characters that a browser strips, skips or reads as a separator where an RFC 3986 parser does
// not; refused before the path, where they could move the host.
bool differs_in_authority(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }

// What a browser refuses in a domain; "[" and "]" are only allowed around an IPv6 literal.
constexpr std::string_view kForbiddenInHost = "#/:<>?@[\\]^|%";

// The browser's percent-encode sets for the parts of an http(s) address, beyond C0 controls, the
// space and every byte above "~".
constexpr std::string_view kUserinfoSet = "\"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kPathSet = "\"#<>?^`{}";  // "^" as the engine writes it
constexpr std::string_view kQuerySet = "\"#<>'";
constexpr std::string_view kFragmentSet = "\"<>`";

std::string percent_encode(std::string_view text, std::string_view set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c > 0x7e || set.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool all_of_chars(std::string_view text, int (*pred)(int)) {
  return std::all_of(text.begin(), text.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

int is_digit(int c) { return g_ascii_isdigit(c); }
int is_xdigit(int c) { return g_ascii_isxdigit(c); }

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_isalpha(scheme[0])) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A browser reads a host whose last label is a number as an IPv4 address, in forms ("0x7f.1",
// "2130706433") that an RFC 3986 parser keeps as names; only the plain dotted form is the same to both.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && all_of_chars(last, is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         all_of_chars(last.substr(2), is_xdigit);
}

bool is_dotted_quad(std::string_view host) {
  const auto parts = split(host, '.');
  if (parts.size() != 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    if (part.empty() || part.size() > 3 || !all_of_chars(part, is_digit)) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    return std::stoi(std::string(part)) <= 255;
  });
}

// The browser's IPv6 form: lower-case hex, the first longest run of two or more zero pieces as "::".
std::optional<std::string> normalise_ipv6(std::string_view literal) {
  InetAddressPtr address(g_inet_address_new_from_string(std::string(literal).c_str()));
  if (!address || g_inet_address_get_family(address.get()) != G_SOCKET_FAMILY_IPV6) return std::nullopt;
  const guint8* bytes = g_inet_address_to_bytes(address.get());
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];

  int compress = -1;
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t run = 0;
    while (i + run < 8 && pieces[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = static_cast<int>(i);
    }
    i += run ? run : 1;
  }

  std::string out = "[";
  for (size_t i = 0; i < 8; ++i) {
    if (static_cast<int>(i) == compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    char piece[8];
    std::snprintf(piece, sizeof piece, "%x", pieces[i]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// The engine maps names with ICU's UTS #46 processing, as the URL standard asks: no hyphen or
// length checks, the bidi and joiner rules on. Using the same library and options is what makes
// our host the one the engine connects to.
constexpr uint32_t kUts46Options =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
constexpr uint32_t kUts46Ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                   UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                   UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(kUts46Options, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

std::optional<std::string> uts46_to_ascii(std::string_view name) {
  const UIDNA* idna = uts46();
  if (!idna) return std::nullopt;
  std::string out(std::max<size_t>(name.size() * 2, 64), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kUts46Ignored) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Whether any label already claims to be in punycode: then only the mapping can tell a valid one.
bool has_ace_label(std::string_view host) {
  for (std::string_view label : split(host, '.'))
    if (label.size() >= 4 && ascii_lower(label.substr(0, 4)) == "xn--") return true;
  return false;
}

std::optional<std::string> normalise_domain(std::string_view raw) {
  if (raw.find_first_of(kForbiddenInHost) != std::string_view::npos) return std::nullopt;
  std::string ascii;
  if (is_ascii(raw) && !has_ace_label(raw)) {
    ascii = ascii_lower(raw);
  } else {
    auto mapped = uts46_to_ascii(raw);
    if (!mapped) return std::nullopt;
    ascii = std::move(*mapped);
  }
  // The mapping can give what a host may not hold ("\uFF0F" is "/") or an empty name.
  if (ascii.empty() || ascii.find_first_of(kForbiddenInHost) != std::string::npos ||
      std::any_of(ascii.begin(), ascii.end(), [](char c) { return differs_in_authority(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (ends_in_number(ascii) && !is_dotted_quad(ascii)) return std::nullopt;
  return ascii;
}

bool single_dot(std::string_view segment) {
  return segment == "." || ascii_lower(segment) == "%2e";
}

bool double_dot(std::string_view segment) {
  const std::string s = ascii_lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// The browser's path rules: "\\" read as "/", dot segments (also percent-encoded) resolved, the
// rest encoded.
std::string normalise_path(std::string_view raw) {
  if (raw.empty()) return "/";
  std::string slashed(raw.substr(1));
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string> kept;
  const auto segments = split(slashed, '/');
  for (size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    const std::string_view segment = segments[i];
    if (double_dot(segment)) {
      if (!kept.empty()) kept.pop_back();
      if (last) kept.emplace_back();
    } else if (single_dot(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(percent_encode(segment, kPathSet));
    }
  }
  std::string out;
  for (const auto& segment : kept) out += "/" + segment;
  return out;
}

std::string normalise_userinfo(std::string_view raw) {
  const size_t colon = raw.find(':');
  const std::string user = percent_encode(raw.substr(0, colon), kUserinfoSet);
  const std::string password =
      colon == std::string_view::npos ? std::string() : percent_encode(raw.substr(colon + 1), kUserinfoSet);
  if (password.empty()) return user;
  return user + ":" + password;
}

std::optional<int> parse_port(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  long value = 0;
  for (char c : raw) {
    value = value * 10 + (c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<int>(value);
}

// Schemes whose addresses a browser parses with its own host rules, and their default ports.
struct WebScheme {
  std::string_view name;
  int default_port;
};
constexpr std::array<WebScheme, 5> kWebSchemes = {{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21},
}};

const WebScheme* web_scheme(std::string_view name) {
  for (const auto& scheme : kWebSchemes)
    if (scheme.name == name) return &scheme;
  return nullptr;
}

// The authority, split as a browser splits it and checked against GLib's RFC 3986 reading of
// the same text. It ends at the first "/", "?" or "#" for both, and holds nothing that one of them
// skips or takes for a separator ("\\" ends a browser's authority, not an RFC 3986 one's; a
// browser takes the last "@", GLib the first).
struct Authority {
  std::optional<std::string_view> userinfo;
  std::string_view host;  // as written; an IPv6 literal with its brackets
  std::optional<int> port;
  bool has_port = false;  // a ":" after the host, even with no digits
  std::string_view tail;  // from the "/", "?" or "#" on; empty when none
};

std::optional<Authority> read_authority(std::string_view scheme, std::string_view after_slashes) {
  const size_t end = after_slashes.find_first_of("/?#");
  const std::string_view text = after_slashes.substr(0, end);
  if (std::any_of(text.begin(), text.end(), [](char c) { return differs_in_authority(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  Authority a;
  if (end != std::string_view::npos) a.tail = after_slashes.substr(end);

  std::string_view hostport = text;
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    if (text.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    a.userinfo = text.substr(0, at);
    hostport = text.substr(at + 1);
  }
  std::string_view raw_port;
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    a.host = hostport.substr(0, close + 1);
    const std::string_view after = hostport.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::nullopt;
    a.has_port = !after.empty();
    if (a.has_port) raw_port = after.substr(1);
  } else {
    const size_t colon = hostport.find(':');
    a.host = hostport.substr(0, colon);
    a.has_port = colon != std::string_view::npos;
    if (a.has_port) raw_port = hostport.substr(colon + 1);
  }
  // "%" would let the two readings decode the host differently.
  if (a.host.find('%') != std::string_view::npos || !all_of_chars(raw_port, is_digit)) return std::nullopt;
  a.port = parse_port(raw_port);
  if (!raw_port.empty() && !a.port) return std::nullopt;

  // GLib gives the host as written, with bytes outside ASCII percent-encoded, so decoding its
  // answer gives back exactly the text it took for the host.
  const std::string whole = std::string(scheme) + "://" + std::string(text);
  const UriPtr uri(g_uri_parse(whole.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr));
  if (!uri || !g_uri_get_host(uri.get())) return std::nullopt;
  const GText theirs(g_uri_unescape_string(g_uri_get_host(uri.get()), nullptr));
  if (!theirs) return std::nullopt;
  const bool same_host = a.host.substr(0, 1) == "["
                             ? normalise_ipv6(theirs.get()) == normalise_ipv6(a.host.substr(1, a.host.size() - 2))
                             : a.host == theirs.get();
  if (!same_host || g_uri_get_port(uri.get()) != a.port.value_or(-1)) return std::nullopt;
  return a;
}

std::optional<std::string> ipv6_host(std::string_view bracketed) {
  if (bracketed.substr(0, 1) != "[") return std::nullopt;
  return normalise_ipv6(bracketed.substr(1, bracketed.size() - 2));
}

// What a browser does to the text after the authority before it splits it: tabs and line breaks
// go, and so do controls and spaces at the end.
std::string browser_tail(std::string_view tail) {
  std::string out;
  out.reserve(tail.size());
  for (char c : tail)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  while (!out.empty() && static_cast<unsigned char>(out.back()) <= 0x20) out.pop_back();
  return out;
}

// http, https and the browser's other special schemes, read as a browser reads them. The path,
// query and fragment cannot move the host, so they are taken as the browser takes them, whatever
// they hold.
std::optional<Url> parse_web(const WebScheme& scheme, std::string_view rest) {
  if (rest.substr(0, 2) != "//") return std::nullopt;
  const auto authority = read_authority(scheme.name, rest.substr(2));
  if (!authority || authority->host.empty()) return std::nullopt;

  Url url;
  url.scheme = std::string(scheme.name);
  if (authority->userinfo) url.userinfo = normalise_userinfo(*authority->userinfo);
  const auto host = authority->host[0] == '[' ? ipv6_host(authority->host) : normalise_domain(authority->host);
  if (!host) return std::nullopt;
  url.host = *host;
  if (authority->port && *authority->port != scheme.default_port) url.port = authority->port;

  const std::string cleaned = browser_tail(authority->tail);
  std::string_view tail = cleaned;
  const size_t hash = tail.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = percent_encode(tail.substr(hash + 1), kFragmentSet);
    tail = tail.substr(0, hash);
  }
  const size_t question = tail.find('?');
  if (question != std::string_view::npos) {
    url.query = percent_encode(tail.substr(question + 1), kQuerySet);
    tail = tail.substr(0, question);
  }
  url.path = normalise_path(tail);
  return url;
}

// Other schemes: the authority under the same rules, its host kept as a browser keeps a host it
// does not map (case as written, bytes outside ASCII percent-encoded); path, query and fragment
// split as RFC 3986 splits them and kept as written.
std::optional<Url> parse_other(std::string_view scheme, std::string_view rest) {
  Url url;
  url.scheme = std::string(scheme);
  std::string_view tail = rest;
  if (rest.substr(0, 2) == "//") {
    const auto authority = read_authority(scheme, rest.substr(2));
    if (!authority) return std::nullopt;
    const std::string_view host = authority->host;
    if (host.empty() && (authority->userinfo || authority->has_port)) return std::nullopt;
    if (host.substr(0, 1) == "[") {
      const auto ipv6 = ipv6_host(host);
      if (!ipv6) return std::nullopt;
      url.host = *ipv6;
    } else {
      if (host.find_first_of(kForbiddenInHost) != std::string_view::npos) return std::nullopt;
      url.host = percent_encode(host, "");
    }
    if (authority->userinfo) url.userinfo = std::string(*authority->userinfo);
    url.port = authority->port;
    tail = authority->tail;
  } else {
    url.opaque = true;
  }
  const size_t hash = tail.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(tail.substr(hash + 1));
    tail = tail.substr(0, hash);
  }
  const size_t question = tail.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(tail.substr(question + 1));
    tail = tail.substr(0, question);
  }
  url.path = std::string(tail);
  return url;
}

}  // namespace

std::string Url::href() const {
  std::string out = scheme + ":";
  if (!opaque) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;
  const std::string scheme = ascii_lower(text.substr(0, colon));
  if (const WebScheme* web = web_scheme(scheme)) return parse_web(*web, text.substr(colon + 1));
  return parse_other(scheme, text.substr(colon + 1));
}

bool is_web_scheme(std::string_view scheme) { return web_scheme(scheme) != nullptr; }

}  // namespace varni::url
