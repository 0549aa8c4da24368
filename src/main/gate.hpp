#pragma once
// The panel page's gate and ready signals; honoured only from the application's own page.
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace varni {

// `varni_gate_open` and `varni_gate_show`: shows the calling window.
shell::Status gate_open(const shell::Window& window);

// `varni_app_ready`: only the check; the signal itself changes nothing.
shell::Status app_ready(const shell::Window& window);

}  // namespace varni
