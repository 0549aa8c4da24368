/*
 * Prints the reason by its length, as a string_view need not end in a zero byte, then aborts.
 */
#include "config/startup_failure.hpp"

#include <cstdio>
#include <cstdlib>

namespace varni::config {

void fail_to_start(std::string_view reason) {
  std::fprintf(stderr, "varni: cannot build the application context: %.*s\n",
               static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace varni::config
