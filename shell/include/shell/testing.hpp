#pragma once
// For tests of command handlers: a call made outside any page, whose answer can be awaited.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/call.hpp"

namespace shell::testing {

class Reply {
 public:
  // True once answered; waits at most `limit`.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool answered() const;
  bool ok() const;
  nlohmann::json value() const;   // the resolved value
  std::string error() const;      // the rejection text
  int answers() const;            // how many times an answer reached the page (must be 1)

  void set(bool ok, std::string text);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int answers_ = 0;
  bool ok_ = false;
  std::string text_;
};

struct TestCall {
  Call call;
  std::shared_ptr<Reply> reply;
};

// A call of `command` with `args` (any JSON; bytes when has_bytes), from `window` if given.
TestCall make_call(std::string command, nlohmann::json args, std::optional<Window> window = std::nullopt,
                   std::optional<App> app = std::nullopt, bool has_bytes = false);

}  // namespace shell::testing
