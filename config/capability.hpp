#pragma once
// The one grant of the program: which pages, in which windows, may call which commands.
#include <string>
#include <vector>

namespace varni::config {

struct AccessCapability {
  std::string identifier;
  std::string description;
  bool local = false;                        // the shell's local page
  std::vector<std::string> remote_patterns;  // URL patterns, in order
  std::vector<std::string> window_labels;    // globs, in order
  std::vector<std::string> webview_labels;   // globs, matched beside the window labels
  std::vector<std::string> permissions;      // permission and set references
};

// The local page and https pages on the platform's hosts, in the main window and the windows
// that pages open under the "varni-battle-" and "private-" labels: every own command and the
// shell's default commands.
AccessCapability app_capability();

}  // namespace varni::config
