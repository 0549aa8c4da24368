/*
 * Builds the sign-in web addresses and cuts an address down to its local part. Both values of the
 * hand-off address go through the percent encoder, so an "&" or "#" inside one cannot start
 * another query member or end the query.
 */
#include "signin_address.hpp"

#include <varni/build_settings.hpp>

#include "white_space.hpp"

namespace varni::signin {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string signin_base_address() { return std::string("https://") + varni::build::web_host; }

std::string session_handoff_address(std::string_view ticket, std::string_view next) {
  return signin_base_address() + "/api/sso/session?ticket=" + percent_encode_component(ticket) +
         "&next=" + percent_encode_component(next);
}

std::string percent_encode_component(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      // The high four bits pick the first digit and the low four the second: a space, 0x20,
      // becomes "%20".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string local_path_of_address(std::string_view address) {
  std::string_view rest = trim_white_space(address);
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos)
    rest.remove_prefix(scheme_end + 3);
  const auto cut = rest.find_first_of("/?#");
  if (cut == std::string_view::npos) return "/";
  std::string path = rest[cut] == '/' ? std::string(rest.substr(cut)) : "/" + std::string(rest.substr(cut));
  // Drops leading slashes until one is left: "//a/b" becomes "/a/b", where a browser would read
  // the former as host "a".
  std::size_t drop = 0;
  while (path.size() - drop > 1 && path.compare(drop, 2, "//") == 0) ++drop;
  return path.substr(drop);
}

}  // namespace varni::signin
