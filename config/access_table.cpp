#include "config/access_table.hpp"

#include <algorithm>

#include "config/shell_commands.hpp"

namespace varni::config {
namespace {

// Sets may take in other sets; a chain this deep can only be a loop.
constexpr int max_set_depth = 16;

struct Resolver {
  const ManifestTable& manifests;
  ResolvedCommands out;

  shell::Status add(std::string_view reference, std::string_view from_key, int depth) {
    if (depth > max_set_depth)
      return shell::fail("permission sets nest too deeply at \"" + std::string(reference) + "\"");
    std::string key(from_key);
    std::string_view id = reference;
    if (auto colon = reference.find(':'); colon != std::string_view::npos) {
      key = std::string(reference.substr(0, colon));
      id = reference.substr(colon + 1);
    }
    auto unknown = shell::fail("unknown permission \"" + std::string(reference) + "\"");
    auto manifest = manifests.find(key);
    if (manifest == manifests.end()) return unknown;
    const PermissionManifest& m = manifest->second;

    const PermissionSet* set = nullptr;
    if (id == default_set_id && m.default_set) set = &*m.default_set;
    if (auto s = m.permission_sets.find(std::string(id)); !set && s != m.permission_sets.end())
      set = &s->second;
    if (set) {
      for (const std::string& member : set->permissions)
        if (auto st = add(member, key, depth + 1); !st) return st;
      return {};
    }
    auto p = m.permissions.find(std::string(id));
    if (p == m.permissions.end()) return unknown;
    if (p->second.allowed_scope || p->second.denied_scope)
      return shell::fail("permission \"" + std::string(reference) + "\" carries a scope");
    auto full = [&](const std::string& command) {
      return key == own_manifest_key ? command : qualified(key, command);
    };
    for (const std::string& c : p->second.allowed_commands) out.allowed.insert(full(c));
    for (const std::string& c : p->second.denied_commands) out.denied.insert(full(c));
    return {};
  }
};

shell::Result<std::vector<Glob>> globs(const std::vector<std::string>& texts, std::string_view what) {
  std::vector<Glob> out;
  for (const std::string& t : texts) {
    auto g = Glob::compile(t);
    if (!g) return shell::fail(std::string(what) + ": " + g.error());
    out.push_back(std::move(g.value()));
  }
  return out;
}

shell::Result<std::vector<AccessEntry>> entries(const AccessCapability& c) {
  std::vector<CallContext> contexts;
  if (c.local) contexts.emplace_back(LocalPage{});
  for (const std::string& text : c.remote_patterns) {
    auto pattern = UrlPattern::compile(text);
    if (!pattern) return shell::fail("remote page pattern: " + pattern.error());
    contexts.emplace_back(RemotePagePattern{text, std::move(pattern.value())});
  }
  std::vector<AccessEntry> out;
  for (CallContext& context : contexts) {
    auto windows = globs(c.window_labels, "window label pattern");
    if (!windows) return shell::fail(windows.error());
    auto webviews = globs(c.webview_labels, "web-view label pattern");
    if (!webviews) return shell::fail(webviews.error());
    out.push_back({std::move(context), std::move(windows.value()), std::move(webviews.value()), {}});
  }
  return out;
}

}  // namespace

bool AccessEntry::applies(const shell::CallOrigin& origin) const {
  auto label_matches = [](const std::vector<Glob>& patterns, const std::string& label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const Glob& g) { return g.matches(label); });
  };
  if (!label_matches(webview_labels, origin.webview_label) &&
      !label_matches(window_labels, origin.window_label))
    return false;
  if (std::holds_alternative<LocalPage>(context)) return origin.local_page;
  return !origin.local_page && std::get<RemotePagePattern>(context).pattern.matches(origin.url);
}

shell::Result<ResolvedCommands> resolve_permissions(const std::vector<std::string>& references,
                                                    const ManifestTable& manifests) {
  Resolver r{manifests, {}};
  for (const std::string& ref : references)
    if (auto st = r.add(ref, own_manifest_key, 0); !st) return shell::fail(st.error());
  return std::move(r.out);
}

shell::Result<CommandAccessTable> build_access_table(const AccessCapability& capability,
                                                     const ManifestTable& manifests) {
  auto resolved = resolve_permissions(capability.permissions, manifests);
  if (!resolved) return shell::fail(resolved.error());
  CommandAccessTable table;
  for (auto [names, map] : {std::pair{&resolved->allowed, &table.allowed},
                            std::pair{&resolved->denied, &table.denied}}) {
    for (const std::string& name : *names) {
      auto list = entries(capability);
      if (!list) return shell::fail(list.error());
      map->insert_or_assign(name, std::move(list.value()));
    }
  }
  return table;
}

}  // namespace varni::config
