/*
 * Assembles the grant that generated_app_context hands to build_access_table together with the
 * manifests, so its permission names have to be spelled as permission_id and qualified spell them.
 */
#include "config/capability.hpp"

#include <varni/build_settings.hpp>

#include "config/own_commands.hpp"
#include "config/permissions.hpp"
#include "config/shell_commands.hpp"

namespace varni::config {

AccessCapability app_capability() {
  AccessCapability c;
  c.identifier = "panel";
  c.description = "The platform's pages in the program's own windows";
  c.local = true;
  c.remote_patterns = {std::string("https://") + build::web_host,
                       std::string("https://") + build::orbisframe_host,
                       std::string("https://*.") + build::domain};
  c.window_labels = {"main", "varni-battle-*", "private-*"};
  // Gives "shell:default"; the own commands follow as bare identifiers such as "allow-tts-speak".
  c.permissions.push_back(qualified(umbrella_key, default_set_id));
  for (std::string_view command : own_commands) c.permissions.push_back(permission_id(true, command));
  return c;
}

}  // namespace varni::config
