#pragma once
#include <string>

#include "shell/app.hpp"

namespace varni {

// Everything start-up hands the set-up step.
struct SetupData {
  std::string title;
  std::string start_address;  // lives for the whole process
};

// Run once on the main thread when the shell is ready: the update slot, the first address,
// the main page script and the main window with its permission policy.
shell::Status shell_setup(const shell::App& app, const SetupData& data);

// The main window's options for a first address; "invalid start address" for one that begins
// with "http" and does not parse.
shell::Result<shell::WindowOptions> main_window_options(const std::string& first_address,
                                                        const std::string& title,
                                                        std::string page_script);

}  // namespace varni
