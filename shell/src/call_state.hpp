#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/call.hpp"

namespace shell::detail {

// Sends the answer to the page: (ok, JSON of the value or the error text). Called once.
using ReplySink = std::function<void(bool ok, std::string text)>;

struct CallState {
  std::string command;
  // The page's arguments stay as WebKit handed them over until a command reads them, so a large
  // argument costs nothing on its way past the check. read_args gives them as JSON and release
  // lets go of the page's objects; both must run on the main thread, which owns them.
  std::function<nlohmann::json()> read_args;
  std::function<void()> release;
  std::string args_owned;  // JSON text given directly, for calls made outside a page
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

// JSON text as the page's JSON.stringify writes it; half a surrogate pair becomes U+FFFD. Null
// for text that does not parse.
nlohmann::json parse_args_text(std::string_view text);

}  // namespace shell::detail
