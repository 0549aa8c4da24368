/*
 * Holds the shell's command names as constant tables and hands them out as spans, without copying.
 * For each group, one list feeds its default set and the other only gets permissions. As
 * app_capability names the umbrella's default set, which refers to every group's, moving a name
 * from an "others" list to a "granted" one opens that command to the pages.
 */
#include "config/shell_commands.hpp"

#include <array>

namespace varni::config {
namespace {

using Names = std::string_view;

// The count has to equal the number of names. One name too many does not compile, but one too few
// leaves an empty name at the end, which would become a permission called "allow-".
constexpr std::array<Names, 8> app_granted{
    "name", "version", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
    "register_listener", "remove_listener"};
constexpr std::array<Names, 7> app_others{
    "hide", "show", "set_theme", "set_dock_visibility", "default_window_icon",
    "fetch_data_store_identifiers", "remove_data_store"};

// A group with no second list, like this one, has all its commands in its default set.
constexpr std::array<Names, 4> event_granted{"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<Names, 5> image_granted{"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::array<Names, 22> menu_granted{
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu",
    "set_as_window_list_menu", "text", "set_text", "is_enabled", "set_enabled", "is_checked",
    "set_checked", "set_accelerator", "set_icon"};

constexpr std::array<Names, 8> path_granted{
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute"};

// Names are unique only within a group: "resources:close" is in a default set, while
// "window:close" and "webview:close" are not.
constexpr std::array<Names, 1> resources_granted{"close"};

constexpr std::array<Names, 12> tray_granted{
    "new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_tooltip", "set_title", "set_visible", "set_temp_dir_path", "set_show_menu_on_left_click",
    "set_menu_on_left_click"};

constexpr std::array<Names, 4> webview_granted{"list", "position", "size", "toggle_devtools"};
constexpr std::array<Names, 14> webview_others{
    "create", "create_webview_window", "close", "show", "hide", "set_size", "set_position",
    "set_focus", "set_zoom", "set_background_color", "set_auto_resize", "print", "reparent",
    "clear_all_browsing_data"};

// Nearly all of these only read the state of windows, monitors or the cursor; toggle_maximize
// changes the window.
constexpr std::array<Names, 28> window_granted{
    "list", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "is_always_on_top", "title", "theme", "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "activity_name",
    "scene_identifier", "toggle_maximize"};
// Each of these needs its own reference in a capability, such as "window:allow-set-title".
constexpr std::array<Names, 50> window_others{
    "create", "close", "destroy", "show", "hide", "set_size", "set_min_size", "set_max_size",
    "set_size_constraints", "set_size_increments", "set_position", "set_title", "set_focus",
    "set_focusable", "set_fullscreen", "set_simple_fullscreen", "maximize", "unmaximize",
    "minimize", "unminimize", "center", "set_decorations", "set_shadow", "set_resizable",
    "set_maximizable", "set_minimizable", "set_closable", "set_always_on_top",
    "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected",
    "set_skip_taskbar", "set_enabled", "request_user_attention", "set_icon", "set_cursor_grab",
    "set_cursor_visible", "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events",
    "start_dragging", "start_resize_dragging", "set_progress_bar", "set_badge_count",
    "set_badge_label", "set_overlay_icon", "set_title_bar_style", "set_theme",
    "set_background_color", "set_effects"};

// The spans point into the arrays above, which live as long as the program, so a ShellGroup may be
// copied and kept. A new group needs a row here and a larger count, and its place follows the byte
// order of the keys.
const std::array<ShellGroup, 9> groups{{
    {"app", app_granted, app_others},
    {"event", event_granted, {}},
    {"image", image_granted, {}},
    {"menu", menu_granted, {}},
    {"path", path_granted, {}},
    {"resources", resources_granted, {}},
    {"tray", tray_granted, {}},
    {"webview", webview_granted, webview_others},
    {"window", window_granted, window_others},
}};

}  // namespace

std::span<const ShellGroup> shell_groups() { return groups; }

// Joins the parts as they are: underscores stay, so a permission's name has to come from
// permission_id first.
std::string qualified(std::string_view group, std::string_view name) {
  std::string out;
  out.reserve(group.size() + 1 + name.size());
  out.append(group).append(1, ':').append(name);
  return out;
}

}  // namespace varni::config
