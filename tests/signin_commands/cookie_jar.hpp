/*
 * Puts a cookie into a window's web view and counts the cookies held there, turning WebKit's
 * callback-style calls into blocking ones. A job handed to the window starts the request, its
 * callback fills a promise, and the calling thread waits up to five seconds on the matching
 * future. The waiting thread must not be the one whose main loop delivers the callback, or the
 * answer cannot arrive in time. The heap-held shared pointer keeps the promise alive for a
 * callback that comes after the wait has ended.
 */
#pragma once
// The window's own cookies, through the web view's website data manager: what clearing the
// browsing data must empty.
#include <future>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/window.hpp"

namespace varni::signin::testing {

inline bool add_cookie(const shell::Window& window, const std::string& host) {
  auto done = std::make_shared<std::promise<bool>>();
  auto future = done->get_future();
  auto* holder = new std::shared_ptr<std::promise<bool>>(done);
  auto queued = window.with_webview([&](WebKitWebView* view) {
    WebKitCookieManager* cookies =
        webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
    // The lifetime is 3600 seconds, so the cookie expires after an hour and is not a session-only
    // one.
    SoupCookie* cookie = soup_cookie_new("session", "signed-in", host.c_str(), "/", 3600);
    soup_cookie_set_secure(cookie, TRUE);
    webkit_cookie_manager_add_cookie(
        cookies, cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<std::shared_ptr<std::promise<bool>>*>(data);
          (*p)->set_value(webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr));
          delete p;
        },
        holder);
    // Adding does not take ownership of the cookie, so it is freed here.
    soup_cookie_free(cookie);
  });
  if (!queued) {
    // The callback normally frees the holder; with no job queued it will not run.
    delete holder;
    return false;
  }
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready && future.get();
}

// How many cookies the window's web view holds; -1 when it cannot say.
inline int cookie_count(const shell::Window& window) {
  auto done = std::make_shared<std::promise<int>>();
  auto future = done->get_future();
  auto* holder = new std::shared_ptr<std::promise<int>>(done);
  auto queued = window.with_webview([&](WebKitWebView* view) {
    WebKitCookieManager* cookies =
        webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
    webkit_cookie_manager_get_all_cookies(
        cookies, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<std::shared_ptr<std::promise<int>>*>(data);
          GError* error = nullptr;
          GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
          if (error) {
            g_error_free(error);
            (*p)->set_value(-1);
          } else {
            (*p)->set_value(static_cast<int>(g_list_length(list)));
            // The finish call hands over both the list and its cookies. An empty jar is a null
            // list of length 0, which stays distinct from -1.
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          }
          delete p;
        },
        holder);
  });
  if (!queued) {
    delete holder;
    return -1;
  }
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? future.get() : -1;
}

}  // namespace varni::signin::testing
