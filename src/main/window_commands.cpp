#include "main/window_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <varni/build_settings.hpp>

#include "main/page_script.hpp"
#include "scripts/page_scripts.hpp"
#include "url.hpp"

namespace varni {
namespace {

constexpr std::size_t max_label_length = 48;

double bounded(std::optional<double> value, double fallback, double low, double high) {
  // JSON carries no NaN, but a NaN here would pass every comparison and reach GTK as a size.
  const double v = value && !std::isnan(*value) ? *value : fallback;
  return std::clamp(v, low, high);
}

bool ascii_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Show and focus are best effort: the window is there, which is what the page asked for.
bool bring_forward(const shell::App& app, const std::string& label) {
  auto existing = app.window(label);
  if (!existing) return false;
  (void)existing->show();
  (void)existing->set_focus();
  return true;
}

// The shell centers a window by its current size, and the window manager grants a new size
// some time after it was asked for. Centering at once would place the old, maybe maximized, size.
void await_size(const shell::Window& w, Size size) {
  using namespace std::chrono_literals;
  const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
  const auto deadline = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto s = w.state();
    if (!s || (s->inner_width == width && s->inner_height == height && !s->maximized && !s->fullscreen)) return;
    std::this_thread::sleep_for(10ms);
  }
}

struct Op {
  std::string_view name;  // compared exactly, case-sensitively
  shell::Status (*run)(const shell::Window& window, std::optional<double> width, std::optional<double> height);
};

constexpr Op ops[] = {
    {"size",
     [](const shell::Window& w, std::optional<double> width, std::optional<double> height) {
       const Size size = window_size(width, height, resize_limits);
       // A maximized or full-screen window would not take the new size.
       (void)w.set_fullscreen(false);
       (void)w.unmaximize();
       shell::Status resized = w.set_inner_size(size.width, size.height);
       if (resized) await_size(w, size);
       (void)w.center();
       return resized;
     }},
    {"close", [](const shell::Window& w, std::optional<double>, std::optional<double>) { return w.close(); }},
    {"front",
     [](const shell::Window& w, std::optional<double>, std::optional<double>) {
       (void)w.show();
       return w.set_focus();
     }},
    {"framed",
     [](const shell::Window& w, std::optional<double>, std::optional<double>) { return w.set_decorations(true); }},
    {"frameless",
     [](const shell::Window& w, std::optional<double>, std::optional<double>) { return w.set_decorations(false); }},
    {"maximize", [](const shell::Window& w, std::optional<double>, std::optional<double>) { return w.maximize(); }},
    {"fullscreen",
     [](const shell::Window& w, std::optional<double>, std::optional<double>) { return w.set_fullscreen(true); }},
};

}  // namespace

Size window_size(std::optional<double> width, std::optional<double> height, const SizeLimits& limits) {
  return {bounded(width, default_window_width, limits.min_width, limits.max_width),
          bounded(height, default_window_height, limits.min_height, limits.max_height)};
}

std::string window_label(const std::optional<std::string>& requested) {
  std::string label;
  if (requested) {
    for (char c : *requested) {
      if (label.size() == max_label_length) break;
      if (ascii_label_char(c)) label += c;
    }
  }
  return label.empty() ? std::string(default_window_label) : label;
}

shell::Result<std::string> open_window_address(std::string_view panel_address, std::string_view url) {
  const auto panel = url::parse(panel_address);
  if (!panel) return shell::fail("varni_open_window: no panel address");
  const auto target = url::parse(url);
  if (!target) return shell::fail("varni_open_window: bad address");
  if (target->scheme != "https" || target->host.empty() || target->host != panel->host)
    return shell::fail("varni_open_window: foreign host refused");
  return target->href();
}

shell::WindowOptions new_window_options(const OpenWindowRequest& request, std::string label,
                                        std::string address, std::string_view panel_href,
                                        std::string_view injected) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.url = std::move(address);
  o.title = request.title ? *request.title : std::string(build::name_fa);
  const Size size = window_size(request.width, request.height, open_window_limits);
  o.width = size.width;
  o.height = size.height;
  o.focused = true;
  o.init_script = window_page_script(panel_href, injected);
  return o;
}

shell::Status open_window(const shell::App& app, std::string_view panel_address,
                          const OpenWindowRequest& request) {
  auto address = open_window_address(panel_address, request.url);
  if (!address) return shell::fail(address.error());
  const std::string label = window_label(request.label);
  if (bring_forward(app, label)) return {};

  const std::string panel_href = url::parse(panel_address)->href();
  auto built = app.build_window(
      new_window_options(request, label, std::move(*address), panel_href, scripts::injected_page_text()));
  if (!built) {
    // Calls run as overlapping tasks: another one may have opened this label since the look-up.
    if (bring_forward(app, label)) return {};
    return shell::fail(built.error());
  }
  (void)built->set_focus();
  return {};
}

shell::Status window_ctl(const shell::Window& window, std::string_view op, std::optional<double> width,
                         std::optional<double> height) {
  const auto row = std::find_if(std::begin(ops), std::end(ops), [&](const Op& o) { return o.name == op; });
  if (row == std::end(ops)) return shell::fail("varni_window_ctl: unknown op");
  return row->run(window, width, height);
}

}  // namespace varni
