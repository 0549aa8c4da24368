#include "config/access_authority.hpp"

namespace varni::config {

std::optional<shell::Access> AccessAuthority::check(const shell::CallOrigin& origin) const {
  if (auto denied = table_.denied.find(origin.command); denied != table_.denied.end())
    for (const AccessEntry& e : denied->second)
      if (e.applies(origin)) return std::nullopt;
  auto allowed = table_.allowed.find(origin.command);
  if (allowed == table_.allowed.end()) return std::nullopt;
  shell::Access access;
  for (std::size_t i = 0; i < allowed->second.size(); ++i)
    if (allowed->second[i].applies(origin)) access.push_back(i);
  if (access.empty()) return std::nullopt;
  return access;
}

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace varni::config
