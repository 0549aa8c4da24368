// The update commands' two readings of page text. Input: "n" and a "filename", or "c" and the
// "data" of a chunk (any other first byte: a chunk too).
// - The installer name is what the plain reading of the rules gives, and a bare file name.
// - The chunk decoder gives what the plain reading gives, error for error; and every byte
//   string, base64-encoded (with and without padding, with white space), decodes back to itself.
#include <glib.h>

#include <string>
#include <vector>

#include "check.hpp"
#include "main/base64.hpp"
#include "main/update.hpp"

namespace {

using varni::fuzz::shown;

bool name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// None with the error text.
std::pair<std::optional<std::string>, std::string> reference_name(std::string_view filename) {
  std::string piece;
  for (char c : filename) {
    if (c == '/' || c == '\\') piece.clear();
    else piece += c;
  }
  std::string kept;
  for (char c : piece)
    if (name_character(c)) kept += c;
  while (!kept.empty() && kept.front() == '.') kept.erase(kept.begin());
  while (!kept.empty() && kept.back() == '.') kept.pop_back();
  if (kept.empty() || kept.size() > 128) return {std::nullopt, "bad installer name"};
  std::string l = lower(kept);
  for (const char* ending : {".exe", ".msi", ".appimage", ".deb"})
    if (l.size() >= std::string_view(ending).size() && l.ends_with(ending)) return {kept, ""};
  return {std::nullopt, "unsupported installer kind"};
}

void check_name(std::string_view filename) {
  auto got = varni::update::installer_name(filename);
  auto [expected, error] = reference_name(filename);
  FUZZ_CHECK(got.ok() == expected.has_value(), "filename " + shown(filename));
  if (!got) {
    FUZZ_CHECK(got.error() == error, "filename " + shown(filename) + " error " + got.error());
    return;
  }
  FUZZ_CHECK(*got == *expected, "filename " + shown(filename) + " gave " + shown(*got));
  FUZZ_CHECK(*got != "." && *got != ".." && got->find('/') == std::string::npos &&
                 varni::update::kind_of(*got).has_value(),
             shown(*got));
}

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Sextets first, then every four make three bytes and a tail of two or three makes one or two.
std::optional<std::string> reference_decode(std::string_view data) {
  std::vector<int> sextets;
  for (unsigned char c : data) {
    if (c == '=') break;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    int v = sextet(c);
    if (v < 0) return std::nullopt;
    sextets.push_back(v);
  }
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= sextets.size(); i += 4) {
    std::uint32_t n = sextets[i] << 18 | sextets[i + 1] << 12 | sextets[i + 2] << 6 | sextets[i + 3];
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8 & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }
  std::size_t rest = sextets.size() - i;
  if (rest >= 2) out += static_cast<char>(sextets[i] << 2 | sextets[i + 1] >> 4);
  if (rest == 3) out += static_cast<char>((sextets[i + 1] & 0xF) << 4 | sextets[i + 2] >> 2);
  return out;
}

std::optional<std::string> decoded(std::string_view data) {
  auto r = varni::base64::decode_chunk(data);
  if (!r) {
    FUZZ_CHECK(r.error() == "bad base64", shown(data) + " error " + r.error());
    return std::nullopt;
  }
  return std::string(r->begin(), r->end());
}

void check_chunk(std::string_view data) {
  auto got = decoded(data);
  auto expected = reference_decode(data);
  FUZZ_CHECK(got == expected, "data " + shown(data) + " gave " + (got ? shown(*got) : "error"));

  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string padded(encoded);
  g_free(encoded);
  std::string bare = padded.substr(0, padded.find('='));
  std::string spaced;
  for (std::size_t i = 0; i < bare.size(); ++i) spaced += (i % 7 == 3 ? " \n" : "") + std::string(1, bare[i]);
  for (const std::string& text : {padded, bare, spaced + "\r\n", padded + "=trailing-!"})
    FUZZ_CHECK(decoded(text) == std::string(data), "bytes " + shown(data) + " as " + shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = varni::fuzz::as_text(data, size);
  if (!input.empty() && input[0] == 'n') check_name(input.substr(1));
  else check_chunk(input.empty() || input[0] != 'c' ? input : input.substr(1));
  return 0;
}
