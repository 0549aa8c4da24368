#pragma once

namespace varni {

// The program's entry: prepares the environment, chooses the Start address and title, builds
// the application context on its own thread and gives the main thread to the window shell.
// Gives the process's exit status.
int shell_main(int argc, char** argv);

}  // namespace varni
