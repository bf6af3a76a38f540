// POST /desktop/auth/google: the desktop's browser sign-in hands over the authorization code
// with its PKCE verifier; the service exchanges it at the provider's token endpoint, checks the
// ID token it gets (signature by a published key, issuer, audience, times) and signs in the
// account of that verified e-mail, creating it when there is none. An account pending deletion
// is offered its restore, as a sign-in with the right password is.
#include <cstdio>
#include <ctime>

#include "crypto.h"
#include "google/jwt.h"
#include "google/provider.h"
#include "protocol/errors.h"
#include "service.h"

namespace pluro::server {
namespace {

namespace body = protocol::error_body;

constexpr const char* kUnavailable = "El inicio de sesión con Google no está disponible.";
constexpr const char* kNoIdentity = "Google no devolvió la identidad.";
constexpr const char* kNoEmail = "Google no devolvió un correo.";
constexpr const char* kProviderDown = "No se pudo contactar con Google. Inténtalo más tarde.";
constexpr const char* kSignInPendingDeletion =
    "Esta cuenta está programada para eliminarse. Puedes recuperarla antes de que se borre.";
constexpr std::size_t kMaxFieldBytes = 4096;

void answer(httplib::Response& res, int status, const nlohmann::json& content) {
  res.status = status;
  res.set_content(content.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const char* message, nlohmann::json extra = nlohmann::json::object()) {
  extra[std::string(body::kMessage)] = message;
  answer(res, status, extra);
}

std::optional<std::string> field(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.size() > kMaxFieldBytes || text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

std::string isoTime(std::int64_t ms) {
  const auto t = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

std::string lowerTrimmed(const std::string& raw) {
  const auto first = raw.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::string text = raw.substr(first, raw.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void Service::googleSignIn(const httplib::Request& req, httplib::Response& res) {
  const GoogleSettings& google = options_.google;
  if (google.clientId.empty()) return refuse(res, 503, kUnavailable);
  if (req.body.size() > std::size_t{64} * 1024)
    return refuse(res, 413, "El cuerpo de la petición es demasiado grande.");
  const auto request = nlohmann::json::parse(req.body, nullptr, false);
  if (!request.is_object()) return refuse(res, 400, "El cuerpo de la petición debe ser un objeto JSON.");
  const auto code = field(request, "code");
  const auto verifier = field(request, "codeVerifier");
  const auto redirectUri = field(request, "redirectUri");
  if (!code || !verifier || !redirectUri || code->empty() || verifier->empty()) {
    return refuse(res, 400, "Faltan el código, el verificador o la dirección de vuelta.");
  }
  std::string deviceName = field(request, "deviceName").value_or("Escritorio");
  if (deviceName.size() > 200) deviceName = "Escritorio";
  const auto deviceId = field(request, "deviceId");

  // Each attempt costs a call to the provider: an address gets a bounded number of them.
  const std::string addressKey = "google-address:" + sha256Hex(clientAddress(req));
  checkRate(addressKey);
  countRate(options_.rateLimits.googleAttemptsPerAddress, addressKey);

  std::optional<Identity> identity;
  try {
    const std::string idToken = exchangeCode(google, *code, *verifier, *redirectUri);
    const IdentityCheck check{google.clientId, google.issuers, now(), google.clockSkewMs};
    Verified verified = verifyIdToken(idToken, signingKeys(google, now()), check);
    if (!verified.identity && verified.error == "no published key matches") {
      verified = verifyIdToken(idToken, signingKeys(google, now(), true), check);  // the provider rotated its keys
    }
    identity = verified.identity;
    if (!identity) {
      metrics_.counter("pluro_google_refused_total", "Google sign-ins whose ID token failed a check").add();
      return refuse(res, 401, kNoIdentity);
    }
  } catch (const ProviderError& error) {
    if (error.refused) return refuse(res, 401, kNoIdentity);
    metrics_.counter("pluro_google_provider_failures_total", "Google sign-ins the provider could not answer").add();
    return refuse(res, 502, kProviderDown);
  }
  const std::string email = lowerTrimmed(identity->email);
  // Only an address the provider vouches for may open, or link to, an account.
  if (!identity->emailVerified || email.size() < 3 || email.size() > 254 || email.find('@') == std::string::npos) {
    return refuse(res, 403, kNoEmail);
  }

  purgeDueAccounts();
  auto user = storage_.userByEmail(email);
  if (user && user->purgeAt) {
    const std::string restoreToken = randomToken();
    const std::int64_t at = now();
    storage_.insertRestoreToken(
        RestoreToken{sha256Hex(restoreToken), user->id, at, at + options_.restoreTtlMs, std::nullopt});
    nlohmann::json extra{{std::string(body::kCode), body::kAccountPendingDeletion},
                         {std::string(body::kPurgeAt), isoTime(*user->purgeAt)},
                         {std::string(body::kRestoreToken), restoreToken}};
    return refuse(res, 403, kSignInPendingDeletion, std::move(extra));
  }
  nlohmann::json session;
  bool created = false;
  storage_.transaction([&] {
    created = false;  // a transaction may run again: each run decides afresh
    auto account = storage_.userByEmail(email);
    if (!account) {
      // An account made here has no password; the password card offers to create one.
      User fresh{newUuid(), email, std::nullopt, now(), std::nullopt};
      if (storage_.insertUser(fresh)) {
        account = fresh;
        created = true;
      } else {
        account = storage_.userByEmail(email);  // made by a sign-in at the same moment
      }
    }
    std::string device = deviceId.value_or("");
    if (device.empty() || !storage_.deviceBelongsTo(device, account->id)) {
      device = newUuid();
      storage_.insertDevice(device, account->id, deviceName, now());
    }
    session = authAnswer(*account, device);
  });
  answer(res, created ? 201 : 200, session);
}

}  // namespace pluro::server
