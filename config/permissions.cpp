/*
 * Makes the manifests from the two command tables, so a command added to either gets its
 * permissions without a change here. Own commands and shell groups both go through add_pair; the
 * groups also get a default set, and the umbrella manifest refers to those sets by qualified name.
 */
#include "config/permissions.hpp"

#include <algorithm>

#include "config/own_commands.hpp"
#include "config/shell_commands.hpp"

namespace varni::config {
namespace {

// For "tts_speak" and allow, the identifier is "allow-tts-speak", but the command list keeps
// "tts_speak" with its underscore.
CommandPermission command_permission(bool allow, std::string_view command) {
  CommandPermission p;
  p.identifier = permission_id(allow, command);
  (allow ? p.allowed_commands : p.denied_commands).emplace_back(command);
  return p;
}

void add_pair(PermissionManifest& manifest, std::string_view command) {
  for (bool allow : {true, false}) {
    CommandPermission p = command_permission(allow, command);
    std::string key = p.identifier;
    // emplace keeps the first entry for a key, so two commands that differ only in "_" and "-"
    // would share one permission.
    manifest.permissions.emplace(std::move(key), std::move(p));
  }
}

PermissionManifest group_manifest(const ShellGroup& group) {
  PermissionManifest m;
  PermissionSet defaults{std::string(default_set_id), "", {}};
  for (std::string_view command : group.granted) {
    add_pair(m, command);
    defaults.permissions.push_back(permission_id(true, command));
  }
  // These get both permissions but stay out of the default set, so a capability has to name them.
  for (std::string_view command : group.others) add_pair(m, command);
  m.default_set = std::move(defaults);
  return m;
}

// Holds no permissions itself, only references such as "window:default", in the order of the
// groups.
PermissionManifest umbrella_manifest() {
  PermissionSet defaults{std::string(default_set_id), "", {}};
  for (const ShellGroup& group : shell_groups())
    defaults.permissions.push_back(qualified(group.key, default_set_id));
  PermissionManifest m;
  m.default_set = std::move(defaults);
  return m;
}

}  // namespace

std::string permission_id(bool allow, std::string_view command) {
  std::string id = allow ? "allow-" : "deny-";
  id.append(command);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

PermissionManifest own_manifest() {
  PermissionManifest m;
  for (std::string_view command : own_commands) add_pair(m, command);
  return m;
}

ManifestTable permission_manifests() {
  ManifestTable table;
  table.emplace(own_manifest_key, own_manifest());
  table.emplace(umbrella_key, umbrella_manifest());
  for (const ShellGroup& group : shell_groups()) table.emplace(group.key, group_manifest(group));
  return table;
}

}  // namespace varni::config
