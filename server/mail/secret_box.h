// Sealing of the mail servers' passwords at rest: XChaCha20-Poly1305 (libsodium's authenticated
// cipher) under a key derived from the service's secret, with a fresh random nonce per seal and
// the account's id as associated data, so a sealed password copied onto another account's row
// does not open. A database leaked without the secret reveals no password.
#pragma once

#include <optional>
#include <string>

namespace pluro::server::mail {

class SecretBox {
 public:
  // `serviceSecret`: the signing secret of the service (any text); the key is a keyed BLAKE2b of
  // it for this one purpose, so the password key never equals the token-signing key.
  explicit SecretBox(const std::string& serviceSecret);
  ~SecretBox();
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;

  // base64 of nonce and ciphertext.
  std::string seal(const std::string& plain, const std::string& userId) const;
  // The password, or nothing when the box was tampered with or sealed under another secret.
  std::optional<std::string> open(const std::string& sealed, const std::string& userId) const;

 private:
  unsigned char key_[32] = {};
};

}  // namespace pluro::server::mail
