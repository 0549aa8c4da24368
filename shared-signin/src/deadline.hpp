#pragma once
#include <algorithm>
#include <chrono>

namespace varni::signin {

// The moment by which a piece of sign-in work must be over, on the monotonic clock.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// The sooner of `limit` from now and `deadline`.
inline Deadline within(std::chrono::steady_clock::duration limit, Deadline deadline) {
  return std::min(std::chrono::steady_clock::now() + limit, deadline);
}

}  // namespace varni::signin
