#pragma once
// The default window icon: icons/32x32.png, decoded when the program is built.
#include <array>
#include <cstdint>

namespace varni::config {

inline constexpr int default_icon_width = 32;
inline constexpr int default_icon_height = 32;
// 8-bit RGBA, rows top to bottom.
extern const std::array<std::uint8_t, default_icon_width * default_icon_height * 4> default_icon_rgba;

}  // namespace varni::config
