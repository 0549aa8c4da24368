#include "config/page_address.hpp"

#include "url.hpp"

namespace varni::config {

std::optional<AddressParts> split_address(std::string_view text) {
  auto url = url::parse(text);
  // Other schemes' parts are not what a page's origin would show.
  if (!url || !url::is_web_scheme(url->scheme)) return std::nullopt;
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
