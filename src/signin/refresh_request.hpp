#pragma once
#include <string>
#include <string_view>

#include "net.hpp"
#include "signin_reply.hpp"

namespace varni::signin {

struct RefreshResult {
  std::string access_token;
  std::string refresh_token;
};

// Renews a refresh token at the sign-in service: a fresh access token and the next refresh token.
ServiceResult<RefreshResult> request_refresh(SigninHttpClient& client, std::string_view refresh_token);

}  // namespace varni::signin
