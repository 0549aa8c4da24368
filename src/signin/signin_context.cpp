#include "signin/signin_context.hpp"

namespace varni::signin {

SigninContext make_signin_context(std::filesystem::path folder, const ClientSettings& service) {
  KeyringEntryNames names = keyring_entry_names();
  return SigninContext{std::move(folder), std::move(names), kLockWait, SigninHttpClient(service)};
}

void start_locked_work(SigninContext& context) {
  context.deadline = std::chrono::steady_clock::now() + kLockedWorkLimit;
  ClientSettings settings = context.client.settings();
  settings.end_by = context.deadline - kKeyringLimit;
  // No request has been made yet, so no connection is lost with the old client.
  context.client = SigninHttpClient(std::move(settings));
}

std::string_view SigninFailure::word() const {
  switch (kind) {
    case Kind::Busy: return "busy";
    case Kind::Refused: return "refused";
    case Kind::NoVault: return "no-vault";
    case Kind::Other: return text;
  }
  return text;
}

SigninFailure failure_from_reply(ReplyFailure failure) {
  struct Row {
    ReplyFailure failure;
    SigninFailure::Kind kind;
    const char* text;
  };
  static constexpr Row kTable[] = {
      {ReplyFailure::refused, SigninFailure::Kind::Refused, ""},
      {ReplyFailure::unreachable, SigninFailure::Kind::Other, "unavailable"},
      {ReplyFailure::bad_reply, SigninFailure::Kind::Other, "bad-reply"},
  };
  for (const Row& row : kTable)
    if (row.failure == failure) return {row.kind, row.text};
  return SigninFailure::other("unavailable");
}

}  // namespace varni::signin
