#include "config/app_config.hpp"

namespace varni::config {

AppConfig app_config() {
  AppConfig c;
  c.product_name = std::string(product_name);
  c.version = std::string(version_text);
  c.identifier = std::string(identifier);
  c.local_page_folder = "../dist-stub";
  c.global_page_api = true;
  c.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.png", "icons/icon.ico"};
  return c;
}

shell::Result<PackageInfo> package_info() {
  auto version = parse_semver(version_text);
  if (!version) return shell::fail(version.error());
  return PackageInfo{std::string(product_name), std::move(version.value()), authors, description,
                     package_name};
}

}  // namespace varni::config
