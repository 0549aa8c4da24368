#include "signin/startup_handoff.hpp"

#include <optional>
#include <string_view>

#include "main/start_address.hpp"
#include "shared_record.hpp"
#include "signed_out_marker.hpp"
#include "signin/last_seen_signout.hpp"
#include "signin/locked_operation.hpp"
#include "signin/refresh_request.hpp"
#include "signin_address.hpp"
#include "signin_folder.hpp"
#include "signin_log.hpp"
#include "signin_requests.hpp"

namespace varni::signin {
namespace {

// The hand-off address, or the status word that says why this app signs in on its own.
struct Handoff {
  std::optional<std::string> address;
  std::string_view word;
};

Handoff own_sign_in(std::string_view word) { return {std::nullopt, word}; }

Handoff refused(const SigninContext& context) {
  // The service no longer honours this record, for any app on the machine.
  (void)keyring_delete(context.names, context.deadline);
  return own_sign_in("refused");
}

Handoff hand_off(SigninContext& context, const std::string& start_address) {
  auto stored = read_shared_record_json(context.names, context.deadline);
  if (!stored) return own_sign_in("no-vault");
  if (!stored.value()) return own_sign_in("no-record");
  const SharedRecord& old = *stored.value();

  auto renewed = request_refresh(context.client, old.refresh_token);
  if (!renewed) return renewed.failure() == ReplyFailure::refused ? refused(context) : own_sign_in("offline");

  auto record = new_shared_record(old.user_id, renewed.value().refresh_token);
  if (!record) return own_sign_in("no-vault");
  // Stored before the ticket is asked for, so the machine keeps the newest refresh token even
  // when the ticket step fails.
  if (!keyring_write(context.names, shared_record_to_json(*record), context.deadline)) return own_sign_in("no-vault");

  auto ticket = request_ticket(context.client, renewed.value().access_token);
  if (!ticket) return ticket.failure() == ReplyFailure::refused ? refused(context) : own_sign_in("offline");
  return {session_handoff_address(ticket.value(), local_path_of_address(start_address)), {}};
}

}  // namespace

std::string startup_signin_handoff(const std::string& start_address) {
  return startup_signin_handoff(start_address, product_client_settings());
}

std::string startup_signin_handoff(const std::string& start_address, const ClientSettings& service) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_address;
  }
  SigninContext context = make_signin_context(signin_folder(), service);
  // Sign-outs from before this start are not this app's to act on. The folder is closed to
  // others first, as the lock step would close it: a marker that only becomes readable then
  // would look like a sign-out after this start.
  (void)make_private_folder(context.folder);
  last_seen_signout().exchange(read_signed_out_at(context.folder));

  Handoff handoff = with_device_lock(
      context, [&] { return hand_off(context, start_address); }, [] { return own_sign_in("busy"); });

  if (handoff.address) {
    signin_log("start: shared session \u2192 ticket hand-off");
    return *handoff.address;
  }
  signin_log("start: own sign-in (" + std::string(handoff.word) + ")");
  return start_address;
}

}  // namespace varni::signin
