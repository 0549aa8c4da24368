// Reads one address a line (JSON strings, so that any byte can be given) and writes, one JSON
// array a line, the parts that the URL pattern matcher compares (null for a refused address) and
// the host and port that GLib's RFC 3986 parser reads in the same text's scheme and authority
// (null when it reads none).
#include <glib.h>

#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "config/page_address.hpp"

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// The text up to where RFC 3986 ends the authority: what follows cannot change the host.
nlohmann::json glib_reading(const std::string& text) {
  const auto slashes = text.find("//");
  const std::string head =
      slashes == std::string::npos ? text : text.substr(0, text.find_first_of("/?#", slashes + 2));
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(head.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || !g_uri_get_host(uri.get())) return nullptr;
  return {g_uri_get_host(uri.get()), g_uri_get_port(uri.get())};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_string()) return 2;
    const auto text = parsed.get<std::string>();
    auto p = varni::config::split_address(text);
    nlohmann::json parts = nullptr;
    if (p) parts = {p->protocol, p->username, p->password, p->hostname, p->port, p->pathname, p->search, p->hash};
    std::cout << nlohmann::json::array({parts, glib_reading(text)}).dump() << '\n';
  }
  return 0;
}
