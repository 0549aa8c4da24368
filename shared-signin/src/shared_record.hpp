#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <shell/result.hpp>

#include "keyring_entry.hpp"

namespace varni::signin {

// The one sign-in shared by the platform's desktop apps on this machine. Its JSON text is the
// whole secret of the keyring entry; other apps read and write the same text.
struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;

  bool operator==(const SharedRecord&) const = default;
};

bool user_id_is_valid(std::string_view user_id);
bool refresh_token_is_valid(std::string_view refresh_token);

// True when some byte lies outside A-Z a-z 0-9 + - . / = _ ~ .
bool token_has_bad_char(std::string_view text);

// None, silently, when either text breaks the record's rules; stamped with now_millis otherwise.
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);

// Compact, members in the order v, user_id, refresh_token, updated_at. Empty if it cannot be written.
std::string shared_record_to_json(const SharedRecord& record);

// A stored text to a record: none for anything damaged, foreign or of another version.
std::optional<SharedRecord> shared_record_from_json(std::string_view text);

// Value none: no record (no entry, or one that is not a valid record). Failure: the keyring
// could not be used or did not answer in time (kKeyringLimit, or `end_by` when sooner), with its
// error text.
shell::Result<std::optional<SharedRecord>> read_shared_record_json(const KeyringEntryNames& names,
                                                                   Deadline end_by = kNoDeadline);

}  // namespace varni::signin
