#include "signin/refresh_request.hpp"

#include "json_text.hpp"

namespace varni::signin {

ServiceResult<RefreshResult> request_refresh(SigninHttpClient& client, std::string_view refresh_token) {
  const std::string body = "{\"refreshToken\":" + json_text_value(refresh_token) + "}";
  auto reply = send_signin_request(client, "/api/auth/refresh", body);
  if (!reply) return reply.failure();
  const nlohmann::json& value = reply.value();
  if (!value.is_object()) return ReplyFailure::bad_reply;
  auto token = value.find("token");
  auto next = value.find("refreshToken");
  if (token == value.end() || !token->is_string() || next == value.end() || !next->is_string())
    return ReplyFailure::bad_reply;
  return RefreshResult{token->get<std::string>(), next->get<std::string>()};
}

}  // namespace varni::signin
