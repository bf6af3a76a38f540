// Checking an OpenID Connect ID token: an RS256 JSON Web Token signed by one of the provider's
// published keys (a JSON Web Key Set), with its issuer, audience and times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pluro::server {

// base64url without padding, both ways; decoding answers nothing for a text that is not one.
std::string base64UrlEncode(const std::string& bytes);
std::optional<std::string> base64UrlDecode(const std::string& text);

struct IdToken {
  std::string header;  // the decoded JSON texts
  std::string payload;
  std::string signedPart;  // `header.payload`, as sent
  std::string signature;   // raw bytes
};
// Splits a compact JWT; nothing when it is not three base64url parts.
std::optional<IdToken> splitJwt(const std::string& token);

// Whether `signature` is a valid RS256 signature of `data` by the RSA key `jwk` (members `n`
// and `e`, base64url).
bool verifyRs256(const nlohmann::json& jwk, const std::string& data, const std::string& signature);

struct IdentityCheck {
  std::string clientId;
  std::vector<std::string> issuers;
  std::int64_t now = 0;  // epoch ms
  std::int64_t skewMs = 0;
};

struct Identity {
  std::string subject;
  std::string email;
  bool emailVerified = false;
};

// The identity an ID token vouches for, after checking its algorithm (RS256 only), its key (by
// `kid`, among `keys`, a JWKS `keys` array), its signature, issuer, audience (and `azp` when
// it names several), expiry and issue time. The error says which check failed (for the log,
// never for the user).
struct Verified {
  std::optional<Identity> identity;
  std::string error;
};
Verified verifyIdToken(const std::string& token, const nlohmann::json& keys, const IdentityCheck& check);

}  // namespace pluro::server
