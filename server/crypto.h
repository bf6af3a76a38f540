// The service's cryptography, all of it from libsodium: Argon2id password hashes, random
// identifiers and tokens, SHA-256 of refresh tokens, and HMAC-signed access tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pluro::server {

// Initialises libsodium; throws when it cannot. Safe to call more than once.
void initCrypto();

// Argon2id hash in libsodium's self-describing text form (salt and cost included). `light` uses
// the smallest cost libsodium allows; only the tests ask for it, to keep many sign-ups quick.
std::string hashPassword(const std::string& password, bool light = false);
bool verifyPassword(const std::string& hash, const std::string& password);

std::string newUuid();       // lower-case UUID version 4
std::string randomToken();   // 32 random bytes, base64url without padding
std::string randomKeyHex();  // 32 random bytes, hex: a fresh signing key
std::string sha256Hex(const std::string& text);

struct AccessClaims {
  std::string userId;
  std::string deviceId;
  std::int64_t expiresAt = 0;  // epoch ms
};

// Signs and checks access tokens: base64url(payload) "." base64url(HMAC-SHA-256(payload)).
class TokenSigner {
 public:
  // `secret` is either 64 hex digits (the generated key) or any passphrase, which is hashed to a key.
  explicit TokenSigner(const std::string& secret);
  std::string sign(const AccessClaims& claims) const;
  // The claims of a token whose signature holds and that has not expired at `now`.
  std::optional<AccessClaims> verify(const std::string& token, std::int64_t now) const;

 private:
  unsigned char key_[32] = {};
};

}  // namespace pluro::server
