#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/result.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

namespace detail { struct WindowCore; }

struct WindowOptions {
  std::string label;
  std::string url;            // a remote address; empty with local_page
  bool local_page = false;    // show the shell's embedded local page at local_path
  std::string local_path = "index.html";
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<double> min_width, min_height;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  std::string init_script;    // injected at document start into the top frame only
};

enum class WindowEvent { FocusGained, FocusLost, Destroyed };

struct WindowState {
  bool visible = false, focused = false, maximized = false, minimized = false, fullscreen = false;
  bool decorated = false, resizable = false;
  int inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0, x = 0, y = 0;
  int scale = 1;
  std::string title;
};

// A handle to a window by label. Every request is safe from any thread and on a window that has
// gone ("window closed").
class Window {
 public:
  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  const std::string& label() const;

  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status close() const;
  Status set_fullscreen(bool on) const;
  Status maximize() const;
  Status unmaximize() const;
  Status set_decorations(bool on) const;
  Status set_inner_size(double width, double height) const;
  Status center() const;
  Status load_url(const std::string& url) const;
  Result<std::string> url() const;
  Status clear_all_website_data() const;
  Result<WindowState> state() const;
  // fn runs on the main thread with the native web view; returns once it has run.
  Status with_webview(std::function<void(WebKitWebView*)> fn) const;
  // Replaces the window's event callback; it runs on the main thread.
  void on_event(std::function<void(WindowEvent)> fn) const;

  const std::shared_ptr<detail::WindowCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

}  // namespace shell
