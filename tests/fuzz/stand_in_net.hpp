#pragma once
// What the stand-in transport answers, and what it was asked.
#include <optional>
#include <string>
#include <vector>

#include "net.hpp"

namespace varni::signin::stand_in {

struct Reply {
  long status = 200;
  std::optional<std::string> body;  // none: the body does not arrive in time
};

struct Request {
  std::string path, body;
  std::optional<std::string> bearer;
};

struct State {
  std::optional<Reply> reply;  // none: the request cannot be sent
  std::vector<Request> requests;
};

inline State& state() {
  static State s;
  return s;
}

}  // namespace varni::signin::stand_in
