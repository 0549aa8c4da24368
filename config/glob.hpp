#pragma once
// Globs over whole texts: "*" matches any run of characters, including none; every other
// character matches only itself, upper and lower case apart.
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace varni::config {

class Glob {
 public:
  // Fails on text that is not valid UTF-8, so that matching bytes is matching code points.
  static shell::Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  Glob() = default;
  std::string text_;
  std::vector<std::string> pieces_;  // the literal runs between the stars
  bool leading_star_ = false, trailing_star_ = false;
};

bool valid_utf8(std::string_view text);

}  // namespace varni::config
