/*
 * Builds, writes and reads the shared sign-in record under one set of text rules. A new record is
 * checked before it is made, and a stored text is parsed and then held to the same rules, so a
 * record from either path has a valid user id and refresh token. Writing does not repeat those
 * checks; it needs only that both texts can be expressed as JSON. The keyring read ends in the
 * same parsing and keeps a keyring that fails apart from one that holds no usable record.
 */
#include "shared_record.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "stored_record_parser.hpp"
#include "wall_clock.hpp"

namespace varni::signin {
namespace {

constexpr std::size_t kMaxUserId = 64;
constexpr std::size_t kMinToken = 16;
constexpr std::size_t kMaxToken = 4096;

// Compares plain ranges, so the answer cannot change with the locale as that of std::isalnum can.
bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_user_id_char(unsigned char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }

bool is_token_char(unsigned char c) {
  constexpr std::string_view kMarks = "+-./=_~";
  return is_ascii_alnum(c) || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool user_id_is_valid(std::string_view user_id) {
  return !user_id.empty() && user_id.size() <= kMaxUserId &&
         std::all_of(user_id.begin(), user_id.end(),
                     [](char c) { return is_user_id_char(static_cast<unsigned char>(c)); });
}

// False for an empty text, so the length limits have to be tested separately, as
// refresh_token_is_valid does.
bool token_has_bad_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return !is_token_char(static_cast<unsigned char>(c)); });
}

bool refresh_token_is_valid(std::string_view refresh_token) {
  return refresh_token.size() >= kMinToken && refresh_token.size() <= kMaxToken &&
         !token_has_bad_char(refresh_token);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!user_id_is_valid(user_id) || !refresh_token_is_valid(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_millis()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  const auto user_id = strict_json_text_value(record.user_id);
  const auto token = strict_json_text_value(record.refresh_token);
  // The empty string can stand for failure because a written record has at least its braces.
  if (!user_id || !token) return {};
  std::string out;
  out.reserve(128);
  out += "{\"v\":";
  out += std::to_string(record.v);
  out += ",\"user_id\":";
  out += *user_id;
  out += ",\"refresh_token\":";
  out += *token;
  out += ",\"updated_at\":";
  out += std::to_string(record.updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> shared_record_from_json(std::string_view text) {
  auto record = parse_stored_record(text);
  // The parser takes any version from 0 to 255, so a record with v 2 parses and is turned away
  // here.
  if (!record || record->v != 1) return std::nullopt;
  if (!user_id_is_valid(record->user_id) || !refresh_token_is_valid(record->refresh_token))
    return std::nullopt;
  return record;
}

shell::Result<std::optional<SharedRecord>> read_shared_record_json(const KeyringEntryNames& names, Deadline end_by) {
  auto entry = open_keyring_entry(names);
  if (!entry) return shell::fail(entry.error());
  auto secret = keyring_read(*entry, end_by);
  if (!secret) return shell::fail(secret.error());
  // An absent entry is a success that holds none, the same result that a damaged text gives below.
  if (!secret.value()) return std::optional<SharedRecord>();
  return shared_record_from_json(*secret.value());
}

}  // namespace varni::signin
