#pragma once
// Permission manifests: for every command an allow- and a deny- permission, grouped by the command
// group that owns them. Capabilities name these permissions; the access table is resolved from them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varni::config {

struct CommandPermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;  // names within the manifest's group
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
  std::optional<std::uint32_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Bare identifiers within the manifest, or "group:identifier" for another manifest's.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, CommandPermission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Keyed by group; the application's own manifest sorts first under its reserved key.
using ManifestTable = std::map<std::string, PermissionManifest>;

inline constexpr std::string_view own_manifest_key = "_own";

// "allow-" or "deny-" and the command name with every underscore turned into a hyphen.
std::string permission_id(bool allow, std::string_view command);

// The application's forty permissions: no default set, so a capability grants an own command only
// by naming its allow- permission.
PermissionManifest own_manifest();

// The own manifest, the nine shell groups and the umbrella manifest over their default sets.
ManifestTable permission_manifests();

}  // namespace varni::config
