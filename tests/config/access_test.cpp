/*
 * Checks which pages and windows may call which commands. A call passes when its command is in the
 * table, its window or webview label matches, and its page is the local one or has an address that
 * fits a remote pattern. The result names the matching entries by index, and no value means
 * refusal. Two tests use the one authority of the generated application context, and the others
 * change a capability and build their own table, to try denials, webview labels and patterns that
 * do not compile.
 */
#include <gtest/gtest.h>

#include <varni/build_settings.hpp>

#include "config/access_authority.hpp"
#include "config/app_context.hpp"
#include "config/capability.hpp"
#include "config/own_commands.hpp"
#include "config/shell_commands.hpp"
#include "config/startup_failure.hpp"

namespace {

using namespace varni::config;

// The context is static because the returned reference points into what it holds, and it is built
// once for all callers. Its asset lookup finds nothing, as access checks need no page content.
const AccessAuthority& authority() {
  static const AppContext context = generated_app_context(AssetTable([](std::string_view) {
    return std::optional<std::string>();
  }));
  return *context.authority;
}

std::string https(const std::string& host, const std::string& rest = "/") {
  return "https://" + host + rest;
}

const std::string web = varni::build::web_host;
const std::string orbis = varni::build::orbisframe_host;
const std::string domain = varni::build::domain;
const std::string panel = https(web, "/app/zozuru?standalone=1&sv=1.0.0.14");

TEST(AccessTable, EveryGrantedNameHasTheSameFourEntries) {
  const CommandAccessTable& t = authority().table();
  // The lookups below would not notice a name too many, but this total does. Granting or
  // withdrawing a command means changing the number here and in the application context test.
  ASSERT_EQ(t.allowed.size(), 112u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  for (std::string_view c : own_commands) EXPECT_EQ(t.allowed.count(std::string(c)), 1u) << c;
  for (const ShellGroup& g : shell_groups()) {
    // A group's command is stored under its qualified name, such as "window:is_maximized", while
    // the application's own commands are stored bare. Commands that are not granted are refused by
    // being absent, since the table holds no denials.
    for (std::string_view c : g.granted) EXPECT_EQ(t.allowed.count(qualified(g.key, c)), 1u) << c;
    for (std::string_view c : g.others) EXPECT_EQ(t.allowed.count(qualified(g.key, c)), 0u) << c;
  }
  // The order matters, because check answers with positions in this list: entry 0 is the local
  // page, so pattern i - 1 belongs to entry i. Moving a pattern would change the expected indexes
  // in the test of single calls.
  const std::vector<std::string> patterns{"https://" + web, "https://" + orbis, "https://*." + domain};
  for (const auto& [name, entries] : t.allowed) {
    ASSERT_EQ(entries.size(), 4u) << name;
    EXPECT_TRUE(std::holds_alternative<LocalPage>(entries[0].context)) << name;
    for (std::size_t i = 0; i < 4; ++i) {
      const AccessEntry& e = entries[i];
      if (i > 0) {
        EXPECT_EQ(std::get<RemotePagePattern>(e.context).text, patterns[i - 1]) << name;
      }
      ASSERT_EQ(e.window_labels.size(), 3u);
      EXPECT_EQ(e.window_labels[0].text(), "main");
      EXPECT_EQ(e.window_labels[1].text(), "varni-battle-*");
      EXPECT_EQ(e.window_labels[2].text(), "private-*");
      EXPECT_TRUE(e.webview_labels.empty());
      EXPECT_FALSE(e.scope_id);
    }
  }
  EXPECT_TRUE(authority().checks_own_commands());
  EXPECT_EQ(authority().manifests().size(), 11u);
}

TEST(AccessAuthority, ChecksEveryCall) {
  using shell::Access;
  // In want, the numbers are the indexes of all entries that match. The web host fits its own
  // pattern and the subdomain one, hence {1, 3}; "a.b." before the domain fits only the wildcard,
  // hence {3}. An origin gives the command, window label, webview label, local flag and address,
  // in that order.
  struct Case {
    const char* why;
    shell::CallOrigin origin;
    std::optional<Access> want;
  };
  const Case cases[] = {
      {"window control from the panel", {"varni_window_ctl", "main", "main", false, panel}, Access{1, 3}},
      {"speech from the panel", {"tts_speak", "main", "main", false, https(web, "/any/path#x")}, Access{1, 3}},
      {"the orbisframe host", {"tts_speak", "main", "main", false, https(orbis)}, Access{2, 3}},
      {"a deeper subdomain", {"tts_speak", "main", "main", false, https("a.b." + domain)}, Access{3}},
      {"the local page", {"tts_speak", "main", "main", true, "varni://localhost/index.html"}, Access{0}},
      {"local, whatever address", {"tts_speak", "main", "main", true, "https://example.com/"}, Access{0}},
      {"a shell default command", {"window:is_maximized", "main", "main", false, panel}, Access{1, 3}},
      {"an event command", {"event:listen", "private-1", "private-1", false, panel}, Access{1, 3}},
      {"a prefix alone", {"tts_stop", "varni-battle-", "varni-battle-", false, panel}, Access{1, 3}},
      {"a battle window", {"tts_stop", "varni-battle-42", "x", false, panel}, Access{1, 3}},
      {"a command without dispatcher", {"quva_devtools", "main", "main", false, panel}, Access{1, 3}},
      {"a stand-in group", {"tray:new", "main", "main", true, ""}, Access{0}},
      {"the default label", {"varni_window_ctl", "varni-game", "varni-game", false, panel}, std::nullopt},
      {"the default label, events", {"event:listen", "varni-game", "varni-game", false, panel}, std::nullopt},
      {"prefix without its hyphen", {"tts_stop", "varni-battle", "varni-battle", false, panel}, std::nullopt},
      {"main in capitals", {"tts_stop", "Main", "Main", false, panel}, std::nullopt},
      {"main and more", {"tts_stop", "main2", "main2", false, panel}, std::nullopt},
      {"a window-changing shell command", {"window:set_size", "main", "main", false, panel}, std::nullopt},
      {"an unknown command", {"varni_format_disk", "main", "main", true, ""}, std::nullopt},
      {"a group name alone", {"window", "main", "main", false, panel}, std::nullopt},
      {"an own command spelled as a group's", {"app:tts_speak", "main", "main", false, panel}, std::nullopt},
      {"http", {"tts_speak", "main", "main", false, "http://" + web + "/"}, std::nullopt},
      {"the bare domain", {"tts_speak", "main", "main", false, https(domain)}, std::nullopt},
      {"another domain", {"event:emit", "main", "main", false, "https://example.com/"}, std::nullopt},
      {"the domain without its dot", {"tts_speak", "main", "main", false, https("evil" + domain)}, std::nullopt},
      {"an explicit port", {"tts_speak", "main", "main", false, https(web + ":8443")}, std::nullopt},
      {"a remote page claiming no address", {"tts_speak", "main", "main", false, ""}, std::nullopt},
      {"a backslash before the host", {"tts_speak", "main", "main", false, "https://evil.example\\@" + web + "/"}, std::nullopt},
      // After the host a page's address may hold what the engine keeps there; before it, not.
      {"a stray % in the query", {"tts_speak", "main", "main", false, https(web, "/app/zozuru?standalone=1&q=50%off")}, Access{1, 3}},
      {"a backslash in the query", {"varni_gate_open", "main", "main", false, https(web, "/app/zozuru?q=a\\b")}, Access{1, 3}},
      {"a stray % in the fragment", {"varni_app_ready", "main", "main", false, https(web, "/app/zozuru#x%zz")}, Access{1, 3}},
      {"a sub-frame with a stray %", {"tts_speak", "main", "main", false, https(web, "/sub?q=50%off")}, Access{1, 3}},
      {"an orbisframe sub-frame", {"event:listen", "private-1", "x", false, https(orbis, "/sub?q=50%off")}, Access{2, 3}},
      {"a stray % in the host", {"tts_speak", "main", "main", false, https("50%off." + domain)}, std::nullopt},
      {"a stray % in the user name", {"tts_speak", "main", "main", false, "https://u%zz@" + web + "/"}, std::nullopt},
      {"a backslash after the host", {"tts_speak", "main", "main", false, "https://" + web + "\\.evil.example/"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = authority().check(c.origin);
    EXPECT_EQ(got, c.want) << c.why << ": " << c.origin.command << " in \"" << c.origin.window_label
                           << "\" from " << (c.origin.local_page ? "the local page" : c.origin.url);
  }
  EXPECT_EQ(not_allowed("varni_window_ctl"), "Command varni_window_ctl not allowed by ACL");
}

TEST(AccessAuthority, WebviewLabelsAndDenialsApplyWhenGiven) {
  AccessCapability c = app_capability();
  // A matching webview label is enough by itself: "varni-game" is no granted window label, yet its
  // webview "panel-1" passes, while "other" matches neither list.
  c.webview_labels = {"panel-*"};
  // A denial outweighs a grant of the same command, so tts_stop is refused even from "main", whose
  // window label matches.
  c.permissions = {"allow-tts-speak", "allow-tts-stop", "deny-tts-stop"};
  auto table = build_access_table(c, permission_manifests());
  ASSERT_TRUE(table.ok()) << table.error();
  AccessAuthority a(permission_manifests(), std::move(table.value()));
  EXPECT_EQ(a.check({"tts_speak", "varni-game", "panel-1", false, panel}), (shell::Access{1, 3}));
  EXPECT_EQ(a.check({"tts_speak", "varni-game", "other", false, panel}), std::nullopt);
  EXPECT_EQ(a.check({"tts_stop", "main", "main", false, panel}), std::nullopt);
}

TEST(AccessTable, PatternsThatDoNotCompileStopTheStart) {
  struct Case {
    std::vector<std::string> remote, windows;
    const char* error;
  };
  // Each case spoils one list and keeps the other well formed, so the error can only come from the
  // pattern it names. The first pattern has an unclosed group, and the second is not valid UTF-8.
  const Case cases[] = {
      {{"https://("}, {"main"}, "remote page pattern: URL pattern \"https://(\""},
      {{"https://www.varni.io"}, {"main\xff"}, "window label pattern: glob \"main\xff\""},
  };
  for (const auto& k : cases) {
    AccessCapability c = app_capability();
    c.remote_patterns = k.remote;
    c.window_labels = k.windows;
    auto table = build_access_table(c, permission_manifests());
    ASSERT_FALSE(table.ok());
    EXPECT_NE(table.error().find(k.error), std::string::npos) << table.error();
    // The death test runs its statement in a child process, so the failing build does not end this
    // one. The table is built anew here because or_fail_to_start is given the whole result.
    EXPECT_DEATH(or_fail_to_start(build_access_table(c, permission_manifests())),
                 "cannot build the application context: remote page pattern|window label pattern");
  }
}

}  // namespace
