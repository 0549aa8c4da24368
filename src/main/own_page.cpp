#include "main/panel.hpp"

#include "shell/window.hpp"

namespace varni {

bool is_own_page(const shell::Window& window) {
  auto current = window.url();
  if (!current.ok()) return false;
  return is_own_page(window.label(), std::optional<std::string>(std::move(current).value()));
}

}  // namespace varni
