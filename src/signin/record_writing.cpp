#include "signin/record_writing.hpp"

#include <string>

#include "shared_record.hpp"
#include "signin/locked_operation.hpp"
#include "signin_log.hpp"
#include "signin_requests.hpp"
#include "white_space.hpp"

namespace varni::signin {
namespace {

// Under the device lock: the ticket's session becomes the shared record.
SigninResult<bool> store_session(SigninContext& context, std::string_view ticket) {
  auto session = request_client_session(context.client, ticket);
  if (!session) return failure_from_reply(session.failure());
  // The session's access token is this app's business, not the machine's: it is not kept.
  auto record = new_shared_record(session.value().user_id, session.value().refresh_token);
  if (!record) return SigninFailure::no_vault();
  if (!keyring_write(context.names, shared_record_to_json(*record), context.deadline)) return SigninFailure::no_vault();
  return true;
}

SigninResult<bool> logged(std::string_view operation, SigninResult<bool> result) {
  std::string message(operation);
  message += ": ";
  if (result) message += "shared record written";
  else message += result.failure().word();
  signin_log(message);
  return result;
}

}  // namespace

SigninResult<bool> mint_shared_record(const std::filesystem::path& folder, std::string_view access_token,
                                      const ClientSettings& service) {
  SigninContext context = make_signin_context(folder, service);
  // The token goes to the service exactly as the page gave it, spaces included.
  if (is_only_white_space(access_token)) return logged("mint", SigninFailure::other("bad-token"));
  return logged("mint", with_device_lock(context, [&]() -> SigninResult<bool> {
    auto ticket = request_ticket(context.client, access_token);
    if (!ticket) return failure_from_reply(ticket.failure());
    return store_session(context, ticket.value());
  }));
}

SigninResult<bool> adopt_ticket(const std::filesystem::path& folder, std::string_view ticket,
                                const ClientSettings& service) {
  SigninContext context = make_signin_context(folder, service);
  if (is_only_white_space(ticket)) return logged("adopt", SigninFailure::other("bad-ticket"));
  return logged("adopt", with_device_lock(context, [&]() -> SigninResult<bool> {
    return store_session(context, ticket);
  }));
}

}  // namespace varni::signin
