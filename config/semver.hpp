#pragma once
// Semantic Versioning 2.0.0 version numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace varni::config {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;     // dot-separated identifiers after "-"
  std::vector<std::string> build_metadata;  // dot-separated identifiers after "+"

  std::string text() const;
  bool operator==(const SemVer&) const = default;
};

// Three numbers without leading zeros, then an optional "-pre.release" and "+build.metadata".
shell::Result<SemVer> parse_semver(std::string_view text);

}  // namespace varni::config
