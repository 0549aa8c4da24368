/*
 * Makes the two calls of the sign-in exchange: an access token is traded for a ticket, and a
 * ticket for a client session. The first call sends its token as the bearer, the second puts the
 * ticket in the JSON body. Both hand on a failed request's failure unchanged.
 */
#include "signin_requests.hpp"

#include "json_text.hpp"

namespace varni::signin {
namespace {

constexpr std::size_t kMinTicket = 16;

// The result points into `value`, so it is good only while that JSON value lives and stays
// unchanged.
const nlohmann::json* text_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

ServiceResult<std::string> request_ticket(SigninHttpClient& client, std::string_view access_token) {
  auto reply = send_signin_request(client, "/api/sso/ticket", R"({"panel":"quva-desktop"})", access_token);
  if (!reply) return reply.failure();
  const nlohmann::json* ticket = text_member(reply.value(), "ticket");
  if (!ticket || ticket->get_ref<const std::string&>().size() < kMinTicket) return ReplyFailure::bad_reply;
  return ticket->get<std::string>();
}

ServiceResult<ClientSession> request_client_session(SigninHttpClient& client, std::string_view ticket) {
  // json_text_value supplies the quotes around the ticket, so none are added here.
  const std::string body = "{\"ticket\":" + json_text_value(ticket) + "}";
  auto reply = send_signin_request(client, "/api/sso/client-session", body);
  if (!reply) return reply.failure();
  const nlohmann::json& value = reply.value();
  // The contains test has to come first: operator[] on a const object must not be given a missing
  // key.
  const nlohmann::json* user = value.is_object() && value.contains("user") ? &value["user"] : nullptr;
  const nlohmann::json* id = user ? text_member(*user, "id") : nullptr;
  const nlohmann::json* token = text_member(value, "token");
  const nlohmann::json* refresh = text_member(value, "refreshToken");
  if (!id || id->get_ref<const std::string&>().empty() || !token || !refresh) return ReplyFailure::bad_reply;
  return ClientSession{id->get<std::string>(), token->get<std::string>(), refresh->get<std::string>()};
}

}  // namespace varni::signin
