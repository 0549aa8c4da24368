#include "main/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main/language.hpp"
#include "main/panel.hpp"
#include "main/page_script.hpp"
#include "main/permission_policy.hpp"
#include "main/update_slot.hpp"
#include "main/start_address.hpp"
#include "scripts/page_scripts.hpp"
#include "signin/signout_watcher.hpp"
#include "signin/startup_handoff.hpp"
#include "url.hpp"

namespace varni {

shell::Result<shell::WindowOptions> main_window_options(const std::string& first_address,
                                                        const std::string& title,
                                                        std::string page_script) {
  shell::WindowOptions o;
  o.label = "main";
  if (begins_with_http(first_address)) {
    if (!url::parse(first_address)) return shell::fail("invalid start address");
    o.url = first_address;
  } else {
    o.local_page = true;
    o.local_path = "index.html";
  }
  o.title = title;
  o.width = 1280;
  o.height = 800;
  o.min_width = 480;
  o.min_height = 360;
  o.maximized = true;
  o.visible = true;
  o.init_script = std::move(page_script);
  return o;
}

shell::Status shell_setup(const shell::App& app, const SetupData& data) {
  app.manage(std::make_shared<UpdateSlot>());

  const std::string first_address = signin::startup_signin_handoff(data.start_address);

  std::string script =
      main_page_script(data.start_address, boot_language(), scripts::injected_page_text());
  auto options = main_window_options(first_address, data.title, std::move(script));
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().c_str());
    std::exit(1);
  }
  auto window = app.build_window(std::move(*options));
  if (!window) return shell::fail(window.error());

  apply_permission_policy(*window, data.start_address);

  if (shared_signin_enabled()) {
    window->on_event(signin::watch_focus_handler(*window, data.start_address));
    if (!signin::start_signout_watch_thread(*window, data.start_address)) {
      std::fprintf(stderr, "failed to spawn thread\n");
      std::exit(1);
    }
  }
  return {};
}

}  // namespace varni
