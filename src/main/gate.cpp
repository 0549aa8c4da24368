#include "main/gate.hpp"

#include "main/panel.hpp"

namespace varni {

shell::Status gate_open(const shell::Window& window) {
  if (!is_own_page(window)) return shell::fail("gate: not the application's own page");
  return window.show();
}

shell::Status app_ready(const shell::Window& window) {
  if (!is_own_page(window)) return shell::fail("ready: not the application's own page");
  return {};
}

}  // namespace varni
