#include "url.hpp"

#include <gio/gio.h>
#include <glib.h>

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

// Characters that a browser strips, skips or reads as a separator where an RFC 3986 parser does not.
bool refused_anywhere(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }

// What a browser refuses in a domain; "[" and "]" are only allowed around an IPv6 literal.
constexpr std::string_view kForbiddenInHost = "#/:<>?@[\\]^|%";

// The browser's percent-encode sets for the parts of an http(s) address, beyond C0 controls, the
// space and every byte above "~".
constexpr std::string_view kUserinfoSet = "\"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kPathSet = "\"#<>?`{}";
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

// A name with non-ASCII letters is accepted only when it is already in the form the IDNA mapping
// keeps (lower case, composed): then both this parser and the browser merely encode it, and their
// different mapping tables (capital sharp s, joiners, full-width forms) can never come into play.
std::optional<std::string> normalise_domain(std::string_view raw) {
  std::string lowered = ascii_lower(raw);
  std::string ascii = lowered;
  if (!is_ascii(lowered)) {
    GText converted(g_hostname_to_ascii(lowered.c_str()));
    if (!converted) return std::nullopt;
    GText back(g_hostname_to_unicode(converted.get()));
    if (!back || lowered != back.get()) return std::nullopt;
    ascii = ascii_lower(converted.get());
  }
  if (ascii.find_first_of(kForbiddenInHost) != std::string::npos) return std::nullopt;
  if (std::any_of(ascii.begin(), ascii.end(), [](char c) { return refused_anywhere(static_cast<unsigned char>(c)); }))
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

// The browser's path rules: dot segments (also percent-encoded) resolved, the rest encoded.
std::string normalise_path(std::string_view raw) {
  if (raw.empty()) return "/";
  std::vector<std::string> kept;
  const auto segments = split(raw.substr(1), '/');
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

std::optional<Url> from_guri(GUri* uri) {
  Url url;
  url.scheme = ascii_lower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  url.opaque = host == nullptr;
  if (host) {
    url.host = host;
    if (url.host.find(':') != std::string::npos) url.host = "[" + url.host + "]";
  }
  if (const char* userinfo = g_uri_get_userinfo(uri)) url.userinfo = userinfo;
  if (g_uri_get_port(uri) >= 0) url.port = g_uri_get_port(uri);
  url.path = g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) url.query = query;
  if (const char* fragment = g_uri_get_fragment(uri)) url.fragment = fragment;
  return url;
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

// http, https and the browser's other special schemes, split as a browser splits them. The RFC 3986 parser's reading of the same text must
// name the same host and port, or the text is refused.
std::optional<Url> parse_web(const WebScheme& scheme, std::string_view rest, GUri* uri) {
  if (rest.size() < 3 || rest.substr(0, 2) != "//" || rest[2] == '/') return std::nullopt;
  rest.remove_prefix(2);
  const size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  Url url;
  url.scheme = std::string(scheme.name);
  std::string_view hostport = authority;
  const size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    url.userinfo = normalise_userinfo(authority.substr(0, at));
    hostport = authority.substr(at + 1);
  }

  std::string_view raw_host, raw_port;
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    raw_host = hostport.substr(0, close + 1);
    const std::string_view after = hostport.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::nullopt;
    if (!after.empty()) raw_port = after.substr(1);
    const auto ipv6 = normalise_ipv6(raw_host.substr(1, raw_host.size() - 2));
    if (!ipv6) return std::nullopt;
    url.host = *ipv6;
  } else {
    const size_t colon = hostport.find(':');
    raw_host = hostport.substr(0, colon);
    if (colon != std::string_view::npos) raw_port = hostport.substr(colon + 1);
    if (raw_host.empty() || raw_host.find_first_of(kForbiddenInHost) != std::string_view::npos) return std::nullopt;
    const auto domain = normalise_domain(raw_host);
    if (!domain) return std::nullopt;
    url.host = *domain;
  }

  if (!all_of_chars(raw_port, is_digit)) return std::nullopt;
  const auto port = parse_port(raw_port);
  if (!raw_port.empty() && !port) return std::nullopt;

  const char* guri_host = g_uri_get_host(uri);
  if (!guri_host) return std::nullopt;
  const std::string theirs = ascii_lower(guri_host);
  const std::string_view ours = url.host[0] == '[' ? std::string_view(url.host).substr(1, url.host.size() - 2)
                                                  : std::string_view(url.host);
  const bool same_host = url.host[0] == '[' ? normalise_ipv6(theirs) == url.host : theirs == ours;
  if (!same_host || g_uri_get_port(uri) != port.value_or(-1)) return std::nullopt;

  if (port && *port != scheme.default_port) url.port = port;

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
  if (std::any_of(text.begin(), text.end(), [](char c) { return refused_anywhere(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;

  const std::string owned(text);
  UriPtr uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return std::nullopt;

  const std::string scheme = ascii_lower(text.substr(0, colon));
  if (const WebScheme* web = web_scheme(scheme)) return parse_web(*web, text.substr(colon + 1), uri.get());
  return from_guri(uri.get());
}

bool is_web_scheme(std::string_view scheme) { return web_scheme(scheme) != nullptr; }

}  // namespace varni::url
