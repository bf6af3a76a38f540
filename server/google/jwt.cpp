/*
 * Decides whether an ID token can be believed and takes the identity out of it. The token is cut
 * at its dots and decoded, an RSA key that fits its header is picked from the given set, the
 * signature is checked over the encoded text, and after that the claims are compared with what the
 * caller expects. The first check that fails ends the work with an empty identity and a text
 * naming the check. Nothing is kept between calls: the caller brings the keys and the current
 * time.
 */
#include "google/jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pluro::server {

namespace {

// A character's position is its 6-bit value: 'A' is 0, 'a' is 26, '-' is 62 and '_' is 63.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Makes a deleter type out of an OpenSSL free function, so that each early return in verifyRs256
// releases what was built up to that point.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bignum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Digest = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Reads the bytes as a big-endian unsigned number, the form in which a JWK carries `n` and `e`.
Bignum bignum(const std::string& bytes) {
  return Bignum(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

std::optional<std::string> textMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> secondsMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  // A time may be written with a fraction, which is cut off: 1700000000.9 counts as 1700000000.
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  return it->get<std::int64_t>();
}

}  // namespace

std::string base64UrlEncode(const std::string& bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    // Zero, two or four bits stay over from one byte to the next, so every third byte completes
    // two characters (4 + 8 = 12 bits).
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  // The last bits are filled up with zeros on the right: the single byte 0xFF gives '_' for six
  // bits, then binary 110000 = 48, 'w'.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

std::optional<std::string> base64UrlDecode(const std::string& text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const char* at = std::strchr(kAlphabet, c);
    // strchr also finds the alphabet's terminator, so a NUL needs its own test or it would decode
    // as 64. Padding with '=' is refused, as it is not in the alphabet.
    if (c == '\0' || !at) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (bits >= 6) return std::nullopt;  // one stray character is no whole byte
  return out;
}

std::optional<IdToken> splitJwt(const std::string& token) {
  const auto first = token.find('.');
  const auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
  // Exactly two dots are accepted, so the five-part encrypted form is turned away here.
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return std::nullopt;
  auto header = base64UrlDecode(token.substr(0, first));
  auto payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
  auto signature = base64UrlDecode(token.substr(second + 1));
  if (!header || !payload || !signature) return std::nullopt;
  // The signature covers the encoded characters, so the signed part is cut from the token and not
  // rebuilt from the decoded texts.
  return IdToken{*header, *payload, token.substr(0, second), *signature};
}

// Rebuilds the public key from its two numbers and checks an RSA signature with SHA-256 against
// it. A member that cannot be decoded or an OpenSSL call that fails gives the same false as a
// mismatch. The size bounds are in bytes: 256 is 2048 bits and 1024 is 8192.
bool verifyRs256(const nlohmann::json& jwk, const std::string& data, const std::string& signature) {
  const auto n = textMember(jwk, "n");
  const auto e = textMember(jwk, "e");
  const auto modulus = n ? base64UrlDecode(*n) : std::nullopt;
  const auto exponent = e ? base64UrlDecode(*e) : std::nullopt;
  // Keys under 2048 bits are refused, as are absurd ones.
  if (!modulus || !exponent || modulus->size() < 256 || modulus->size() > 1024 || exponent->empty()) return false;
  const Bignum bn = bignum(*modulus);
  const Bignum be = bignum(*exponent);
  const ParamBuilder builder(OSSL_PARAM_BLD_new());
  // The builder keeps pointers to the numbers, so `bn` and `be` must live until
  // OSSL_PARAM_BLD_to_param has run.
  if (!bn || !be || !builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, be.get())) {
    return false;
  }
  const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return false;
  }
  const Key key(raw);
  const Digest digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestVerifyInit(digest.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0) return false;
  // Compared with 1 because errors may come back as negative values, which a plain truth test
  // would take for a match.
  return EVP_DigestVerify(digest.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

Verified verifyIdToken(const std::string& token, const nlohmann::json& keys, const IdentityCheck& check) {
  const auto parts = splitJwt(token);
  if (!parts) return {std::nullopt, "not a compact JWT"};
  const auto header = nlohmann::json::parse(parts->header, nullptr, false);
  const auto claims = nlohmann::json::parse(parts->payload, nullptr, false);
  // With exceptions off, a text that does not parse gives a discarded value, which is no object
  // either.
  if (!header.is_object() || !claims.is_object()) return {std::nullopt, "header or claims are not JSON objects"};
  // The algorithm is fixed here, never taken from the token: "none" or an HMAC over the public
  // key would otherwise pass.
  if (textMember(header, "alg") != "RS256") return {std::nullopt, "algorithm is not RS256"};
  const auto kid = textMember(header, "kid");
  const nlohmann::json* key = nullptr;
  if (keys.is_array()) {
    for (const auto& candidate : keys) {
      if (!candidate.is_object() || textMember(candidate, "kty") != "RSA") continue;
      if (const auto use = textMember(candidate, "use"); use && *use != "sig") continue;
      // A token without `kid` takes the first usable RSA key; one with a `kid` passes over keys
      // that have another or none.
      if (kid && textMember(candidate, "kid") != kid) continue;
      key = &candidate;
      break;
    }
  }
  // googleSignIn compares this text to decide whether to fetch the keys again, so the wording must
  // stay the same in both places.
  if (!key) return {std::nullopt, "no published key matches"};
  if (!verifyRs256(*key, parts->signedPart, parts->signature)) return {std::nullopt, "bad signature"};
  const auto issuer = textMember(claims, "iss");
  if (!issuer || std::find(check.issuers.begin(), check.issuers.end(), *issuer) == check.issuers.end()) {
    return {std::nullopt, "wrong issuer"};
  }
  const auto audience = claims.find("aud");
  bool audienceOk = false;
  if (audience != claims.end() && audience->is_string()) {
    audienceOk = *audience == check.clientId;
  } else if (audience != claims.end() && audience->is_array()) {
    // Several audiences: ours among them, and the party it was issued to is us.
    audienceOk = std::find(audience->begin(), audience->end(), check.clientId) != audience->end() &&
                 textMember(claims, "azp") == check.clientId;
  }
  if (!audienceOk) return {std::nullopt, "wrong audience"};
  const auto expires = secondsMember(claims, "exp");
  // Token times are in seconds, the clock in milliseconds. With a skew of 60000, an `exp` of 1000
  // holds while `now` is below 1060000.
  if (!expires || *expires * 1000 + check.skewMs <= check.now) return {std::nullopt, "expired"};
  // `iat` may be missing. With the same skew, an `iat` of 1000 is accepted from `now` = 940000 on.
  if (const auto issued = secondsMember(claims, "iat"); issued && *issued * 1000 - check.skewMs > check.now) {
    return {std::nullopt, "issued in the future"};
  }
  const auto subject = textMember(claims, "sub");
  const auto email = textMember(claims, "email");
  if (!subject || subject->empty() || !email) return {std::nullopt, "no subject or e-mail"};
  const auto verified = claims.find("email_verified");
  // The flag may be a boolean or the text "true"; anything else counts as unverified. The identity
  // is returned either way, and googleSignIn refuses an unverified one.
  const bool emailVerified = verified != claims.end() && ((verified->is_boolean() && verified->get<bool>()) ||
                                                          (verified->is_string() && *verified == "true"));
  return {Identity{*subject, *email, emailVerified}, {}};
}

}  // namespace pluro::server
