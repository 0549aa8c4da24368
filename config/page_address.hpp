#pragma once
// The parts of a page's address that a URL pattern compares, split and normalised the way a
// browser's URL parser does it, so that a pattern cannot be fooled by a spelling that the browser
// reads as another host ("https://evil.example\@www.varni.io/" has the host evil.example).
#include <optional>
#include <string>
#include <string_view>

namespace varni::config {

struct AddressParts {
  std::string protocol;  // lower case, without ":"
  std::string username, password;
  std::string hostname;  // lower case for the special schemes
  std::string port;      // empty when absent or the scheme's default
  std::string pathname;
  std::string search;    // without "?"
  std::string hash;      // without "#"
};

// None for text that is not an absolute address. Hosts that need international-name mapping
// and "file:" addresses are refused rather than guessed at: a refused address matches nothing.
std::optional<AddressParts> split_address(std::string_view text);

}  // namespace varni::config
