#pragma once
// Absolute http(s)-style addresses, parsed and written back as the web engine's URL parser would.
#include <optional>
#include <string>
#include <string_view>

namespace varni::url {

struct Url {
  std::string scheme;    // lower case
  std::string userinfo;  // percent-encoded as a browser writes it, without "@"; empty when none
  std::string host;      // lower case; names mapped as the engine maps them (UTS #46); IPv6 in brackets
  std::optional<int> port;  // none when absent or the scheme's default
  std::string path;      // "/" when empty, for http and https
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  // No "//" authority at all, as in "about:blank" or "data:..." (never for http and https).
  bool opaque = false;

  // The normalised text form.
  std::string href() const;
};

// None for text that is not an absolute address, or whose host an RFC 3986 parser and a browser
// could read differently, or whose host the engine refuses. Only the scheme and the authority are
// held to that: the path, query and fragment may hold anything (a stray "%", a backslash), since
// they cannot move the host. http and https (and the browser's other special schemes ws, wss and
// ftp) get the browser's normalisation; other schemes keep their path, query and fragment as
// written.
std::optional<Url> parse(std::string_view text);

// Whether addresses of this (lower-case) scheme get the browser's reading above; other schemes'
// parts are handed on as an RFC 3986 parser reads them.
bool is_web_scheme(std::string_view scheme);

}  // namespace varni::url
