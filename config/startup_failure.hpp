#pragma once
// Build-time data that does not parse leaves the program unable to decide who may call what; it
// must not start. These end the process with the reason on standard error.
#include <string_view>
#include <utility>

#include "shell/result.hpp"

namespace varni::config {

[[noreturn]] void fail_to_start(std::string_view reason);

template <class T>
T or_fail_to_start(shell::Result<T> r) {
  if (!r) fail_to_start(r.error());
  return std::move(r.value());
}

}  // namespace varni::config
