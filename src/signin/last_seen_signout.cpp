#include "signin/last_seen_signout.hpp"

namespace varni::signin {

std::atomic<std::int64_t>& last_seen_signout() {
  static std::atomic<std::int64_t> stamp{0};
  return stamp;
}

}  // namespace varni::signin
