#pragma once
#include <chrono>

namespace varni::testing {

// Waits, at most `limit`, until a window manager announces itself on the display. Maximize, full
// screen and focus are the window manager's to grant; without one GTK would only ask.
bool window_manager_running(std::chrono::milliseconds limit);

}  // namespace varni::testing
