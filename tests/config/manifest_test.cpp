/*
 * Pins the contents of the permission tables and follows references through them to the commands
 * they allow or deny. The first tests read the manifest of the program's own commands, the next
 * compares every shell group with the command lists it is built from, and the last ones resolve
 * references against the whole table. The totals are written out as numbers, so adding or granting
 * a command means changing them here too. Each test builds its own table, so entries added in one
 * do not reach another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "config/access_table.hpp"
#include "config/own_commands.hpp"
#include "config/permissions.hpp"
#include "config/shell_commands.hpp"

namespace {

using namespace varni::config;

// Requires every optional field to be unset, so that a permission consists of its identifier and
// its command lists alone. The id is repeated in the messages because the caller runs this in a
// loop.
void expect_plain(const CommandPermission& p, const std::string& id) {
  EXPECT_EQ(p.identifier, id);
  EXPECT_FALSE(p.description) << id;
  EXPECT_FALSE(p.allowed_scope) << id;
  EXPECT_FALSE(p.denied_scope) << id;
  EXPECT_FALSE(p.platforms) << id;
  EXPECT_FALSE(p.version) << id;
}

TEST(OwnManifest, FortyPermissionsInByteOrder) {
  PermissionManifest m = own_manifest();
  ASSERT_EQ(m.permissions.size(), 40u);
  EXPECT_EQ(m.permissions.begin()->first, "allow-quva-devtools");
  EXPECT_EQ(m.permissions.rbegin()->first, "deny-varni-window-ctl");
  EXPECT_FALSE(m.default_set);
  EXPECT_TRUE(m.permission_sets.empty());
  EXPECT_FALSE(m.global_scope_schema);

  // Twenty allow- first, then twenty deny-, each half in the order of the command names.
  std::vector<std::string> want;
  // The map sorts by key and "allow-" sorts before "deny-", hence true first. Within each half the
  // ids follow own_commands as it is listed, so the final comparison holds only while that list is
  // in the order in which its ids sort.
  for (bool allow : {true, false})
    for (std::string_view c : own_commands) want.push_back(permission_id(allow, c));
  std::vector<std::string> got;
  for (const auto& [key, p] : m.permissions) {
    got.push_back(key);
    expect_plain(p, key);
  }
  EXPECT_EQ(got, want);
}

// Underscores in a command become hyphens in the permission's id, while the command lists keep the
// real name: varni_open_window is allowed by "allow-varni-open-window". Each permission fills one
// list and leaves the other empty.
TEST(OwnManifest, AllowAndDenyContents) {
  PermissionManifest m = own_manifest();
  const CommandPermission& allow = m.permissions.at("allow-varni-open-window");
  EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{"varni_open_window"});
  EXPECT_TRUE(allow.denied_commands.empty());
  const CommandPermission& deny = m.permissions.at("deny-varni-open-window");
  EXPECT_TRUE(deny.allowed_commands.empty());
  EXPECT_EQ(deny.denied_commands, std::vector<std::string>{"varni_open_window"});
  EXPECT_EQ(m.permissions.at("allow-varni-signin-forget-here").allowed_commands,
            std::vector<std::string>{"varni_signin_forget_here"});
}

TEST(ShellManifests, GroupsHoldEveryCommandAndTheirDefaults) {
  // These counts add up to the 92 expected at the end of the test. A group missing here makes at()
  // throw, which fails the test until its count is added.
  const std::map<std::string_view, std::size_t> granted_per_group{
      {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
  ManifestTable table = permission_manifests();
  std::vector<std::string> keys;
  for (const auto& [key, m] : table) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"_own", "app", "event", "image", "menu", "path", "resources",
                                            "shell", "tray", "webview", "window"}));

  std::size_t commands = 0, granted = 0;
  std::vector<std::string> groups;
  for (const ShellGroup& g : shell_groups()) {
    groups.emplace_back(g.key);
    EXPECT_EQ(g.granted.size(), granted_per_group.at(g.key)) << g.key;
    const PermissionManifest& m = table.at(std::string(g.key));
    // A set drops repeats, so its size equals the sum of both lists only if no command occurs
    // twice in one list or appears in both granted and others.
    std::set<std::string_view> names(g.granted.begin(), g.granted.end());
    names.insert(g.others.begin(), g.others.end());
    EXPECT_EQ(names.size(), g.granted.size() + g.others.size()) << g.key << " repeats a command";
    // Two per command, one that allows it and one that denies it, whether or not the default set
    // grants it.
    EXPECT_EQ(m.permissions.size(), 2 * names.size()) << g.key;
    for (std::string_view c : names) {
      EXPECT_EQ(m.permissions.at(permission_id(true, c)).allowed_commands, std::vector<std::string>{std::string(c)});
      EXPECT_EQ(m.permissions.at(permission_id(false, c)).denied_commands, std::vector<std::string>{std::string(c)});
    }
    ASSERT_TRUE(m.default_set) << g.key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    std::vector<std::string> want;
    for (std::string_view c : g.granted) want.push_back(permission_id(true, c));
    // Compared as a vector, so the default set must keep the order of g.granted as well as its
    // contents.
    EXPECT_EQ(m.default_set->permissions, want) << g.key;
    commands += names.size();
    granted += g.granted.size();
  }
  // Names are counted per group, so one that occurs in two groups counts twice. With 92 of the 163
  // granted, 71 can be used only when a permission outside the default sets allows them.
  EXPECT_EQ(commands, 163u);
  EXPECT_EQ(granted, 92u);
  EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
  EXPECT_EQ(table.at("window").permissions.count("allow-is-maximized"), 1u);

  // This entry defines no permissions itself. It only points to the default set of each group, so
  // a new group is not granted through "shell:default" until it is listed there.
  const PermissionManifest& umbrella = table.at("shell");
  EXPECT_TRUE(umbrella.permissions.empty());
  ASSERT_TRUE(umbrella.default_set);
  EXPECT_EQ(umbrella.default_set->permissions,
            (std::vector<std::string>{"app:default", "event:default", "image:default", "menu:default",
                                      "path:default", "resources:default", "tray:default",
                                      "webview:default", "window:default"}));
}

TEST(ShellManifests, DefaultSetGrantsNoOwnCommand) {
  ManifestTable table = permission_manifests();
  auto resolved = resolve_permissions({"shell:default"}, table);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  // Resolved shell commands carry their group as a prefix, so equal names in different groups stay
  // apart and the size matches the sum over all groups. Own commands are looked up below by their
  // bare names.
  EXPECT_EQ(resolved->allowed.size(), 92u);
  EXPECT_TRUE(resolved->denied.empty());
  for (std::string_view c : own_commands) EXPECT_EQ(resolved->allowed.count(std::string(c)), 0u) << c;
  EXPECT_EQ(resolved->allowed.count("window:is_maximized"), 1u);
  EXPECT_EQ(resolved->allowed.count("window:set_size"), 0u);
}

TEST(ShellManifests, ResolutionRefusesWhatItCannotHonour) {
  ManifestTable table = permission_manifests();
  PermissionManifest scoped;
  CommandPermission p;
  p.identifier = "allow-scoped";
  p.allowed_commands = {"scoped"};
  p.allowed_scope = std::vector<nlohmann::json>{{{"path", "$HOME/*"}}};
  scoped.permissions.emplace("allow-scoped", p);
  PermissionManifest loop;
  // Each set names the other, so following them never arrives at a command. Resolution has to end
  // with an error here instead of recursing for ever.
  loop.permission_sets.emplace("a", PermissionSet{"a", "", {"b"}});
  loop.permission_sets.emplace("b", PermissionSet{"b", "", {"a"}});
  table.emplace("scoped", scoped);
  table.emplace("loop", loop);

  // A reference without a prefix is looked up among the program's own permissions, one with a
  // prefix in that group. "_own:default" is unknown because the own manifest has no default set.
  const std::pair<const char*, const char*> cases[] = {
      {"allow-no-such-command", "unknown permission \"allow-no-such-command\""},
      {"nogroup:default", "unknown permission \"nogroup:default\""},
      {"window:allow-no-such", "unknown permission \"window:allow-no-such\""},
      {"_own:default", "unknown permission \"_own:default\""},
      {"scoped:allow-scoped", "carries a scope"},
      {"loop:a", "nest too deeply"},
  };
  for (auto [ref, error] : cases) {
    auto r = resolve_permissions({ref}, table);
    ASSERT_FALSE(r.ok()) << ref;
    EXPECT_NE(r.error().find(error), std::string::npos) << ref << ": " << r.error();
  }
  // Both kinds of name meet in one result: the own command stays bare, the shell command gets its
  // "window:" prefix.
  auto denied = resolve_permissions({"deny-tts-speak", "window:deny-close"}, table);
  ASSERT_TRUE(denied.ok());
  EXPECT_EQ(denied->denied, (std::set<std::string>{"tts_speak", "window:close"}));
}

}  // namespace
