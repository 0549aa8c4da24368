#include "signin/signout.hpp"

#include <string>

#include "json_text.hpp"
#include "shared_record.hpp"
#include "signed_out_marker.hpp"
#include "signin/locked_operation.hpp"
#include "signin_log.hpp"
#include "signin_reply.hpp"

namespace varni::signin {
namespace {

// Best effort: the local sign-out goes on whatever the service says or whether it is reachable.
void offer_revocation(SigninHttpClient& client, const std::string& refresh_token) {
  const std::string body = "{\"everywhere\":true,\"refreshToken\":" + json_text_value(refresh_token) + "}";
  auto reply = client.post_json("/api/auth/logout", body);
  if (reply) discard_reply(std::move(reply).value());
}

}  // namespace

SigninResult<bool> signout_everywhere(SigninContext& context, const MarkerWritten& marker_written) {
  return with_device_lock(context, [&]() -> SigninResult<bool> {
    auto stored = read_shared_record_json(context.names, context.deadline);
    if (!stored) return SigninFailure::no_vault();
    const bool removed = stored.value().has_value();
    if (removed) offer_revocation(context.client, stored.value()->refresh_token);
    // A stored text that is no valid record goes too: it would only stand in the next writer's way.
    if (!keyring_delete(context.names, context.deadline)) return SigninFailure::no_vault();
    // Written even when there was no record, so that every running app signs out; a marker that
    // cannot be written leaves this app signed out all the same.
    auto stamp = write_signed_out_marker(context.folder);
    if (stamp && marker_written) marker_written(*stamp);
    return removed;
  });
}

SigninResult<bool> forget_shared_signin(const std::filesystem::path& folder, const ClientSettings& service,
                                        const MarkerWritten& marker_written) {
  SigninContext context = make_signin_context(folder, service);
  SigninResult<bool> result = signout_everywhere(context, marker_written);
  if (!result) signin_log(std::string("forget: ") + std::string(result.failure().word()));
  else signin_log(result.value() ? "forget: record removed" : "forget: no record");
  return result;
}

}  // namespace varni::signin
