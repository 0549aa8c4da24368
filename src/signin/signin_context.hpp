#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "keyring_entry.hpp"
#include "net.hpp"
#include "signin_reply.hpp"

namespace varni::signin {

// Every writer of the shared sign-in waits this long for the device lock, here and in the
// platform's other apps.
inline constexpr std::chrono::seconds kLockWait{3};

// Work under the device lock is over this long after the lock was taken, well inside the 20 s
// after which the platform's apps take a lock for abandoned. Its service requests end one keyring
// bound sooner, so that a keyring step after them still has its full time.
inline constexpr std::chrono::seconds kLockedWorkLimit{14};

// What one sign-in operation works with; made for the operation and dropped at its end.
struct SigninContext {
  std::filesystem::path folder;
  KeyringEntryNames names;
  std::chrono::nanoseconds lock_wait;
  SigninHttpClient client;
  // When the work under the device lock must be over; none until the lock is taken.
  Deadline deadline = kNoDeadline;
};

// `service` says where the sign-in service is: product_client_settings() in the product.
SigninContext make_signin_context(std::filesystem::path folder, const ClientSettings& service);

// Called as the device lock is taken: sets the context's deadline and holds its client to it.
void start_locked_work(SigninContext& context);

// Why a blocking sign-in operation failed. Only `word` reaches a page or the log.
struct SigninFailure {
  enum class Kind { Busy, Refused, NoVault, Other };
  Kind kind;
  std::string text;  // Other only: "bad-token", "bad-ticket", "unavailable", "bad-reply"

  static SigninFailure busy() { return {Kind::Busy, {}}; }
  static SigninFailure no_vault() { return {Kind::NoVault, {}}; }
  static SigninFailure other(std::string text) { return {Kind::Other, std::move(text)}; }

  std::string_view word() const;
};

// The one mapping of the service's failures for every sign-in operation.
SigninFailure failure_from_reply(ReplyFailure failure);

template <class T>
class SigninResult {
 public:
  SigninResult(T value) : v_(std::move(value)) {}
  SigninResult(SigninFailure failure) : v_(std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  const SigninFailure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, SigninFailure> v_;
};

}  // namespace varni::signin
