// Apart from the tests: Xlib's macros (None, Status, ...) clash with GoogleTest's names.
#include "window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

namespace varni::testing {

bool window_manager_running(std::chrono::milliseconds limit) {
  // A null name makes Xlib use the DISPLAY variable. If the display cannot be opened, the answer
  // is false at once, without using up the limit.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool up = false;
  while (!up && std::chrono::steady_clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                      &type, &format, &items, &after, &data);
    if (data) XFree(data);
    // Success alone is not enough: a missing property also returns it, with type None and no
    // items. The property must hold one window id.
    up = rc == Success && type == XA_WINDOW && items == 1;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return up;
}

}  // namespace varni::testing
