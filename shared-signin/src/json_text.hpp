#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varni::signin {

// `text` as a JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD.
std::string json_text_value(std::string_view text);

// The same, but none for text that is not UTF-8.
std::optional<std::string> strict_json_text_value(std::string_view text);

}  // namespace varni::signin
