// The calls to the OAuth provider: the code exchange at its token endpoint and its published
// signing keys. Only https is used, or plain http to this machine (a test's own provider);
// every call has a deadline and a bounded answer.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "google/settings.h"

namespace pluro::server {

// The provider could not be reached, answered badly or refused; the text is for the log.
struct ProviderError : std::runtime_error {
  ProviderError(const std::string& what, bool refused) : std::runtime_error(what), refused(refused) {}
  bool refused;  // the provider refused the code (rather than failing)
};

// Exchanges the authorization code (with its PKCE verifier and the redirect address the browser
// used) for the provider's answer, and yields its `id_token`.
std::string exchangeCode(const GoogleSettings& settings, const std::string& code, const std::string& verifier,
                         const std::string& redirectUri);

// The provider's signing keys (the JWKS `keys` array), fetched at most once per `keysTtlMs`;
// `fresh` fetches them again (a key not yet known may be a new one), though not more than
// once a minute.
nlohmann::json signingKeys(const GoogleSettings& settings, std::int64_t now, bool fresh = false);

}  // namespace pluro::server
