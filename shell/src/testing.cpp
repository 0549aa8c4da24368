#include "shell/testing.hpp"

#include "call_state.hpp"

namespace shell::testing {

bool Reply::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return answers_ > 0; });
}
bool Reply::answered() const {
  std::lock_guard lock(mu_);
  return answers_ > 0;
}
bool Reply::ok() const {
  std::lock_guard lock(mu_);
  return ok_;
}
nlohmann::json Reply::value() const {
  std::lock_guard lock(mu_);
  if (!ok_) return nullptr;
  return nlohmann::json::parse(text_, nullptr, false);
}
std::string Reply::error() const {
  std::lock_guard lock(mu_);
  return ok_ ? std::string() : text_;
}
int Reply::answers() const {
  std::lock_guard lock(mu_);
  return answers_;
}
void Reply::set(bool ok, std::string text) {
  {
    std::lock_guard lock(mu_);
    ++answers_;
    ok_ = ok;
    text_ = std::move(text);
  }
  cv_.notify_all();
}

TestCall make_call(std::string command, nlohmann::json args, std::optional<Window> window,
                   std::optional<App> app, bool has_bytes) {
  auto state = std::make_shared<detail::CallState>();
  state->command = std::move(command);
  state->has_bytes = has_bytes;
  state->args_owned = args.dump();
  state->window = std::move(window);
  if (state->window) state->webview_label = state->window->label();
  if (app) state->app = *app;
  auto reply = std::make_shared<Reply>();
  state->sink = [reply](bool ok, std::string text) { reply->set(ok, std::move(text)); };
  return TestCall{Call(std::move(state)), reply};
}

}  // namespace shell::testing
