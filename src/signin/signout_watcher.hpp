#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "shell/window.hpp"

namespace varni::signin {

inline constexpr std::chrono::milliseconds kWatchInterval{1500};

// When the marker holds a stamp newer than the last one this app acted on, the user signed out in
// another app (or with forget here elsewhere): clear this app's browsing data and load the Start
// address, where the panel shows its sign-in wall. True while the window is still there.
bool signout_watch_reaction(const shell::Window& window, const std::string& start_address);

// The main window's event callback: runs the reaction when the window gains the focus.
std::function<void(shell::WindowEvent)> watch_focus_handler(const shell::Window& window, std::string start_address);

// The watcher thread's body: the reaction every `interval` until the window has gone.
void signout_watch_loop(shell::Window window, std::string start_address,
                        std::chrono::nanoseconds interval = kWatchInterval);

// Starts signout_watch_loop on a plain thread of its own that nobody joins. False when no thread
// can be started.
bool start_signout_watch_thread(shell::Window window, std::string start_address,
                                std::chrono::nanoseconds interval = kWatchInterval);

}  // namespace varni::signin
