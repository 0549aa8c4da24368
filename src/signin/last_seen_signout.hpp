#pragma once
#include <atomic>
#include <cstdint>

namespace varni::signin {

// The newest "signed-out-at" stamp this app has acted on (or set aside at start, or caused itself
// with forget-here). Written by exchange, read by load, from any thread.
std::atomic<std::int64_t>& last_seen_signout();

}  // namespace varni::signin
