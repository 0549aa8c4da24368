#pragma once
#include <optional>
#include <string_view>

#include "shared_record.hpp"

namespace varni::signin {

// The stored text's JSON, read as strictly as the other apps read it: an object (any member
// order, unknown members dropped, no key twice, "updated_at" may be missing) or an array of the
// three or four values in field order; integers only; nothing but white space after the value;
// at most 128 levels of nesting. The record's own rules are not checked here.
std::optional<SharedRecord> parse_stored_record(std::string_view text);

}  // namespace varni::signin
