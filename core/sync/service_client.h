#pragma once
// The one way the application talks to the sync service. Every request goes to the service's
// base address followed by a `/desktop/…` path, carries the access token when one is held,
// renews that token once with the stored refresh token when the service answers 401, and
// fails with SyncError, whose message is the Spanish text shown to the user (the interface
// translates it).
//
// Tokens: the access token lives in this object's memory only; the refresh token lives in the
// credential store under `refresh_token` and is rotated by every renewal. Neither is ever
// logged or written anywhere else.
//
// Thread-safe: requests may run on several threads at once; renewals are single-flight.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "net/http.h"
#include "platform/credential_store.h"

namespace pluro::sync {

using nlohmann::json;

inline constexpr const char* kRefreshTokenKey = "refresh_token";

// Client texts, in the user's Spanish source form.
namespace text {
inline constexpr const char* kUnreachable = "No se pudo conectar con el servidor.";
inline constexpr const char* kSessionExpired = "La sesión expiró. Vuelve a iniciar sesión.";
inline constexpr const char* kSessionExpiredNoMessage = "Sesión expirada. Vuelve a iniciar sesión.";
inline constexpr const char* kServerError = "Error del servidor ({codigo}).";
inline constexpr const char* kUnknown = "Error desconocido al sincronizar.";
inline constexpr const char* kInsecureAddress =
    "La dirección del servidor debe empezar por https:// (http:// solo para este equipo).";
inline constexpr const char* kSignUpOfPendingDeletion =
    "Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.";
}  // namespace text

// The failure of a service call. `status` is absent when the service could not be reached;
// `code` is the error body's `code` and `data` the whole body as received.
//
// Across the bridge it carries a code of base::failure (failure()): `failureCode` when given;
// otherwise, for an answer of the service (a status), `session_expired` for a 401 without a
// message, `service_error` for any other answer without one, `signup_pending_deletion` for
// the sign-up refusal, the service's own code when it sent one with its message, and
// `service_refused` for a message without a code; without a status, `refused`. An account
// pending deletion also carries `purgeAt` (epoch ms) as data; the restore token stays here.
class SyncError : public base::CommandError {
 public:
  explicit SyncError(const std::string& message, std::optional<long> status = std::nullopt,
                     std::optional<std::string> code = std::nullopt, std::optional<json> data = std::nullopt,
                     const char* failureCode = nullptr);

  std::optional<long> status;
  std::optional<std::string> code;
  std::optional<json> data;
};

// The Spanish messages the service is known to send; the interface has an English text for
// each. A received message is compared after trimming.
const std::vector<std::string>& serverMessageCatalogue();

// The message of an error body (parsed JSON or not), as the client shows it.
struct ErrorBody {
  std::string message;
  std::optional<std::string> code;
  std::optional<json> data;  // the body when it was a JSON object
};
ErrorBody readErrorBody(long status, const std::string& body);

// The service's base address: the build setting, or PLURO_SERVER_URL from the environment when
// set. Trailing slashes are removed.
std::string configuredServiceAddress();
// Nothing when the address may be used: https, or plain http to a loopback host (127.0.0.0/8,
// ::1, localhost). Otherwise the text that explains why not.
std::optional<std::string> checkServiceAddress(const std::string& address);

// An account pending deletion, as carried by a refused sign-in or renewal.
struct PendingDeletion {
  std::int64_t purgeAt = 0;  // epoch ms
  std::optional<std::string> restoreToken;
};
std::optional<PendingDeletion> pendingDeletionOf(const SyncError& error);
// Parses an ISO 8601 date-time text (with Z or an offset, optional fraction) to epoch ms.
std::optional<std::int64_t> parseDateTime(const std::string& text);
// A 409 refusal of a sign-up because that account is scheduled for deletion (the one place
// the service's text is compared; the failure carries the code `signup_pending_deletion`).
bool isSignUpOfPendingDeletion(const SyncError& error);

class ServiceClient {
 public:
  ServiceClient(std::string baseAddress, CredentialStore& credentials);

  // Sends one request to `path` (with its query). Yields the parsed JSON answer, or nothing
  // for 204. `body` is JSON text, sent as it is.
  std::optional<json> request(const std::string& method, const std::string& path,
                              const std::optional<json>& body = std::nullopt, bool retry = true);
  // The same with a body already written as JSON text (a push of thousands of rows is written
  // straight from the database, never built as JSON values).
  std::optional<json> requestText(const std::string& method, const std::string& path,
                                  const std::optional<std::string>& body, bool retry = true);

  // Renews the access token with the stored refresh token; true on success. Never throws.
  // Concurrent callers share one renewal.
  bool refreshSession();

  // The access token held in memory (tests and sign-out).
  std::optional<std::string> accessToken() const;
  void setAccessToken(std::optional<std::string> token);
  CredentialStore& credentials() { return credentials_; }
  const std::string& baseAddress() const { return base_; }

  // Called with `purgeAt` when a renewal is refused because the account is pending deletion.
  // Returns the operation that removes the listener again.
  std::function<void()> onPendingDeletion(std::function<void(std::int64_t purgeAt)> listener);

 private:
  bool renewOnce();

  std::string base_;
  std::optional<std::string> addressProblem_;
  CredentialStore& credentials_;
  mutable std::mutex mutex_;
  std::optional<std::string> accessToken_;
  std::optional<std::shared_future<bool>> renewal_;
  int nextListener_ = 0;
  std::map<int, std::function<void(std::int64_t)>> listeners_;
  // Keeps the connections to the service open from one request to the next.
  net::HttpClient http_;
};

}  // namespace pluro::sync
