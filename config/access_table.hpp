#pragma once
// The capability resolved against the permission manifests: for every granted command name, the
// entries that say from which pages and in which windows it may be called.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/capability.hpp"
#include "config/glob.hpp"
#include "config/permissions.hpp"
#include "config/url_pattern.hpp"
#include "shell/access.hpp"
#include "shell/result.hpp"

namespace varni::config {

struct LocalPage {};
struct RemotePagePattern {
  std::string text;
  UrlPattern pattern;
};
using CallContext = std::variant<LocalPage, RemotePagePattern>;

struct AccessEntry {
  CallContext context;
  std::vector<Glob> window_labels;
  std::vector<Glob> webview_labels;
  std::optional<std::uint64_t> scope_id;

  bool applies(const shell::CallOrigin& origin) const;
};

struct CommandAccessTable {
  // Full names as pages send them: own commands bare, the shell's as "group:command".
  std::map<std::string, std::vector<AccessEntry>> allowed;
  std::map<std::string, std::vector<AccessEntry>> denied;
  std::map<std::uint64_t, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json> global_scopes;
};

struct ResolvedCommands {
  std::set<std::string> allowed, denied;
};

// Follows permission and set references ("allow-x" in the own manifest, "group:identifier"
// elsewhere) down to command names. An unknown reference, or a permission with scope values
// (which this program has no way to pass on), is an error rather than a silent change of grant.
shell::Result<ResolvedCommands> resolve_permissions(const std::vector<std::string>& references,
                                                    const ManifestTable& manifests);

// One entry per page context of the capability (local first, then each remote pattern), each
// compiled on its own. The error names the pattern that does not compile.
shell::Result<CommandAccessTable> build_access_table(const AccessCapability& capability,
                                                     const ManifestTable& manifests);

}  // namespace varni::config
