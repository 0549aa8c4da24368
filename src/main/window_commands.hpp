#pragma once
// Further windows on the panel's own host, and control of the window a page runs in. Both are
// meant to run as command tasks, off the main thread: every window request goes through the
// window shell's hand-off.
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace varni {

// The label of a page-opened window when the page names none (or nothing usable). Pages in a
// window of this label are not granted the program's commands.
inline constexpr std::string_view default_window_label = "varni-game";

struct SizeLimits {
  double min_width, max_width, min_height, max_height;
};
inline constexpr double default_window_width = 1280, default_window_height = 800;
inline constexpr SizeLimits open_window_limits{480, 7680, 360, 4320};
inline constexpr SizeLimits resize_limits{320, 7680, 240, 4320};

struct Size {
  double width, height;
};

// The default for a value not given, then the limits.
Size window_size(std::optional<double> width, std::optional<double> height, const SizeLimits& limits);

// Only ASCII letters, digits, "_" and "-", at most 48 of them; the default label when none is left.
std::string window_label(const std::optional<std::string>& requested);

// The address a new window may show: https on the Panel address's host (port and path are free),
// in its normalised form; or the command's error text.
shell::Result<std::string> open_window_address(std::string_view panel_address, std::string_view url);

struct OpenWindowRequest {
  std::string url;
  std::optional<double> width, height;
  std::optional<std::string> label, title;
};

// The settings of a new window for an accepted address: nothing beyond these, in particular no
// boot language, no maximizing and no minimum size.
shell::WindowOptions new_window_options(const OpenWindowRequest& request, std::string label,
                                        std::string address, std::string_view panel_href,
                                        std::string_view injected);

// `varni_open_window`: brings the window of that label forward, or opens it.
shell::Status open_window(const shell::App& app, std::string_view panel_address,
                          const OpenWindowRequest& request);

// `varni_window_ctl`: one op on the calling window; "size" alone reads width and height.
shell::Status window_ctl(const shell::Window& window, std::string_view op, std::optional<double> width,
                         std::optional<double> height);

}  // namespace varni
