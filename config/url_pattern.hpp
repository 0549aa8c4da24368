#pragma once
// URL patterns in the URL Pattern standard's constructor-string form, for the part of the syntax
// that the capability uses: fixed text and "*" wildcards in every component. Group syntax
// (":name", "(...)", "{...}", modifiers) is refused when the pattern is compiled.
#include <array>
#include <string>
#include <string_view>

#include "config/glob.hpp"
#include "shell/result.hpp"

namespace varni::config {

enum class UrlPart { protocol, username, password, hostname, port, pathname, search, hash };

class UrlPattern {
 public:
  // Completes what the text leaves out: no port means no port; no user name, password, path,
  // query or fragment, an empty one, or the path "/" means any.
  static shell::Result<UrlPattern> compile(std::string_view text);

  bool matches(std::string_view address) const;
  const std::string& text() const { return text_; }
  // The component's pattern after completion, as the standard's reference would show it.
  const std::string& part(UrlPart p) const { return parts_[static_cast<int>(p)].text(); }

 private:
  UrlPattern(std::string text, std::array<Glob, 8> parts)
      : text_(std::move(text)), parts_(std::move(parts)) {}
  std::string text_;
  std::array<Glob, 8> parts_;
};

}  // namespace varni::config
