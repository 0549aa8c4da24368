#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

class App;
namespace detail {
struct CallState;
struct CallAccess;
}  // namespace detail

// One command call from a page. Move it into a task to answer later; the first answer wins,
// and a call dropped unanswered rejects the page's promise rather than leaving it pending.
class Call {
 public:
  explicit Call(std::shared_ptr<detail::CallState> state) : s_(std::move(state)) {}
  Call(Call&&) noexcept = default;
  Call& operator=(Call&&) noexcept = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  const std::string& command() const;
  // The JSON object of arguments; null when the call carried raw bytes.
  const nlohmann::json& args() const;
  bool has_bytes() const;
  // The calling window; none when the calling web view is not a window's.
  const std::optional<Window>& window() const;
  const std::string& webview_label() const;
  const Access& access() const;
  const App& app() const;

  void resolve(const nlohmann::json& value);
  void reject(std::string_view error);
  template <class T>
  void answer(const Result<T>& r) {
    if (!r.ok()) return reject(r.error());
    if constexpr (std::is_void_v<T>) resolve(nullptr);
    else resolve(nlohmann::json(r.value()));
  }
  bool answered() const;

 private:
  friend struct detail::CallAccess;
  std::shared_ptr<detail::CallState> s_;
};

// Argument decoding. A bad argument gives the error text to reject the call with.
Result<std::string> arg_text(const Call& call, std::string_view key);
Result<std::optional<std::string>> arg_opt_text(const Call& call, std::string_view key);
Result<std::optional<double>> arg_opt_number(const Call& call, std::string_view key);
Result<std::optional<std::uint64_t>> arg_opt_u64(const Call& call, std::string_view key);
Result<Window> arg_window(const Call& call);

}  // namespace shell
