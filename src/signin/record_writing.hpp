#pragma once
#include <filesystem>
#include <string_view>

#include "net.hpp"
#include "signin/signin_context.hpp"

namespace varni::signin {

// Trades the page's access token for a ticket and the ticket for a session, and stores the
// session as the shared record. Blocks: run it on the blocking pool. Logs one "mint: " line.
SigninResult<bool> mint_shared_record(const std::filesystem::path& folder, std::string_view access_token,
                                      const ClientSettings& service);

// The same from a ticket that the page already holds. Logs one "adopt: " line.
SigninResult<bool> adopt_ticket(const std::filesystem::path& folder, std::string_view ticket,
                                const ClientSettings& service);

}  // namespace varni::signin
