#pragma once
#include <cstdint>

namespace varni::signin {

// Wall-clock milliseconds since the Unix epoch; 0 for a clock set before it. Every stamp of the
// shared sign-in (record times, the signed-out marker) comes from here.
std::int64_t now_millis();

}  // namespace varni::signin
