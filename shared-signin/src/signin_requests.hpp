#pragma once
#include <string>
#include <string_view>

#include "net.hpp"
#include "signin_reply.hpp"

namespace varni::signin {

// What the sign-in service hands out for a ticket; not checked here (see new_shared_record).
struct ClientSession {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
};

// Trades a page's access token for a one-time ticket of at least 16 bytes.
ServiceResult<std::string> request_ticket(SigninHttpClient& client, std::string_view access_token);

// Trades a ticket for a client session.
ServiceResult<ClientSession> request_client_session(SigninHttpClient& client, std::string_view ticket);

}  // namespace varni::signin
