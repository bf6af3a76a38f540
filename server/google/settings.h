// The service's settings of Google sign-in: its OAuth client and the provider's endpoints. The
// defaults are Google's; the tests point them at a provider of their own on 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pluro::server {

struct GoogleSettings {
  std::string clientId;  // empty: Google sign-in is not offered
  std::string clientSecret;
  std::string tokenEndpoint = "https://oauth2.googleapis.com/token";
  std::string keysEndpoint = "https://www.googleapis.com/oauth2/v3/certs";
  // The `iss` values an ID token may carry.
  std::vector<std::string> issuers = {"https://accounts.google.com", "accounts.google.com"};
  std::int64_t timeoutMs = 10'000;            // each call to the provider
  std::int64_t keysTtlMs = 60LL * 60 * 1000;  // how long fetched signing keys are trusted
  std::int64_t clockSkewMs = 60'000;          // tolerance on the token's times
};

}  // namespace pluro::server
