#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gobj.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace shell::detail {

// Sends the answer to the page: (ok, JSON of the value or the error text). Called once.
using ReplySink = std::function<void(bool ok, std::string text)>;

struct CallState {
  std::string command;
  // The arguments arrive as JSON text inside the message; they are parsed only when a command
  // reads them, so a large argument is not decoded on its way past the check.
  GVar holder;
  std::string_view args_text;
  std::string args_owned;
  bool has_bytes = false;
  std::once_flag parsed_once;
  nlohmann::json parsed;

  std::optional<Window> window;
  std::string webview_label;
  Access access;
  App app{nullptr};

  std::atomic<bool> answered{false};
  ReplySink sink;

  ~CallState();
  void answer(bool ok, std::string text);
  const nlohmann::json& args();
};

}  // namespace shell::detail
