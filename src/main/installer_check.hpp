#pragma once
// The authenticity check of a downloaded installer. The publisher appends a trailer to every
// installer it ships: a 64-byte Ed25519 signature, then the 16 ASCII bytes of `marker`. The
// signature is over `context` followed by the SHA-512 digest of everything before the trailer,
// so a file is hashed in pieces instead of being held in memory, and a signature made for
// anything else never passes here. With OpenSSL:
//   { printf 'varni-installer-v1'; openssl dgst -sha512 -binary FILE; } > msg
//   openssl pkeyutl -sign -rawin -inkey KEY.pem -in msg -out sig
//   cat FILE sig > SIGNED; printf 'varni/ed25519/v1' >> SIGNED
// The trailer is taken off before the installer runs, because a package tool reads trailing
// bytes as a broken archive member.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace varni::installer_check {

inline constexpr std::string_view context = "varni-installer-v1";
inline constexpr std::string_view marker = "varni/ed25519/v1";
inline constexpr std::size_t signature_size = 64;
inline constexpr std::size_t trailer_size = signature_size + marker.size();

using PublicKey = std::array<std::uint8_t, 32>;

// The publisher key as the build gives it: 64 hexadecimal digits.
shell::Result<PublicKey> parse_key(std::string_view hex);

struct Verified {
  std::uint64_t payload_size = 0;          // the installer without its trailer
  std::vector<std::uint8_t> trailer;       // kept to put back if the installer cannot start
};

// Checks the file's trailer against the publisher key. Errors begin "installer check failed: ".
shell::Result<Verified> verify(const std::filesystem::path& file, std::string_view public_key_hex);

// Takes the trailer off a verified file, and puts it back.
shell::Status strip(const std::filesystem::path& file, const Verified& verified);
shell::Status restore(const std::filesystem::path& file, const Verified& verified);

}  // namespace varni::installer_check
