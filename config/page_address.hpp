#pragma once
// The parts of a page's address that a URL pattern compares, as the program's URL module reads
// them, so that a pattern cannot be fooled by a spelling that the browser reads as another host
// ("https://evil.example\@www.varni.io/" has the host evil.example).
#include <optional>
#include <string>
#include <string_view>

namespace varni::config {

struct AddressParts {
  std::string protocol;  // lower case, without ":"
  std::string username, password;
  std::string hostname;  // lower case; IPv6 in brackets
  std::string port;      // empty when absent or the scheme's default
  std::string pathname;
  std::string search;    // without "?"
  std::string hash;      // without "#"
};

// None for text that the URL module refuses (not an absolute address, or one whose host two
// parsers could read differently) and for schemes other than http, https, ws, wss and ftp: a
// refused address matches nothing.
std::optional<AddressParts> split_address(std::string_view text);

}  // namespace varni::config
