// The service's cryptography, all of it from libsodium: Argon2id password hashes, random
// identifiers and tokens, SHA-256 of refresh tokens, and HMAC-signed access tokens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace pluro::server {

// Initialises libsodium; throws when it cannot. Safe to call more than once.
void initCrypto();

// Argon2id hash in libsodium's self-describing text form (salt and cost included). `light` uses
// the smallest cost libsodium allows; only the tests ask for it, to keep many sign-ups quick.
std::string hashPassword(const std::string& password, bool light = false);
bool verifyPassword(const std::string& hash, const std::string& password);

// A counting semaphore in front of password hashing: each Argon2id hash takes its cost in memory
// (64 MiB at the interactive cost), so only `slots` run at once and the service's memory stays
// flat however many sign-ins arrive together. A caller beyond them waits at most `wait`, and
// when `maxWaiting` callers already wait it does not queue at all: the service answers busy
// rather than hold every connection on hashes.
class HashGate {
 public:
  HashGate(int slots, int maxWaiting, std::chrono::milliseconds wait);
  // Takes a slot; false when none came free in time.
  bool acquire();
  void release();
  // The most hashes that ever ran at once, for the tests' check of the bound.
  int peak() const;

  // Holds a slot for one scope.
  class Slot {
   public:
    explicit Slot(HashGate& gate) : gate_(gate), held_(gate.acquire()) {}
    ~Slot() {
      if (held_) gate_.release();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    explicit operator bool() const { return held_; }

   private:
    HashGate& gate_;
    bool held_;
  };

 private:
  const int slots_;
  const int maxWaiting_;
  const std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  int waiting_ = 0;
  int peak_ = 0;
};

std::string newUuid();       // lower-case UUID version 4
std::string randomToken();   // 32 random bytes, base64url without padding
std::string randomKeyHex();  // 32 random bytes, hex: a fresh signing key
std::string sha256Hex(const std::string& text);

struct AccessClaims {
  std::string userId;
  std::string deviceId;
  std::string sessionId;       // the sign-in it belongs to: revoking that session ends the token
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
