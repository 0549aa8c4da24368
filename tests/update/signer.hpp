#pragma once
// A publisher key pair made for one test, and installers signed with it the way the publisher
// signs them.
#include <string>

namespace varni::testing {

class Signer {
 public:
  Signer();
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // The public key as the build setting holds it.
  const std::string& public_hex() const { return public_hex_; }
  // The payload with its signature trailer.
  std::string sign(const std::string& payload) const;

 private:
  void* key_;  // EVP_PKEY
  std::string public_hex_;
};

}  // namespace varni::testing
