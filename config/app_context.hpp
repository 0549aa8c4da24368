#pragma once
// Everything the program knows at build time, in the one record that start-up hands the shell.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/access_authority.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "shell/app.hpp"

namespace varni::config {

struct DefaultIcon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // the program's own constant
};

struct AppContext {
  AppConfig config;
  std::shared_ptr<const AssetTable> assets;
  DefaultIcon icon;
  PackageInfo package;
  // No isolation frame stands between the pages and the command channel.
  std::shared_ptr<const AccessAuthority> authority;
  std::vector<std::string> page_api_scripts;

  shell::Context shell_context() const;
};

// Builds the record from constants: configuration and package information, manifests, access
// table, authority, icon, page API scripts. A constant that does not parse ends the process
// with a message that names it; nothing else can fail. Start-up runs it on a thread with an
// 8 MiB stack.
AppContext generated_app_context(AssetTable assets);

}  // namespace varni::config
