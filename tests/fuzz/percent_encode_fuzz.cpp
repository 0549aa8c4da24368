// The sign-in service's address helpers. Input: a text (and, after a NUL, a second one).
// - percent_encode_component writes only A-Z a-z 0-9 - . _ ~ and upper-case %XX, and decoding
//   its output gives the text back, byte for byte.
// - The hand-off address carries the ticket and the next path so that decoding its query gives
//   both back.
// - local_path_of_address gives what the plain reading of its steps gives, and always one "/"
//   at the start.
#include <string>

#include "check.hpp"
#include "signin_address.hpp"
#include "url.hpp"
#include "white_space.hpp"

namespace {

using varni::fuzz::shown;
using varni::signin::percent_encode_component;

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int upper_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// None for anything but the encoder's own alphabet.
std::optional<std::string> decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      if (!unreserved(static_cast<unsigned char>(s[i]))) return std::nullopt;
      out += s[i];
      continue;
    }
    int hi = i + 1 < s.size() ? upper_hex(s[i + 1]) : -1, lo = i + 2 < s.size() ? upper_hex(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    unsigned char byte = static_cast<unsigned char>(hi << 4 | lo);
    if (unreserved(byte)) return std::nullopt;  // kept bytes are never encoded
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

void check_encoding(std::string_view text) {
  std::string encoded = percent_encode_component(text);
  FUZZ_CHECK(decode(encoded) == std::string(text), shown(text) + " as " + shown(encoded));
}

std::string reference_local_path(std::string_view address) {
  std::string_view rest = varni::signin::trim_white_space(address);
  if (auto at = rest.find("://"); at != std::string_view::npos) rest = rest.substr(at + 3);
  std::size_t cut = rest.find_first_of("/?#");
  if (cut == std::string_view::npos) return "/";
  std::string out = rest[cut] == '/' ? std::string(rest.substr(cut)) : "/" + std::string(rest.substr(cut));
  while (out.size() > 1 && out.starts_with("//")) out.erase(0, 1);
  return out;
}

void check_handoff(std::string_view ticket, std::string_view next) {
  std::string address = varni::signin::session_handoff_address(ticket, next);
  auto url = varni::url::parse(address);
  FUZZ_CHECK(url && url->scheme == "https" && url->path == "/api/sso/session" && url->query && !url->fragment,
             shown(address));
  std::string_view query = *url->query;
  auto amp = query.find('&');
  FUZZ_CHECK(query.starts_with("ticket=") && amp != std::string_view::npos &&
                 query.substr(amp).starts_with("&next=") && query.find('&', amp + 1) == std::string_view::npos,
             shown(address));
  FUZZ_CHECK(decode(query.substr(7, amp - 7)) == std::string(ticket) && decode(query.substr(amp + 6)) == std::string(next),
             shown(address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = varni::fuzz::as_text(data, size);
  check_encoding(input);

  std::string local = varni::signin::local_path_of_address(input);
  FUZZ_CHECK(local == reference_local_path(input), shown(input) + " gave " + shown(local));
  FUZZ_CHECK(local.starts_with("/") && (local.size() == 1 || local[1] != '/'), shown(local));

  auto nul = input.find('\0');
  check_handoff(input.substr(0, nul), nul == std::string_view::npos ? "" : input.substr(nul + 1));
  return 0;
}
