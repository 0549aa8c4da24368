#pragma once
// The window shell's command groups: every command the shell has, and which of them each group's
// default set grants. The manifests and the access table are both made from this one table, and
// the shell can check its built-ins against it.
#include <span>
#include <string>
#include <string_view>

namespace varni::config {

struct ShellGroup {
  std::string_view key;                        // as the page writes it: "window" in "window:title"
  std::span<const std::string_view> granted;   // the group's default set, in this order
  std::span<const std::string_view> others;    // named by the manifest only
};

// The nine groups, in the byte order of their keys.
std::span<const ShellGroup> shell_groups();

// The manifest whose default set takes in the nine groups' default sets.
inline constexpr std::string_view umbrella_key = "shell";
inline constexpr std::string_view default_set_id = "default";

// "window" + "is_maximized" -> "window:is_maximized": the name the page sends, and the form in
// which a manifest's permission or set is referred to from outside it.
std::string qualified(std::string_view group, std::string_view name);

}  // namespace varni::config
