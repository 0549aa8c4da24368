// Remote page patterns. Input: the pattern text, a NUL, a page address.
// - A compiled pattern matches an address exactly when every completed component, read as a
//   glob, matches that component of the address as the URL module reads it.
// - A pattern of the capability's form, "scheme://host" with a fixed host, matches an address
//   when the two name the same scheme, host and port as the URL module writes them, and only
//   then: the standard canonicalises the pattern's host the way it canonicalises the address's.
#include <string>

#include "check.hpp"
#include "config/glob.hpp"
#include "config/page_address.hpp"
#include "config/url_pattern.hpp"
#include "url.hpp"

namespace {

using varni::config::UrlPart;
using varni::fuzz::shown;

bool glob_matches(const std::string& pattern, const std::string& text) {
  auto glob = varni::config::Glob::compile(pattern);
  return glob && glob->matches(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = varni::fuzz::as_text(data, size);
  auto nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view text = input.substr(0, nul);
  std::string address(input.substr(nul + 1));

  auto pattern = varni::config::UrlPattern::compile(text);
  if (!pattern) return 0;
  const bool matched = pattern->matches(address);
  const std::string what = "pattern " + shown(text) + " address " + shown(address);

  auto parts = varni::config::split_address(address);
  bool expected = false;
  if (parts) {
    expected = glob_matches(pattern->part(UrlPart::protocol), parts->protocol) &&
               glob_matches(pattern->part(UrlPart::username), parts->username) &&
               glob_matches(pattern->part(UrlPart::password), parts->password) &&
               glob_matches(pattern->part(UrlPart::hostname), parts->hostname) &&
               glob_matches(pattern->part(UrlPart::port), parts->port) &&
               glob_matches(pattern->part(UrlPart::pathname), parts->pathname) &&
               glob_matches(pattern->part(UrlPart::search), parts->search) &&
               glob_matches(pattern->part(UrlPart::hash), parts->hash);
  }
  FUZZ_CHECK(matched == expected, what);

  auto scheme_end = text.find("://");
  std::string_view host = text.substr(scheme_end + 3);
  if (host.find_first_of("*/?#@:[]") == std::string_view::npos) {
    auto own = varni::url::parse(std::string(text) + "/");
    auto page = varni::url::parse(address);
    if (own && varni::url::is_web_scheme(own->scheme)) {
      // Such a pattern's user name and password are "*": any.
      bool same = page && page->scheme == own->scheme && page->host == own->host && page->port == own->port;
      FUZZ_CHECK(matched == same, what + " own host " + shown(own->host));
    }
  }
  return 0;
}
