#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  std::optional<Window> window;
  std::string webview_label;
  Access access;
  App app{nullptr};

  std::atomic<bool> answered{false};
  ReplySink sink;

  ~CallState();
  void answer(bool ok, std::string text);
  // The arguments for a handler that keeps a view of them: from then on nothing moves out.
  const nlohmann::json& lend_args();
  // Runs fn(const nlohmann::json& args) with the arguments as they came, under their lock.
  template <class Fn>
  auto with_args(std::string_view key, Fn&& fn) {
    std::lock_guard lock(args_mu_);
    return fn(current(key));
  }
  // A text member of the arguments for the handler to keep: moved out when it is long and no
  // view of the arguments was lent, else copied. Call inside with_args, on a member it gave.
  std::string take_text(std::string_view key, const nlohmann::json& member);

 private:
  nlohmann::json read();
  // The arguments, read again first when `key` was moved out (or any member, for no key).
  const nlohmann::json& current(std::optional<std::string_view> key);

  std::mutex args_mu_;  // guards what follows; the call may move between threads
  bool parsed_ready_ = false;
  bool lent_ = false;
  std::vector<std::string> taken_;
  nlohmann::json parsed_;
};

// JSON text as the page's JSON.stringify writes it; half a surrogate pair becomes U+FFFD. Null
// for text that does not parse.
nlohmann::json parse_args_text(std::string_view text);

}  // namespace shell::detail
