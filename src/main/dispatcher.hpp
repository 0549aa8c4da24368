#pragma once
// The one command handler: the program's own commands by name, each run at once on the main
// thread or handed to the async run time.
#include <span>
#include <string_view>

#include "shell/call.hpp"

namespace varni {

enum class Runs { now, task };

struct Command {
  std::string_view name;  // compared byte for byte
  Runs runs;
  // Takes the call's arguments in the command's own order and answers the call.
  void (*run)(shell::Call& call);
};

// The program's commands. A new command is one row here.
std::span<const Command> commands();

// Runs the call's command from `table`. False when its name is not there; the call is then
// left untouched for the shell's not-found answer.
bool dispatch(std::span<const Command> table, shell::Call& call);

// `command_dispatcher`: dispatch over commands().
bool command_dispatcher(shell::Call& call);

}  // namespace varni
