#pragma once
// The authenticity check of a downloaded installer. The publisher appends a trailer to every
// installer it ships: a 64-byte Ed25519 signature, then the 16 ASCII bytes of `marker`. The
// signature is over `context` followed by the SHA-512 digest of everything before the trailer,
// so a file is hashed in pieces instead of being held in memory, and a signature made for
// anything else never passes here. With OpenSSL:
//   { printf 'varni-installer-v1'; openssl dgst -sha512 -binary FILE; } > msg
//   openssl pkeyutl -sign -rawin -inkey KEY.pem -in msg -out sig
//   cat FILE sig > SIGNED; printf 'varni/ed25519/v1' >> SIGNED
// The check reads the file once and hands on every byte it hashes, so the installer that runs
// can be made of exactly the bytes that passed, without the trailer (a package tool reads
// trailing bytes as a broken archive member).
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "shell/result.hpp"

namespace varni::installer_check {

inline constexpr std::string_view context = "varni-installer-v1";
inline constexpr std::string_view marker = "varni/ed25519/v1";
inline constexpr std::size_t signature_size = 64;
inline constexpr std::size_t trailer_size = signature_size + marker.size();

using PublicKey = std::array<std::uint8_t, 32>;

// The publisher key as the build gives it: 64 hexadecimal digits.
shell::Result<PublicKey> parse_key(std::string_view hex);

// Takes the installer's bytes, before the trailer, in order, as they are hashed.
using Sink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

// Checks the installer read through `fd`, a regular file of `size` bytes, against the publisher
// key. Every byte before the trailer goes to `sink` once: whatever happens to the file
// meanwhile, what the sink got is what was checked. Gives the size of that part. Errors begin
// "installer check failed: ".
shell::Result<std::uint64_t> verify(int fd, std::uint64_t size, std::string_view public_key_hex, const Sink& sink);

}  // namespace varni::installer_check
