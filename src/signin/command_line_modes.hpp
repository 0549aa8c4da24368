#pragma once
#include <optional>
#include <string>
#include <vector>

#include "net.hpp"

namespace varni::signin {

enum class CommandLineMode { none, signin_state, signout };

// "--varni-signin-state" wins over "--varni-signout"; each counts only as a whole argument,
// spelled exactly, anywhere in the list (the program's own name, the first, included).
CommandLineMode command_line_mode(const std::vector<std::string>& args);

// Prints whether a shared sign-in exists; always 0.
int run_signin_state_mode();

// Signs out everywhere and prints the outcome; 0, or 2 on failure.
int run_signout_mode(const ClientSettings& service);

// Runs the mode that the arguments ask for and gives its exit status; none when they ask for
// none and the program is to start as the desktop shell. Needs no display.
std::optional<int> run_command_line_mode(const std::vector<std::string>& args);

}  // namespace varni::signin
