#include "main/installer_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

namespace varni::installer_check {
namespace {

constexpr std::string_view failed = "installer check failed: ";

shell::Failure check_failure(std::string_view why) { return shell::fail(std::string(failed) + std::string(why)); }
std::string system_text(int error) { return std::system_category().message(error); }

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly `size` bytes at `offset`; the error number, or 0.
int read_at(int fd, std::uint8_t* into, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, into, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file shrank under us
    into += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

}  // namespace

shell::Result<PublicKey> parse_key(std::string_view hex) {
  if (hex.empty()) return check_failure("no publisher key in this build");
  PublicKey key{};
  if (hex.size() != key.size() * 2) return check_failure("bad publisher key");
  for (std::size_t i = 0; i < key.size(); ++i) {
    int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return check_failure("bad publisher key");
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return key;
}

shell::Result<std::uint64_t> verify(int fd, std::uint64_t size, std::string_view public_key_hex, const Sink& sink) {
  auto key = parse_key(public_key_hex);
  if (!key) return shell::fail(key.error());
  if (size <= trailer_size) return check_failure("not signed");

  const std::uint64_t payload_size = size - trailer_size;
  std::array<std::uint8_t, trailer_size> trailer{};
  if (int e = read_at(fd, trailer.data(), trailer_size, static_cast<off_t>(payload_size)))
    return check_failure(system_text(e));
  if (std::string_view(reinterpret_cast<const char*>(trailer.data()) + signature_size, marker.size()) != marker)
    return check_failure("not signed");

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha512(), nullptr) != 1) return check_failure("no digest available");
  std::vector<std::uint8_t> buffer(1 << 18);
  for (std::uint64_t at = 0; at < payload_size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), payload_size - at));
    if (int e = read_at(fd, buffer.data(), n, static_cast<off_t>(at))) return check_failure(system_text(e));
    EVP_DigestUpdate(md.get(), buffer.data(), n);
    if (sink) sink(buffer.data(), n);
    at += n;
  }
  std::vector<std::uint8_t> message(context.begin(), context.end());
  std::size_t prefix = message.size();
  message.resize(prefix + EVP_MAX_MD_SIZE);
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(md.get(), message.data() + prefix, &digest_size) != 1) return check_failure("no digest available");
  message.resize(prefix + digest_size);

  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> vc(EVP_MD_CTX_new());
  if (!pkey || !vc) return check_failure("bad publisher key");
  if (EVP_DigestVerifyInit(vc.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestVerify(vc.get(), trailer.data(), signature_size, message.data(), message.size()) != 1)
    return check_failure("bad signature");
  return payload_size;
}

}  // namespace varni::installer_check
