#include "signin_log.hpp"

#include <cstdio>
#include <string>

namespace varni::signin {

void signin_log(std::string_view message) {
  // Built first and written once, so lines from several threads do not interleave.
  std::string line = "[varni-signin] ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace varni::signin
