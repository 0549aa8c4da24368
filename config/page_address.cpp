#include "config/page_address.hpp"

#include <algorithm>
#include <array>

#include "url.hpp"

namespace varni::config {
namespace {

// The schemes that the URL module normalises as a browser does; it hands other schemes' parts on
// as the RFC 3986 parser reads them, which is not what a page's origin would show.
constexpr std::array<std::string_view, 5> browser_schemes{"http", "https", "ws", "wss", "ftp"};

bool browser_scheme(std::string_view scheme) {
  return std::find(browser_schemes.begin(), browser_schemes.end(), scheme) != browser_schemes.end();
}

}  // namespace

std::optional<AddressParts> split_address(std::string_view text) {
  auto url = url::parse(text);
  if (!url || !browser_scheme(url->scheme)) return std::nullopt;
  AddressParts parts;
  parts.protocol = std::move(url->scheme);
  // The module encodes ":" inside the user name, so the first one ends it.
  const auto colon = url->userinfo.find(':');
  parts.username = url->userinfo.substr(0, colon);
  if (colon != std::string::npos) parts.password = url->userinfo.substr(colon + 1);
  parts.hostname = std::move(url->host);
  if (url->port) parts.port = std::to_string(*url->port);
  parts.pathname = std::move(url->path);
  parts.search = url->query.value_or("");
  parts.hash = url->fragment.value_or("");
  return parts;
}

}  // namespace varni::config
