#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// Who is calling, as the shell knows it; nothing here comes from what the page sends.
struct CallOrigin {
  std::string command;
  std::string window_label;
  std::string webview_label;
  bool local_page = false;  // a page of the shell's own scheme
  std::string url;          // the top frame's current address, or a sub-frame's own address
};

// The entries of the access table that let a call through (indices; no scope in this program).
using Access = std::vector<std::size_t>;

class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  // The entries that apply, or none: the call is then refused as not allowed.
  virtual std::optional<Access> check(const CallOrigin& origin) const = 0;
};

}  // namespace shell
