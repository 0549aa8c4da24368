/*
 * Gathers the constant parts of the program into one AppContext and turns that into the shell's
 * own Context. Each parsed part passes through or_fail_to_start, so the caller gets a complete
 * record or the process ends. shell_context then copies the plain values and shares the asset
 * table and the authority through shared pointers.
 */
#include "config/app_context.hpp"

#include "config/capability.hpp"
#include "config/default_icon.hpp"
#include "config/startup_failure.hpp"

namespace varni::config {
namespace {

std::vector<std::string> page_api_scripts(const AppConfig& config) {
  std::vector<std::string> scripts;
#ifdef VARNI_CONFIG_HAS_PAGE_API
  if (config.global_page_api) scripts.push_back(shell::page_api_script());
#else
  (void)config;
#endif
  return scripts;
}

}  // namespace

AppContext generated_app_context(AssetTable assets) {
  AppConfig config = app_config();
  PackageInfo package = or_fail_to_start(package_info());
  ManifestTable manifests = permission_manifests();
  // Reads the manifests, so it has to run before the next line moves them into the authority.
  CommandAccessTable table = or_fail_to_start(build_access_table(app_capability(), manifests));
  auto authority = std::make_shared<const AccessAuthority>(std::move(manifests), std::move(table));
  DefaultIcon icon{default_icon_width, default_icon_height, default_icon_rgba};
  // Taken while config is still whole; the return below moves it away.
  auto scripts = page_api_scripts(config);
  return AppContext{std::move(config),
                    std::make_shared<const AssetTable>(std::move(assets)),
                    icon,
                    std::move(package),
                    std::move(authority),
                    std::move(scripts)};
}

shell::Context AppContext::shell_context() const {
  shell::Context c;
  // The configuration's name and version win; the package's fill in only where the configuration
  // sets none.
  c.name = config.product_name.value_or(package.name);
  c.version = config.version.value_or(package.version.text());
  c.identifier = config.identifier;
  // The lambda holds its own shared pointer, so lookups still work after this AppContext is gone.
  c.asset = [assets = assets](std::string_view path) { return assets->asset(path); };
  c.icon_rgba.assign(icon.rgba.begin(), icon.rgba.end());
  c.icon_width = icon.width;
  c.icon_height = icon.height;
  c.access = authority;
  c.page_api_scripts = page_api_scripts;
  return c;
}

}  // namespace varni::config
