/*
 * Wraps libsodium for the service: password hashing and a gate that bounds it, random identifiers,
 * digests and signed access tokens. initCrypto must have succeeded before the rest is used.
 * HashGate does no hashing itself, so callers hold a slot around hashPassword or verifyPassword.
 * TokenSigner derives its key once, and sign and verify share it without changing it.
 */
#include "crypto.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace pluro::server {
namespace {

std::string toBase64Url(const unsigned char* data, std::size_t size) {
  // The encoded length includes a closing NUL: 32 bytes need 43 characters and a buffer of 44. The
  // resize below cuts the NUL off again.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

std::optional<std::string> fromBase64Url(const std::string& text) {
  // Decoded bytes are fewer than their characters, so the text's own size is room enough. No
  // characters are ignored and no end pointer is given, so a stray character makes the whole
  // decoding fail.
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &size, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string toHex(const unsigned char* data, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.resize(size * 2);
  return out;
}

}  // namespace

void initCrypto() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// A fresh salt makes each result differ even for the same password, so hashes are checked with
// verifyPassword and not by comparing texts.
std::string hashPassword(const std::string& password, bool light) {
  char out[crypto_pwhash_STRBYTES];
  const auto ops = light ? crypto_pwhash_argon2id_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem = light ? crypto_pwhash_argon2id_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  return out;
}

// Salt and cost are read from `hash`, so light and interactive hashes both verify without a flag.
bool verifyPassword(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// At least one slot is kept, as with none every acquire would fail; a negative queue length
// becomes 0, which means nobody waits.
HashGate::HashGate(int slots, int maxWaiting, std::chrono::milliseconds wait)
    : slots_(slots < 1 ? 1 : slots), maxWaiting_(maxWaiting < 0 ? 0 : maxWaiting), wait_(wait) {}

// Each true must be matched by one release, and a false by none; Slot does this pairing. With 2
// slots and 1 waiting place, a third caller waits and a fourth is turned away at once.
bool HashGate::acquire() {
  std::unique_lock lock(mutex_);
  if (running_ >= slots_) {
    if (waiting_ >= maxWaiting_) return false;
    ++waiting_;
    // The mutex is released while waiting. The predicate is tested again on every wake-up, so a
    // spurious one, or a slot already taken by another caller, does not count as free.
    const bool freed = freed_.wait_for(lock, wait_, [this] { return running_ < slots_; });
    // Runs after success and timeout alike; otherwise the queue would stay full of callers that
    // had left.
    --waiting_;
    if (!freed) return false;
  }
  ++running_;
  if (running_ > peak_) peak_ = running_;
  return true;
}

void HashGate::release() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  // Notified after the lock is dropped, so the woken thread need not wait for it. One freed slot
  // can serve one waiter.
  freed_.notify_one();
}

int HashGate::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

std::string newUuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version digit to 4 and keeps the low half: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Sets the top two bits to 10, so this group starts with 8, 9, a or b: 0xFF becomes 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string hex = toHex(b, sizeof b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string randomToken() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return toBase64Url(b, sizeof b);
}

// Gives 64 hex digits, the form TokenSigner takes directly as its key.
std::string randomKeyHex() {
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return toHex(b, sizeof b);
}

std::string sha256Hex(const std::string& text) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return toHex(out, sizeof out);
}

TokenSigner::TokenSigner(const std::string& secret) {
  std::size_t size = 0;
  // A 64-character passphrase with a non-hex character fails the decoding and goes on to the hash
  // below, which overwrites the whole key.
  if (secret.size() == 64 &&
      sodium_hex2bin(key_, sizeof key_, secret.data(), secret.size(), nullptr, &size, nullptr) == 0 &&
      size == sizeof key_) {
    return;
  }
  crypto_generichash(key_, sizeof key_, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr,
                     0);
}

// The MAC covers the JSON bytes, not their base64 form. Since those same bytes travel in the
// token, the order of the fields does not matter to verify.
std::string TokenSigner::sign(const AccessClaims& claims) const {
  const std::string payload = nlohmann::json{
      {"sub", claims.userId},
      {"dev", claims.deviceId},
      {"sid", claims.sessionId},
      {"exp", claims.expiresAt}}.dump();
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), key_);
  return toBase64Url(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) + "." +
         toBase64Url(mac, sizeof mac);
}

// Checks the signature, then the form, then the expiry. Whether the session has been revoked is
// not looked up here.
std::optional<AccessClaims> TokenSigner::verify(const std::string& token, std::int64_t now) const {
  // The base64url alphabet has no dot, so the first one is the separator; a second would make the
  // MAC part fail to decode.
  const auto dot = token.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const auto payload = fromBase64Url(token.substr(0, dot));
  const auto mac = fromBase64Url(token.substr(dot + 1));
  // The length must be settled first, because the check below reads exactly that many MAC bytes.
  if (!payload || !mac || mac->size() != crypto_auth_hmacsha256_BYTES) return std::nullopt;
  if (crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char*>(mac->data()),
                                    reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                                    key_) != 0) {
    return std::nullopt;
  }
  const auto claims = nlohmann::json::parse(*payload, nullptr, false);
  // A token signed before sessions were named carries no `sid`: it is refused, and the client
  // renews it once with its refresh token.
  const auto text = [&](const char* field) { return claims.contains(field) && claims[field].is_string(); };
  // The object test comes first, and `contains` guards each read, because indexing a constant JSON
  // object by a missing key is undefined.
  if (!claims.is_object() || !text("sub") || !text("dev") || !text("sid") || !claims.contains("exp") ||
      !claims["exp"].is_number_integer()) {
    return std::nullopt;
  }
  AccessClaims out{claims["sub"].get<std::string>(), claims["dev"].get<std::string>(), claims["sid"].get<std::string>(),
                   claims["exp"].get<std::int64_t>()};
  // A token is already expired at the very millisecond of `expiresAt`.
  if (out.expiresAt <= now) return std::nullopt;
  return out;
}

}  // namespace pluro::server
