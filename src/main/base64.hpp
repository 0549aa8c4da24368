#pragma once
// The update chunks' base64 decoder. It is lenient where pages differ (white space, missing
// padding, anything after the first "=") and strict about every other character.
#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace varni::base64 {

// The decoded bytes, or "bad base64" for a character outside the alphabet.
shell::Result<std::vector<std::uint8_t>> decode_chunk(std::string_view data);

}  // namespace varni::base64
