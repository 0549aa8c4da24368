#include "main/start_address.hpp"

#include "white_space.hpp"

#include <glib.h>

#include <array>

#include "main/language.hpp"
#include "main/panel.hpp"
#include "url.hpp"

namespace varni {

std::string choose_start_address(const std::vector<std::string>& args) {
  if (args.size() >= 2) {
    const auto address = url::parse(args[1]);
    if (address && address->scheme == "https" && !address->host.empty() && address->host == panel_host())
      return args[1];
  }
  return panel_address();
}

bool shared_signin_enabled() {
  const auto value = environment_text("VARNI_SHARED_SIGNIN");
  return !value || signin::trim_white_space(*value) != "0";
}

void set_webkit_switches() {
  constexpr std::array<const char*, 2> kSwitches = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"};
  for (const char* name : kSwitches) g_setenv(name, "1", FALSE);
}

}  // namespace varni
