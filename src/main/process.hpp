#pragma once
// Child processes for the shell's commands: a program is started by name through PATH (or by
// path when the name holds a "/"), each argument passed as one argument, never through a shell.
#include <chrono>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace varni::process {

enum class Stream { inherit, discard };

struct Invocation {
  std::string program;
  std::vector<std::string> args;  // without the program name
  Stream in = Stream::inherit, out = Stream::inherit, err = Stream::inherit;
};

enum class Ending { exited, signalled, overran };

struct Outcome {
  Ending ending;
  int code;  // exit status, or the signal number; 0 after an overrun
  bool succeeded() const { return ending == Ending::exited && code == 0; }
};

// Starts the program and waits at most `limit`. One that overruns is killed together with
// whatever it started, because a stuck helper must never hold the caller (the main thread) hostage.
// The error is the system's text for a program that cannot be started.
shell::Result<Outcome> run_bounded(const Invocation& invocation, std::chrono::milliseconds limit);

// Starts the program and does not wait for it; it is reaped in the background when it ends.
shell::Status start_detached(const Invocation& invocation);

}  // namespace varni::process
