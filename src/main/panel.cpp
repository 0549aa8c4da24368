#include "main/panel.hpp"

#include <glib.h>

#include <varni/build_settings.hpp>

#include "url.hpp"

namespace varni {

const std::string& panel_address() {
  static const std::string address =
      std::string("https://") + build::web_host + "/app/zozuru?standalone=1&sv=1.0.0.14";
  return address;
}

std::string panel_host() {
  const auto panel = url::parse(panel_address());
  return panel ? panel->host : std::string();
}

bool is_own_page(std::string_view label, const std::optional<std::string>& current_url) {
  if (!current_url) return false;
  const auto current = url::parse(*current_url);
  if (!current || current->scheme != "https") return false;
  const std::string host = panel_host();
  if (host.empty() || current->host != host) return false;
  return label == "main";
}

bool begins_with_http(std::string_view address) {
  return address.size() >= 4 && g_ascii_strncasecmp(address.data(), "http", 4) == 0;
}

}  // namespace varni
