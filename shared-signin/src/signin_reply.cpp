/*
 * Sends a request to the sign-in service and turns the outcome into a JSON value or a failure
 * kind. The status is judged first, and only a 2xx reply has its body read and parsed.
 */
#include "signin_reply.hpp"

namespace varni::signin {

const char* reply_failure_name(ReplyFailure failure) {
  switch (failure) {
    case ReplyFailure::refused:
      return "refused";
    case ReplyFailure::unreachable:
      return "unreachable";
    case ReplyFailure::bad_reply:
      return "bad reply";
  }
  return "unknown";
}

ServiceResult<nlohmann::json> read_signin_reply(HttpReply reply) {
  const long status = reply.status();
  // Must come before the range test below, which would report these two as unreachable.
  if (status == 401 || status == 403) return ReplyFailure::refused;
  if (status < 200 || status > 299) return ReplyFailure::unreachable;
  auto body = std::move(reply).read_body();
  // The JSON reader would stop at a NUL byte and take what comes before it for the whole body.
  if (!body || body->find('\0') != std::string::npos) return ReplyFailure::bad_reply;
  // With exceptions off, a syntax error comes back as a discarded value, hence the test that
  // follows.
  auto value = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return ReplyFailure::bad_reply;
  return value;
}

// Taking the reply by value ends it: it is destroyed with the parameter.
void discard_reply(HttpReply reply) { (void)reply; }

ServiceResult<nlohmann::json> send_signin_request(SigninHttpClient& client, std::string_view path,
                                                  std::string_view body, std::optional<std::string_view> bearer) {
  auto reply = client.post_json(path, body, bearer);
  if (!reply) return ReplyFailure::unreachable;
  return read_signin_reply(std::move(reply.value()));
}

}  // namespace varni::signin
