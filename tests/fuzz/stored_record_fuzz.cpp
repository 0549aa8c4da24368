// The shared record's stored text. Input: the keyring secret's text.
// - parse_stored_record gives what a plain reading of the rules gives over the JSON reader's
//   tree: the top value an object (unique keys, any order, others dropped) or an array of three
//   or four values; integers only; at most 128 levels; nothing but white space around it.
// - shared_record_from_json adds the record's own rules, and a record it gives writes back to
//   the one compact text and reads back to itself.
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "shared_record.hpp"
#include "stored_record_parser.hpp"

namespace {

using json = nlohmann::json;
using varni::fuzz::shown;
using varni::signin::SharedRecord;

std::optional<std::uint8_t> version_of(const json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255)
    return static_cast<std::uint8_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> stamp_of(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<SharedRecord> reference_parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // white space only before the value
  if (text.find('\0') != std::string_view::npos) return std::nullopt;  // JSON text holds no NUL byte
  bool duplicate = false;
  int deepest = 0;
  std::set<std::string> keys;
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
      deepest = std::max(deepest, depth + 1);
    if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate || deepest > 128) return std::nullopt;

  const json *v = nullptr, *user = nullptr, *token = nullptr, *stamp = nullptr;
  if (value.is_object()) {
    if (!value.contains("v") || !value.contains("user_id") || !value.contains("refresh_token")) return std::nullopt;
    v = &value["v"], user = &value["user_id"], token = &value["refresh_token"];
    if (value.contains("updated_at")) stamp = &value["updated_at"];
  } else if (value.is_array()) {
    if (value.size() < 3 || value.size() > 4) return std::nullopt;
    v = &value[0], user = &value[1], token = &value[2];
    if (value.size() == 4) stamp = &value[3];
  } else {
    return std::nullopt;
  }
  SharedRecord record{0, {}, {}, 0};
  auto version = version_of(*v);
  if (!version || !user->is_string() || !token->is_string()) return std::nullopt;
  record.v = *version;
  record.user_id = user->get<std::string>();
  record.refresh_token = token->get<std::string>();
  if (stamp) {
    auto at = stamp_of(*stamp);
    if (!at) return std::nullopt;
    record.updated_at = *at;
  }
  return record;
}

bool only(std::string_view s, std::string_view extra, std::size_t least, std::size_t most) {
  if (s.size() < least || s.size() > most) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          extra.find(c) != std::string_view::npos))
      return false;
  return true;
}

bool follows_rules(const SharedRecord& r) {
  return r.v == 1 && only(r.user_id, "_-", 1, 64) && only(r.refresh_token, "+-./=_~", 16, 4096);
}

std::string shown_record(const std::optional<SharedRecord>& r) {
  if (!r) return "none";
  return "v " + std::to_string(r->v) + " user " + shown(r->user_id) + " token " + shown(r->refresh_token) +
         " at " + std::to_string(r->updated_at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = varni::fuzz::as_text(data, size);
  auto parsed = varni::signin::parse_stored_record(text);
  auto expected = reference_parse(text);
  FUZZ_CHECK(parsed == expected, shown(text) + " gave " + shown_record(parsed) + ", expected " + shown_record(expected));

  auto record = varni::signin::shared_record_from_json(text);
  FUZZ_CHECK(record == (expected && follows_rules(*expected) ? expected : std::nullopt), shown(text));
  if (!record) return 0;
  std::string written = varni::signin::shared_record_to_json(*record);
  FUZZ_CHECK(written == "{\"v\":1,\"user_id\":\"" + record->user_id + "\",\"refresh_token\":\"" +
                            record->refresh_token + "\",\"updated_at\":" + std::to_string(record->updated_at) + "}",
             shown(written));
  FUZZ_CHECK(varni::signin::shared_record_from_json(written) == record, shown(written));
  return 0;
}
