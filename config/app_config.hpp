#pragma once
// What this application is, and how the window shell treats it; all constants of the program.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/semver.hpp"
#include "shell/result.hpp"

namespace varni::config {

inline constexpr std::string_view product_name = "Varni-estate";
inline constexpr std::string_view version_text = "1.0.0";
inline constexpr std::string_view identifier = "io.varni.desktop.zozuru";
inline constexpr std::string_view authors = "Varni";
inline constexpr std::string_view description = "Varni desktop standalone \u2014 estate";
inline constexpr std::string_view package_name = "varni_zozuru";

struct WindowDescription {
  std::string label, url, title;
  double width = 800, height = 600;
};

struct TrayIcon {
  std::string icon_path;
};

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::string local_page_folder;  // relative to the configuration's own folder
  std::optional<std::string> dev_page_address;
  std::optional<std::string> before_build_command, before_dev_command;
  std::vector<WindowDescription> windows;  // every window is made in code
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool global_page_api = false;
  std::optional<TrayIcon> tray_icon;
  std::vector<std::string> capabilities;
  std::map<std::string, nlohmann::json> plugins;
  std::vector<std::string> packaging_icons;  // the first also gives the default window icon
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

AppConfig app_config();

// The version is parsed from its text; the caller decides what a failure means.
shell::Result<PackageInfo> package_info();

}  // namespace varni::config
