#include "main/permission_policy.hpp"

#include <webkit2/webkit2.h>

#include "main/panel.hpp"
#include "url.hpp"

namespace varni {

std::optional<std::string> captured_host(std::string_view start_address) {
  auto u = url::parse(start_address);
  if (!u || u->host.empty()) return std::nullopt;
  return u->host;
}

bool permission_allowed(const std::optional<std::string>& host, const char* current_uri,
                        PermissionKind kind) {
  if (!current_uri || !host) return false;
  auto page = url::parse(current_uri);
  if (!page || page->host.empty() || page->host != *host) return false;
  return kind == PermissionKind::geolocation || kind == PermissionKind::user_media;
}

namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
  GType t = G_OBJECT_TYPE(request);
  if (g_type_is_a(t, webkit_geolocation_permission_request_get_type()))
    return PermissionKind::geolocation;
  if (g_type_is_a(t, webkit_user_media_permission_request_get_type()))
    return PermissionKind::user_media;
  return PermissionKind::other;
}

gboolean permission_policy_handler(WebKitWebView* view, WebKitPermissionRequest* request,
                                   gpointer data) {
  const auto* host = static_cast<const std::optional<std::string>*>(data);
  if (permission_allowed(*host, webkit_web_view_get_uri(view), kind_of(request)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;  // decided here; the web view's own handling never sees it
}

}  // namespace

void apply_permission_policy(const shell::Window& main_window, const std::string& start_address) {
  (void)main_window.with_webview([](WebKitWebView* view) {
    if (WebKitSettings* s = webkit_web_view_get_settings(view)) {
      webkit_settings_set_enable_webrtc(s, TRUE);
      webkit_settings_set_enable_media_stream(s, TRUE);
    }
  });
  if (!begins_with_http(start_address)) return;
  auto host = captured_host(start_address);
  (void)main_window.with_webview([host](WebKitWebView* view) {
    g_signal_connect_data(view, "permission-request", G_CALLBACK(permission_policy_handler),
                          new std::optional<std::string>(host),
                          [](gpointer p, GClosure*) { delete static_cast<std::optional<std::string>*>(p); },
                          GConnectFlags(0));
  });
}

}  // namespace varni
