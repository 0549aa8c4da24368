#pragma once
// One more instance of the program, as its own process, on an address of the panel's host.
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace varni {

// The normalised address to start the new instance on, or the command's error text.
shell::Result<std::string> app_window_address(std::string_view panel_address, std::string_view url);

// The running program's file, as the kernel reports it.
shell::Result<std::string> own_executable();
// The file a new instance is started from: the AppImage that APPIMAGE names when the running
// file lies in that image's mount, APPDIR (the mount is private to this instance and goes when
// it exits), else own_executable().
shell::Result<std::string> instance_executable();

// Starts `executable` (a full path) with the address as its one argument and does not wait.
shell::Status start_app_instance(const std::string& executable, const std::string& address);

// `varni_open_app_window`: checks the address against the panel's and starts the program.
shell::Status open_app_window(std::string_view panel_address, std::string_view url);

}  // namespace varni
