/*
 * Compiles a URL pattern into eight globs, one for each part of an address, and matches an address
 * by splitting it the same way. Compiling cuts the text up first, then fills in absent parts, and
 * last refuses any syntax that a glob would read as plain characters. The order protocol, user
 * name, password, host, port, path, query, fragment is shared by the texts, their names, the globs
 * and the values in matches, and has to change in all of them together.
 */
#include "config/url_pattern.hpp"

#include <algorithm>
#include <optional>

#include "config/page_address.hpp"
#include "url.hpp"

namespace varni::config {
namespace {

// Characters that begin group syntax in any component; the capability's patterns have none.
constexpr std::string_view group_syntax = "(){}+\\";

// Refuses the characters instead of taking them literally, so a pattern that means more than "*"
// fails at start and does not quietly match something else.
shell::Result<std::string> checked(std::string_view part, std::string_view what,
                                   std::string_view also_refused = "") {
  for (char c : part)
    if (group_syntax.find(c) != std::string_view::npos ||
        also_refused.find(c) != std::string_view::npos)
      return shell::fail(std::string(what) + " uses pattern syntax other than \"*\" ('" +
                         std::string(1, c) + "')");
  return std::string(part);
}

// Changes ASCII letters only; the bytes of other characters stay as they are.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The standard canonicalises each fixed piece of the host as the URL parser writes a host, so that
// a non-ASCII name matches the ASCII form that addresses carry.
std::optional<std::string> canonical_host(std::string_view host) {
  std::string out;
  for (std::size_t start = 0;;) {
    auto star = host.find('*', start);
    std::string_view piece = host.substr(start, star - start);
    // An empty piece, as before a leading star, also passes here, so the other branch has at least
    // one byte that is not a dot and both searches find something.
    if (std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out += lowered(piece);
    } else {
      // Dots next to a star belong to no host name: ".bücher.example" is parsed without its first
      // dot, which is then put back.
      auto first = piece.find_first_not_of('.'), last = piece.find_last_not_of('.');
      auto url = url::parse("https://" + std::string(piece.substr(first, last - first + 1)) + "/");
      if (!url || url->host.empty() || url->host[0] == '[') return std::nullopt;
      out += std::string(piece.substr(0, first)) + url->host + std::string(piece.substr(last + 1));
    }
    if (star == std::string_view::npos) return out;
    out += '*';
    start = star + 1;
  }
}

}  // namespace

shell::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto fail = [&](const std::string& why) -> shell::Result<UrlPattern> {
    return shell::fail("URL pattern \"" + std::string(text) + "\": " + why);
  };
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    return fail("needs a scheme and a host (\"scheme://host\")");
  std::string_view rest = text.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  rest.remove_prefix(authority.size());

  std::optional<std::string_view> username, password, port, path, search, hash;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    auto sep = userinfo.find(':');
    username = userinfo.substr(0, sep);
    if (sep != std::string_view::npos) password = userinfo.substr(sep + 1);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // An address in brackets is cut at its first colon too; its "[" is then refused as part of the
  // host.
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("names no host");
  // The fragment goes before the query, because a "?" after "#" belongs to the fragment.
  auto hash_at = rest.find('#');
  if (hash_at != std::string_view::npos) {
    hash = rest.substr(hash_at + 1);
    rest = rest.substr(0, hash_at);
  }
  // A "?" right after "*" would be the standard's optional modifier, not the query.
  auto query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    if (query_at > 0 && rest[query_at - 1] == '*') return fail("'*?' is ambiguous here");
    search = rest.substr(query_at + 1);
    rest = rest.substr(0, query_at);
  }
  if (!rest.empty()) path = rest;

  auto any_if_empty = [](std::optional<std::string_view> v) {
    return !v || v->empty() ? std::string_view("*") : *v;
  };
  std::string_view path_text = !path || *path == "/" ? std::string_view("*") : *path;
  auto hostname = canonical_host(host);
  if (!hostname) return fail("the host is not a host name");
  std::string protocol = lowered(text.substr(0, scheme_end));
  // Unlike the other parts, an absent port does not become "*": it stays empty and matches only
  // addresses on the scheme's own port. Any port has to be asked for with ":*".
  std::string port_text(port.value_or(""));
  // The scheme's own port is no port, as in the addresses that the pattern is matched against.
  for (auto [scheme, default_port] : {std::pair{"http", "80"}, {"https", "443"}, {"ws", "80"},
                                      {"wss", "443"}, {"ftp", "21"}})
    if (protocol == scheme && port_text == default_port) port_text.clear();
  const std::array<std::pair<std::string, std::string_view>, 8> texts{{
      {protocol, ":"},
      {std::string(username.value_or("*")), ":"},
      {std::string(password.value_or("*")), ":"},
      {*hostname, ":[]"},
      {port_text, ""},
      {std::string(path_text), ":"},
      {std::string(any_if_empty(search)), ":"},
      {std::string(any_if_empty(hash)), ":"},
  }};
  static constexpr std::array<std::string_view, 8> names{
      "the protocol", "the user name", "the password", "the host", "the port", "the path",
      "the query", "the fragment"};
  // Optional because Glob has no public default constructor; every slot is filled before it is
  // read below.
  std::array<std::optional<Glob>, 8> globs;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto part = checked(texts[i].first, names[i], texts[i].second);
    if (!part) return fail(part.error());
    auto glob = Glob::compile(part.value());
    if (!glob) return fail(glob.error());
    globs[i] = std::move(glob.value());
  }
  // Index 4 is the port. An empty one passes, and so does a mixture such as "80*".
  for (char c : texts[4].first)
    if (c != '*' && (c < '0' || c > '9')) return fail("the port is not a number");
  return UrlPattern(std::string(text), {*globs[0], *globs[1], *globs[2], *globs[3], *globs[4],
                                        *globs[5], *globs[6], *globs[7]});
}

bool UrlPattern::matches(std::string_view address) const {
  auto parts = split_address(address);
  if (!parts) return false;
  const std::array<const std::string*, 8> values{
      &parts->protocol, &parts->username, &parts->password, &parts->hostname,
      &parts->port,     &parts->pathname, &parts->search,   &parts->hash};
  // All eight parts have to match; one that differs, such as http for https, is enough to refuse
  // the address.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!parts_[i].matches(*values[i])) return false;
  return true;
}

}  // namespace varni::config
