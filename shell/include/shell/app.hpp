#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/access.hpp"
#include "shell/call.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

namespace detail { struct AppCore; }

// What the program hands the shell at start: its identity, its local page, its icon, its
// access policy and the page API scripts that go into every frame.
struct Context {
  std::string name, version, identifier;
  // The local page's embedded files by path ("index.html"); none for a missing file.
  std::function<std::optional<std::string>(std::string_view path)> asset;
  std::vector<std::uint8_t> icon_rgba;  // default window icon, 8-bit RGBA
  int icon_width = 0, icon_height = 0;
  std::shared_ptr<const AccessPolicy> access;
  std::vector<std::string> page_api_scripts;
};

// The scheme of the shell's local page: varni://localhost/index.html
inline constexpr const char* local_scheme = "varni";

// The page-side API script that gives pages window.__VARNI_SHELL__.
const std::string& page_api_script();

// The names of the commands the shell answers itself ("event:listen", "window:is_maximized", ...).
std::vector<std::string> builtin_command_names();

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Shared state, one object per type; a second registration keeps the first (false).
  template <class T>
  bool manage(std::shared_ptr<T> state) const { return manage_any(typeid(T), std::move(state)); }
  template <class T>
  std::shared_ptr<T> state() const { return std::static_pointer_cast<T>(state_any(typeid(T))); }

  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;
  Result<Window> build_window(WindowOptions options) const;
  // Sends the event to every page of every window that listens for it.
  Status emit(std::string_view event, const nlohmann::json& payload) const;
  // The same, keeping the payload's members in the order they were made.
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  // The same with the payload already written as JSON text.
  Status emit_json(std::string_view event, std::string payload_json) const;
  // Asks the event loop to end with this status; safe from any thread.
  Status exit(int code) const;
  const Context& context() const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

// Answers a page's call of a command that the shell itself does not know. False: not handled,
// and the shell rejects the call with "Command NAME not found".
using CommandHandler = std::function<bool(Call& call)>;
using SetupHook = std::function<Status(const App& app)>;

struct Builder {
  CommandHandler handler;
  SetupHook setup;
};

// Starts GTK, runs the set-up hook once the application is ready, then the event loop until the
// last window closes or exit() is asked. Gives the exit status, or the error that stopped it.
Result<int> run(Builder builder, Context context);

}  // namespace shell
