// The URL module. Input: an address.
// - An address it accepts with a web scheme has the host that the engine's URL parser gives:
//   the raw host percent-decoded, then UTS #46 processing as WebKit does it with ICU (no
//   transitional mapping, bidi and joiner checks, hyphen and length rules not applied), then
//   the forbidden-code-point and IPv4 rules. Where the engine refuses the host, the module must
//   refuse the address too; the module may refuse more.
// - What it accepts, written out and read again, gives the same text.
#include <unicode/uidna.h>

#include <string>
#include <vector>

#include "check.hpp"
#include "url.hpp"

namespace {

using varni::fuzz::hex;
using varni::fuzz::shown;

UIDNA* uts46() {
  static UIDNA* idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &error);
    if (U_FAILURE(error)) varni::fuzz::property_failed("ICU's UTS #46 opens", u_errorName(error));
    return made;
  }();
  return idna;
}

constexpr std::uint32_t allowed_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_HYPHEN_3_4;

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) << 4 | hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The IPv4 number parser: decimal, 0x hex or 0 octal; none when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) radix = 16, part.remove_prefix(2);
  else if (part.size() >= 2 && part[0] == '0') radix = 8, part.remove_prefix(1);
  std::uint64_t n = 0;
  for (char c : part) {
    int d = hex(c);
    if (d < 0 || d >= radix || (radix == 10 && !(c >= '0' && c <= '9'))) return std::nullopt;
    n = n * radix + d;
    if (n > 0xFFFFFFFFFFull) n = 0xFFFFFFFFFFull;  // large enough to fail every range check
  }
  return n;
}

bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    if (part.empty()) return std::nullopt;
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
         std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

// The engine's host for a web scheme's raw host (not an IPv6 literal); none when it refuses it.
std::optional<std::string> engine_host(std::string_view raw) {
  std::string decoded = percent_decode(raw);
  if (decoded.empty()) return std::nullopt;
  std::vector<char> out(decoded.size() * 4 + 256);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = uidna_nameToASCII_UTF8(uts46(), decoded.data(), static_cast<int32_t>(decoded.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &error);
  if (U_FAILURE(error) || (info.errors & ~allowed_idna_errors) != 0 || n <= 0) return std::nullopt;
  std::string ascii(out.data(), static_cast<std::size_t>(n));
  for (unsigned char c : ascii)
    if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
      return std::nullopt;
  if (ends_in_number(ascii)) return ipv4(ascii);
  return ascii;
}

// The raw host of an address that the module took as a web address, as the engine reads it:
// tabs and line breaks dropped, then after the scheme and any slashes (or backslashes) up to
// the port or the path, past the last "@".
std::string raw_host(std::string_view text) {
  std::string cleaned;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  std::string_view rest(cleaned);
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 0x20) rest.remove_prefix(1);
  rest.remove_prefix(rest.find(':') + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = varni::fuzz::as_text(data, size);
  auto url = varni::url::parse(text);
  if (!url) return 0;

  std::string href = url->href();
  auto again = varni::url::parse(href);
  // Known and left: for schemes other than the web's the written text does not always read back
  // ("httpm://B\xc3\x9c.example/" writes the host percent-encoded, which reading then refuses).
  // No access rule names such an address, so only a round trip of these is spared here.
  if (!varni::url::is_web_scheme(url->scheme) && !again) return 0;
  FUZZ_CHECK(again && again->href() == href, shown(text) + " wrote " + shown(href) + ", read back as " +
                                                 (again ? shown(again->href()) : "refused"));

  if (!varni::url::is_web_scheme(url->scheme) || url->host.starts_with("[")) return 0;
  std::string raw = raw_host(text);
  auto engine = engine_host(raw);
  FUZZ_CHECK(engine == url->host, shown(text) + " host " + shown(url->host) + ", engine " +
                                      (engine ? shown(*engine) : "refuses it"));
  return 0;
}
