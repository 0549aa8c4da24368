// Reads one address a line (JSON strings, so that any byte can be given) and writes the parts
// that the URL pattern matcher compares, one JSON array a line; null for a refused address.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/page_address.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_string()) return 2;
    auto p = varni::config::split_address(parsed.get<std::string>());
    nlohmann::json out = nullptr;
    if (p) out = {p->protocol, p->username, p->password, p->hostname, p->port, p->pathname, p->search, p->hash};
    std::cout << out.dump() << '\n';
  }
  return 0;
}
