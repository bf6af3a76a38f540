/*
 * Turns a password into base64 text for storage and back, with one 32-byte key computed at
 * construction and only read afterwards. seal() lays out nonce, ciphertext and tag in one buffer;
 * open() cuts the decoded bytes at the same offsets, so the two must change together. Both need
 * the same userId, which is authenticated but not stored in the text.
 */
#include "mail/secret_box.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace pluro::server::mail {
namespace {
// This label is an input to the key: with any other text, passwords already sealed no longer open.
constexpr char kPurpose[] = "pluro mail server password v1";
}

SecretBox::SecretBox(const std::string& serviceSecret) {
  // sodium_init() returns 1 when the library is already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not initialise");
  // The secret may be any length: it is first brought to a BLAKE2b key, which then keys the hash
  // of this purpose's label.
  unsigned char digest[crypto_generichash_KEYBYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(serviceSecret.data()),
                     serviceSecret.size(), nullptr, 0);
  crypto_generichash(key_, sizeof key_, reinterpret_cast<const unsigned char*>(kPurpose), sizeof kPurpose - 1, digest,
                     sizeof digest);
  sodium_memzero(digest, sizeof digest);
}

SecretBox::~SecretBox() { sodium_memzero(key_, sizeof key_); }

std::string SecretBox::seal(const std::string& plain, const std::string& userId) const {
  // With a 24-byte nonce and a 16-byte tag, a 10-byte password takes 50 bytes, or 68 base64
  // characters.
  std::vector<unsigned char> out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                                 crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned char* nonce = out.data();
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
                                             reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                             reinterpret_cast<const unsigned char*>(userId.data()), userId.size(),
                                             nullptr, nonce, key_);
  std::string encoded(sodium_base64_encoded_len(out.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), out.data(), out.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating NUL, which must not stay in the string.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

std::optional<std::string> SecretBox::open(const std::string& sealed, const std::string& userId) const {
  std::vector<unsigned char> bytes(sealed.size());
  std::size_t length = 0;
  // Passing no ignore list and no end pointer makes stray or trailing characters an error. The
  // minimum length keeps the subtractions below from wrapping round; an empty password, exactly 40
  // bytes, still passes.
  if (sodium_base642bin(bytes.data(), bytes.size(), sealed.data(), sealed.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return std::nullopt;
  }
  const unsigned char* nonce = bytes.data();
  const unsigned char* cipher = bytes.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  const std::size_t cipherLength = length - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string plain(cipherLength - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long plainLength = 0;
  // The tag is checked here, so a wrong key, another userId and altered bytes all end in the same
  // empty result.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr, cipher, cipherLength,
          reinterpret_cast<const unsigned char*>(userId.data()), userId.size(), nonce, key_) != 0) {
    return std::nullopt;
  }
  plain.resize(plainLength);
  return plain;
}

}  // namespace pluro::server::mail
