#pragma once
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "net.hpp"

namespace varni::signin {

// How a call to the sign-in service fails.
enum class ReplyFailure {
  refused,      // 401 or 403
  unreachable,  // nothing came back, or any other status outside 200-299
  bad_reply,    // a 2xx whose body is not JSON, comes too slowly, or lacks a member
};

const char* reply_failure_name(ReplyFailure failure);

template <class T>
class ServiceResult {
 public:
  ServiceResult(T value) : v_(std::move(value)) {}
  ServiceResult(ReplyFailure failure) : v_(failure) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  ReplyFailure failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, ReplyFailure> v_;
};

// The reply's body as one JSON value. Error bodies are never read.
ServiceResult<nlohmann::json> read_signin_reply(HttpReply reply);

// Lets a reply go unread.
void discard_reply(HttpReply reply);

// post_json and read_signin_reply in one: a reply that never came is unreachable.
ServiceResult<nlohmann::json> send_signin_request(SigninHttpClient& client, std::string_view path,
                                                  std::string_view body,
                                                  std::optional<std::string_view> bearer = std::nullopt);

}  // namespace varni::signin
