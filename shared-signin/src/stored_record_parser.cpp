#include "stored_record_parser.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace varni::signin {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxDepth = 128;

enum class Field { v, user_id, refresh_token, updated_at, other };

constexpr std::array<std::pair<std::string_view, Field>, 4> kFieldKeys = {{
    {"v", Field::v},
    {"user_id", Field::user_id},
    {"refresh_token", Field::refresh_token},
    {"updated_at", Field::updated_at},
}};

Field field_of_key(std::string_view key) {
  for (const auto& [name, field] : kFieldKeys)
    if (name == key) return field;
  return Field::other;
}

// Field order of the array form.
constexpr std::array<Field, 4> kArrayFields = {Field::v, Field::user_id, Field::refresh_token,
                                               Field::updated_at};

// Every callback returns false to stop the parse at the first thing the record cannot hold.
class RecordSax {
 public:
  bool null() { return other_scalar(); }
  bool boolean(bool) { return other_scalar(); }
  bool number_integer(json::number_integer_t n) { return integer(n < 0, static_cast<std::uint64_t>(n), n); }
  bool number_unsigned(json::number_unsigned_t n) { return integer(false, n, 0); }
  bool number_float(json::number_float_t, const std::string&) { return other_scalar(); }
  bool binary(json::binary_t&) { return false; }

  bool string(json::string_t& s) {
    if (!begin_value()) return false;
    Field f = current_field();
    if (f == Field::other) return true;
    if (f != Field::user_id && f != Field::refresh_token) return false;
    (f == Field::user_id ? record_.user_id : record_.refresh_token) = std::move(s);
    return true;
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    if (depth_ != 1) return true;
    if (!keys_seen_.insert(k).second) return false;
    key_field_ = field_of_key(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool complete() const { return complete_; }
  SharedRecord take() { return std::move(record_); }

 private:
  // The field that a value at the top level fills; values deeper down belong to a dropped member.
  Field current_field() const {
    if (depth_ != 1) return Field::other;
    if (top_is_object_) return key_field_;
    return kArrayFields[elements_ - 1];
  }

  // Counts array elements at the top; called once for every value, scalar or container.
  bool begin_value() {
    if (depth_ == 0) return false;  // the top value is neither an object nor an array
    if (depth_ == 1 && !top_is_object_) {
      if (elements_ == kArrayFields.size()) return false;
      ++elements_;
    }
    return true;
  }

  // null, true, false, or a number with a fraction or exponent: only a dropped member may hold one.
  bool other_scalar() {
    if (!begin_value()) return false;
    return current_field() == Field::other;
  }

  bool integer(bool negative, std::uint64_t magnitude, std::int64_t signed_value) {
    if (!begin_value()) return false;
    switch (current_field()) {
      case Field::other:
        return true;
      case Field::v:
        if (negative || magnitude > std::numeric_limits<std::uint8_t>::max()) return false;
        record_.v = static_cast<std::uint8_t>(magnitude);
        has_v_ = true;
        return true;
      case Field::updated_at:
        if (!negative && magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return false;
        record_.updated_at = negative ? signed_value : static_cast<std::int64_t>(magnitude);
        return true;
      default:
        return false;
    }
  }

  bool open(bool object) {
    if (depth_ == 0) {
      top_is_object_ = object;
      depth_ = 1;
      return true;
    }
    if (!begin_value() || current_field() != Field::other) return false;
    return ++depth_ <= kMaxDepth;
  }

  bool close() {
    if (--depth_ > 0) return true;
    complete_ = top_is_object_ ? (has_v_ && keys_seen_.count("user_id") && keys_seen_.count("refresh_token"))
                               : elements_ >= 3;
    return complete_;
  }

  SharedRecord record_{0, {}, {}, 0};
  std::set<std::string, std::less<>> keys_seen_;
  Field key_field_ = Field::other;
  std::size_t depth_ = 0;
  std::size_t elements_ = 0;
  bool top_is_object_ = false;
  bool has_v_ = false;
  bool complete_ = false;
};

}  // namespace

std::optional<SharedRecord> parse_stored_record(std::string_view text) {
  // The JSON reader skips a byte-order mark and stops at a NUL byte, as if the text ended there;
  // a stored record may start with white space only, and other apps read a NUL as no record.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
  RecordSax sax;
  bool ok = false;
  try {
    ok = json::sax_parse(text, &sax, json::input_format_t::json, /*strict=*/true);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!ok || !sax.complete()) return std::nullopt;
  return sax.take();
}

}  // namespace varni::signin
