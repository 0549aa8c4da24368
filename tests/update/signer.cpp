/*
 * Makes a fresh Ed25519 key pair and signs payloads with it, so a test can check packages without
 * a stored key. The constructor generates the key and keeps its public half as hex, and the
 * destructor frees it. Signing covers a fixed prefix followed by the payload's SHA-512 digest, not
 * the payload itself. The result is payload, 64-byte signature, then a 16-byte marker.
 */
#include "signer.hpp"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace varni::testing {
namespace {
EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }
}  // namespace

Signer::Signer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) throw std::runtime_error("no Ed25519 key");
  unsigned char raw[32];
  size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(pkey(key_), raw, &size);
  static const char digits[] = "0123456789abcdef";
  // High half first, two lowercase digits a byte: 0xA7 becomes "a7", and 32 bytes give 64
  // characters.
  for (unsigned char b : raw) {
    public_hex_ += digits[b >> 4];
    public_hex_ += digits[b & 15];
  }
}

Signer::~Signer() { EVP_PKEY_free(pkey(key_)); }

std::string Signer::sign(const std::string& payload) const {
  unsigned char digest[64];
  unsigned int digest_size = 0;
  EVP_Digest(payload.data(), payload.size(), digest, &digest_size, EVP_sha512(), nullptr);
  std::string message = "varni-installer-v1" + std::string(reinterpret_cast<char*>(digest), digest_size);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t signature_size = sizeof signature;
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey(key_));
  EVP_DigestSign(ctx, signature, &signature_size, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(ctx);
  return payload + std::string(reinterpret_cast<char*>(signature), signature_size) + "varni/ed25519/v1";
}

}  // namespace varni::testing
