/*
 * Makes the two calls that Google sign-in needs: one trades an authorization code for an ID token,
 * the other reads the provider's signing keys. Both split their configured address, then use a
 * client with the same deadlines. Failures leave as ProviderError, whose flag tells a refused code
 * from a provider that failed. The keys stay in a process-wide cache, one entry per endpoint,
 * under a mutex that is held during the fetch too.
 */
#include "google/provider.h"

#include <httplib.h>

#include <map>
#include <mutex>

namespace pluro::server {

namespace {

constexpr std::size_t kMaxAnswerBytes = std::size_t{256} * 1024;
constexpr std::int64_t kMinRefetchMs = 60'000;

struct Address {
  std::string origin;  // scheme://host[:port]
  std::string path;
};

bool loopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

Address parse(const std::string& url) {
  const bool https = url.rfind("https://", 0) == 0;
  const bool http = url.rfind("http://", 0) == 0;
  if (!https && !http) throw ProviderError("provider address must be http(s): " + url, false);
  const std::size_t start = https ? 8 : 7;
  const std::size_t slash = url.find('/', start);
  const std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  std::string host = authority;
  // The last colon starts a port only when no ']' follows it: "[::1]:9000" gives "[::1]", while in
  // a bare "[::1]" that colon belongs to the address.
  if (const auto colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']', colon) == std::string::npos)
    host = authority.substr(0, colon);
  if (authority.empty()) throw ProviderError("provider address has no host: " + url, false);
  // The code and the client secret never cross the network in the clear.
  if (http && !loopbackHost(host)) throw ProviderError("provider address must use https: " + url, false);
  // The origin keeps its scheme and port, from which the client knows whether to use TLS; without
  // a slash after the host the path is "/".
  return {url.substr(0, slash == std::string::npos ? url.size() : slash),
          slash == std::string::npos ? std::string("/") : url.substr(slash)};
}

httplib::Client client(const GoogleSettings& settings, const Address& address) {
  httplib::Client c(address.origin);
  const auto seconds = static_cast<time_t>(settings.timeoutMs / 1000);
  // The part below a second is passed as microseconds: 2500 ms become 2 s and 500000 µs.
  const auto micros = static_cast<time_t>((settings.timeoutMs % 1000) * 1000);
  c.set_connection_timeout(seconds, micros);
  c.set_read_timeout(seconds, micros);
  c.set_write_timeout(seconds, micros);
  // A redirect is not followed, so the code and the client secret go to no host but the configured
  // one; a 3xx then fails the status check.
  c.set_follow_location(false);
  c.enable_server_certificate_verification(true);
  return c;
}

// `fetchedAt` stays 0 and `keys` stays null until a first fetch has succeeded.
struct KeyCache {
  nlohmann::json keys;
  std::int64_t fetchedAt = 0;
};

}  // namespace

std::string exchangeCode(const GoogleSettings& settings, const std::string& code, const std::string& verifier,
                         const std::string& redirectUri) {
  const Address address = parse(settings.tokenEndpoint);
  auto c = client(settings, address);
  const httplib::Params form = {{"grant_type", "authorization_code"}, {"code", code},
                                {"code_verifier", verifier},          {"redirect_uri", redirectUri},
                                {"client_id", settings.clientId},     {"client_secret", settings.clientSecret}};
  const auto result = c.Post(address.path, form);
  if (!result) throw ProviderError("token endpoint unreachable: " + httplib::to_string(result.error()), false);
  if (result->body.size() > kMaxAnswerBytes) throw ProviderError("token answer too large", false);
  const auto body = nlohmann::json::parse(result->body, nullptr, false);
  // 400 and 401 are the provider's refusals of the code (spent, wrong verifier, wrong client).
  if (result->status == 400 || result->status == 401) {
    // The flag makes googleSignIn answer 401; the other errors of this function lead to 502.
    throw ProviderError("token endpoint refused the code (" + std::to_string(result->status) + ")", true);
  }
  if (result->status != 200 || !body.is_object()) {
    throw ProviderError("token endpoint answered " + std::to_string(result->status), false);
  }
  const auto token = body.find("id_token");
  if (token == body.end() || !token->is_string()) throw ProviderError("token answer has no id_token", false);
  return token->get<std::string>();
}

nlohmann::json signingKeys(const GoogleSettings& settings, std::int64_t now, bool fresh) {
  static std::mutex mutex;
  static std::map<std::string, KeyCache> caches;
  std::lock_guard lock(mutex);  // one fetch at a time; the others wait and read its result
  KeyCache& cache = caches[settings.keysEndpoint];
  const bool stale = cache.fetchedAt == 0 || now - cache.fetchedAt >= settings.keysTtlMs;
  // Counted from the last successful fetch: 59999 ms after it `fresh` still gets the cached keys,
  // so tokens naming unknown keys cannot cause a fetch each.
  const bool refetch = fresh && now - cache.fetchedAt >= kMinRefetchMs;
  if (!stale && !refetch) return cache.keys;
  const Address address = parse(settings.keysEndpoint);
  auto c = client(settings, address);
  std::string body;
  bool tooLarge = false;
  // The size is tested before appending, so `body` stays within 256 KiB. Returning false aborts
  // the transfer, which also leaves a failed result; hence `tooLarge` is looked at first.
  const auto result = c.Get(address.path, [&](const char* data, std::size_t length) {
    if (body.size() + length > kMaxAnswerBytes) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (tooLarge) throw ProviderError("keys answer too large", false);
  if (!result || result->status != 200) {
    // `fetchedAt` is left as it was, so the next call that finds the keys stale tries the endpoint
    // again.
    if (!cache.keys.is_null()) return cache.keys;  // keep trusting the last keys through an outage
    throw ProviderError("keys endpoint unreachable or failing", false);
  }
  const auto document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object() || !document.contains("keys") || !document["keys"].is_array()) {
    throw ProviderError("keys answer is not a key set", false);
  }
  // The cached set is replaced only after the new document has passed its checks.
  cache.keys = document["keys"];
  cache.fetchedAt = now;
  return cache.keys;
}

}  // namespace pluro::server
