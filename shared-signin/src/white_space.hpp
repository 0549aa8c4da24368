#pragma once
#include <string_view>

namespace varni::signin {

// Unicode White_Space, on UTF-8 text. Bytes that do not form a white-space character are kept.
std::string_view trim_white_space(std::string_view text);
bool is_only_white_space(std::string_view text);  // true for the empty text too

}  // namespace varni::signin
