#include "signin/command_line_modes.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "shared_record.hpp"
#include "signin/signout.hpp"
#include "signin_folder.hpp"

namespace varni::signin {
namespace {

void print_line(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Puts off the signals that end a terminal tool while it lives, and raises the first one caught
// again as it goes: the work under the device lock ends within its limit, and the signal then
// ends the process with the lock given back. (Masking would not do: a library of the program
// starts a thread of its own before main, where such a signal would still land.)
class DeferredEndSignals {
 public:
  DeferredEndSignals() {
    caught_ = 0;
    struct sigaction noting {};
    noting.sa_handler = note;
    noting.sa_flags = SA_RESTART;
    sigemptyset(&noting.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &noting, &before_[i]);
  }
  ~DeferredEndSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &before_[i], nullptr);
    if (caught_ != 0) ::raise(caught_);
  }
  DeferredEndSignals(const DeferredEndSignals&) = delete;
  DeferredEndSignals& operator=(const DeferredEndSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
  static void note(int signo) {
    if (caught_ == 0) caught_ = signo;
  }
  static inline volatile std::sig_atomic_t caught_ = 0;
  std::array<struct sigaction, kSignals.size()> before_{};
};

}  // namespace

CommandLineMode command_line_mode(const std::vector<std::string>& args) {
  struct Row {
    std::string_view argument;
    CommandLineMode mode;
  };
  static constexpr Row kModes[] = {
      {"--varni-signin-state", CommandLineMode::signin_state},
      {"--varni-signout", CommandLineMode::signout},
  };
  for (const Row& row : kModes)
    if (std::find(args.begin(), args.end(), row.argument) != args.end()) return row.mode;
  return CommandLineMode::none;
}

int run_signin_state_mode() {
  // Independent of the shared sign-in switch: this reports the machine's state, not this app's.
  auto stored = read_shared_record_json(keyring_entry_names());
  const bool signed_in = stored.ok() && stored.value().has_value();
  print_line(stdout, signed_in ? "shared sign-in: signed in" : "shared sign-in: signed out");
  return 0;
}

int run_signout_mode(const ClientSettings& service) {
  SigninResult<bool> result = [&] {
    DeferredEndSignals deferred;
    SigninContext context = make_signin_context(signin_folder(), service);
    return signout_everywhere(context);
  }();
  if (!result) {
    print_line(stderr, "shared sign-in: sign-out failed (" + std::string(result.failure().word()) + ")");
    return 2;
  }
  print_line(stdout, result.value() ? "shared sign-in: signed out (record removed)"
                                    : "shared sign-in: signed out (no record)");
  return 0;
}

std::optional<int> run_command_line_mode(const std::vector<std::string>& args) {
  switch (command_line_mode(args)) {
    case CommandLineMode::signin_state: return run_signin_state_mode();
    case CommandLineMode::signout: return run_signout_mode(product_client_settings());
    case CommandLineMode::none: break;
  }
  return std::nullopt;
}

}  // namespace varni::signin
