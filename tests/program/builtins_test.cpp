#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/shell_commands.hpp"
#include "shell/app.hpp"

namespace {

// The groups whose granted commands the shell answers itself; the others (image, menu, path,
// resources, tray) are granted by the table and answered "not found".
const std::set<std::string> answered_groups = {"app", "event", "webview", "window"};

TEST(Builtins, ShellAnswersExactlyTheGrantedCommandsOfItsGroups) {
  std::set<std::string> granted;
  for (const auto& g : varni::config::shell_groups()) {
    if (!answered_groups.count(std::string(g.key))) continue;
    for (auto name : g.granted) granted.insert(varni::config::qualified(g.key, name));
  }
  auto names = shell::builtin_command_names();
  std::set<std::string> builtins(names.begin(), names.end());
  EXPECT_EQ(builtins, granted);
  EXPECT_EQ(builtins.size(), 44u);
}

}  // namespace
