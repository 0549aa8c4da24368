// The installer check. Input: a downloaded file.
// - verify accepts the file exactly when a plain reading of the trailer does: longer than the
//   trailer, the marker at the end, and an Ed25519 signature by the publisher key over the
//   context and the SHA-512 digest of everything before the trailer.
// - A file of at least one byte with a real trailer appended verifies, and what the check hands
//   on is exactly that file; with any one bit changed, or under another key, it does not verify.
// The publisher key here is a fixed test key, so that seeds can carry real signatures.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "check.hpp"
#include "main/installer_check.hpp"

namespace {

using varni::fuzz::shown;
namespace check = varni::installer_check;

constexpr std::array<unsigned char, 32> test_private_key = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
constexpr std::string_view other_key_hex = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";

struct Keys {
  EVP_PKEY* key = nullptr;
  std::string public_hex;
};

const Keys& keys() {
  static Keys k = [] {
    Keys made;
    made.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, test_private_key.data(), test_private_key.size());
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(made.key, raw, &size);
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : raw) made.public_hex += {digits[b >> 4], digits[b & 15]};
    return made;
  }();
  return k;
}

std::string message_for(std::string_view payload) {
  unsigned char digest[64];
  unsigned int size = 0;
  EVP_Digest(payload.data(), payload.size(), digest, &size, EVP_sha512(), nullptr);
  return std::string(check::context) + std::string(reinterpret_cast<char*>(digest), size);
}

std::string signed_file(std::string_view payload) {
  std::string message = message_for(payload);
  unsigned char signature[64];
  std::size_t size = sizeof signature;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, keys().key);
  EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return std::string(payload) + std::string(reinterpret_cast<char*>(signature), size) + std::string(check::marker);
}

bool reference_accepts(std::string_view file) {
  if (file.size() <= check::trailer_size || !file.ends_with(check::marker)) return false;
  std::string_view payload = file.substr(0, file.size() - check::trailer_size);
  std::string_view signature = file.substr(payload.size(), check::signature_size);
  std::string message = message_for(payload);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, keys().key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// One file in memory, checked through its descriptor as the update commands check theirs.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("installer", MFD_CLOEXEC)) {}
  void write(std::string_view bytes) {
    FUZZ_CHECK(ftruncate(fd_, 0) == 0 && pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
               "memfd write");
  }
  std::string read() const {
    std::string out(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    FUZZ_CHECK(pread(fd_, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()), "memfd read");
    return out;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

MemoryFile& file() {
  static MemoryFile f;
  return f;
}

}  // namespace

// The check of the file as it now holds `bytes`; what it handed on goes to `passed`.
shell::Result<std::uint64_t> verify_bytes(std::string_view bytes, std::string_view key, std::string& passed) {
  file().write(bytes);
  passed.clear();
  return check::verify(file().fd(), bytes.size(), key, [&](const std::uint8_t* p, std::size_t n) {
    passed.append(reinterpret_cast<const char*>(p), n);
  });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = varni::fuzz::as_text(data, size);
  const std::string& key = keys().public_hex;
  std::string passed;

  auto verified = verify_bytes(input, key, passed);
  FUZZ_CHECK(verified.ok() == reference_accepts(input), shown(input));
  if (!verified) FUZZ_CHECK(verified.error().starts_with("installer check failed: "), verified.error());
  else FUZZ_CHECK(*verified == input.size() - check::trailer_size && passed == input.substr(0, *verified), shown(input));

  // An installer of no bytes is nothing to install, signed or not.
  if (input.empty()) return 0;
  std::string signed_bytes = signed_file(input);
  verified = verify_bytes(signed_bytes, key, passed);
  FUZZ_CHECK(verified && *verified == input.size() && passed == input,
             "signed " + shown(input) + (verified ? "" : ": " + verified.error()));
  FUZZ_CHECK(!verify_bytes(signed_bytes, other_key_hex, passed), "another key accepted " + shown(input));

  // One bit changed, at a place the input picks.
  std::size_t at = 0;
  for (unsigned char c : input) at = at * 31 + c;
  at %= signed_bytes.size() * 8;
  signed_bytes[at / 8] = static_cast<char>(signed_bytes[at / 8] ^ (1 << (at % 8)));
  FUZZ_CHECK(!verify_bytes(signed_bytes, key, passed), "bit " + std::to_string(at) + " changed in " + shown(input));
  return 0;
}
