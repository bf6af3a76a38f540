#include "service.h"

#include "calendar_feed.h"

#include "protocol/errors.h"
#include "protocol/limits.h"
#include "protocol/values.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace pluro::server {
namespace {

namespace body = protocol::error_body;

using json = nlohmann::json;

// A refusal with its HTTP status, the Spanish text the client shows and any further fields of
// the error body.
struct HttpError : std::runtime_error {
  HttpError(int status, const std::string& message, json extra = json::object())
      : std::runtime_error(message), status(status), extra(std::move(extra)) {}
  int status;
  // Must be a JSON object, because sendError adds the "message" key to it.
  json extra;
};

// The texts the client knows for an account pending deletion, by situation.
constexpr const char* kPendingDeletion = "Esta cuenta está programada para eliminarse.";
constexpr const char* kSignInPendingDeletion =
    "Esta cuenta está programada para eliminarse. Puedes recuperarla antes de que se borre.";
constexpr const char* kSignUpPendingDeletion =
    "Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.";
constexpr const char* kRestoreExpired =
    "El plazo para recuperar la cuenta desde este aviso terminó. Vuelve a iniciar sesión.";
constexpr const char* kAlreadyDeleted = "Esta cuenta ya se eliminó.";
// Refusals of a service that protects itself.
constexpr const char* kTooManyAttempts = "Demasiados intentos. Espera un momento y vuelve a intentarlo.";
constexpr const char* kBusy = "El servidor está ocupado. Inténtalo de nuevo en unos segundos.";
constexpr const char* kDiskFull = "El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.";
constexpr const char* kStorageFailed = "El servidor no pudo leer ni escribir sus datos. Inténtalo más tarde.";
constexpr const char* kBodyTooLarge = "El cuerpo de la petición es demasiado grande.";
// Invitations a space may have waiting for an answer at once.
constexpr std::size_t kMaxPendingInvitesPerSpace = 100;
constexpr const char* kInvalidAccessToken = "Token de acceso inválido o expirado.";

// A counter forgets its key's past blocks a day after its last event.
constexpr std::int64_t kStrikeMemoryMs = 24LL * 60 * 60 * 1000;

void sendJson(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// An error body; one that says when to try again says it in the `Retry-After` header too.
void sendError(httplib::Response& res, int status, const std::string& message, json extra = json::object()) {
  extra[std::string(body::kMessage)] = message;
  if (const auto wait = extra.find(protocol::error_body::kRetryAfter);
      wait != extra.end() && wait->is_number_integer()) {
    res.set_header("Retry-After", std::to_string(wait->get<std::int64_t>()));
  }
  sendJson(res, extra, status);
}

json codeFields(std::string_view code) { return json{{protocol::error_body::kCode, code}}; }

// A refusal that asks to come back after `waitMs`, in whole seconds rounded up.
json retryFields(std::string_view code, std::int64_t waitMs) {
  json fields = codeFields(code);
  fields[protocol::error_body::kRetryAfter] = std::max<std::int64_t>(1, (waitMs + 999) / 1000);
  return fields;
}

// Epoch milliseconds as an ISO 8601 date-time text in UTC, with milliseconds.
std::string isoTime(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t millis = ms % 1000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 ms gives seconds 0 and
  // millis -1, which become -1 and 999, that is 23:59:59.999 on the last day of 1969.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  // Appends at offset n, over the terminator strftime left. With a four-digit year the text takes
  // 19 characters plus 5 for ".mmmZ", well inside the 40.
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

json pendingDeletionFields(std::int64_t purgeAt) {
  return json{{std::string(body::kCode), body::kAccountPendingDeletion},
              {std::string(body::kPurgeAt), isoTime(purgeAt)}};
}

// The request's body as a JSON object, refused beyond `limit` bytes (the push has its own).
json parseObject(const httplib::Request& req, std::size_t limit = protocol::limits::kMaxRequestBytes) {
  if (req.body.size() > limit) throw HttpError(413, kBodyTooLarge);
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw HttpError(400, "El cuerpo de la petición no es JSON válido.");
  if (!body.is_object()) throw HttpError(400, "El cuerpo de la petición debe ser un objeto JSON.");
  return body;
}

// A text field of a request body. A NUL is refused here, whatever the field: no text of the
// protocol holds one, and some storage cannot keep it.
std::string checkedText(const json& value, const char* field) {
  std::string text = value.get<std::string>();
  if (text.find('\0') != std::string::npos) {
    throw HttpError(400, std::string("El campo ") + field + " contiene un carácter nulo.");
  }
  return text;
}

std::string requiredText(const json& body, const char* field) {
  const auto it = body.find(field);
  if (it == body.end() || !it->is_string()) {
    throw HttpError(400, std::string("Falta el campo ") + field + " o no es texto.");
  }
  return checkedText(*it, field);
}

std::optional<std::string> optionalText(const json& body, const char* field) {
  const auto it = body.find(field);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw HttpError(400, std::string("El campo ") + field + " no es texto.");
  return checkedText(*it, field);
}

std::string normaliseEmail(const std::string& raw) {
  const auto first = raw.find_first_not_of(" \t\r\n");
  const auto last = raw.find_last_not_of(" \t\r\n");
  // Blank input has no first character to keep; it becomes the empty string and fails the length
  // test below.
  std::string email = first == std::string::npos ? std::string() : raw.substr(first, last - first + 1);
  for (char& c : email) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto at = email.find('@');
  // Demands exactly one @ with something on both sides, no inner whitespace and 3 to 254 bytes.
  // "a@b" is the shortest form that passes.
  if (email.size() < 3 || email.size() > 254 || at == std::string::npos || at == 0 || at + 1 == email.size() ||
      email.find('@', at + 1) != std::string::npos || email.find_first_of(" \t\r\n") != std::string::npos) {
    throw HttpError(400, "El correo no es válido.");
  }
  return email;
}

void checkNewPassword(const std::string& password) {
  // Characters, not bytes: the client counts what the user typed.
  if (protocol::characterCount(password) < 8) throw HttpError(400, "La contraseña debe tener al menos 8 caracteres.");
  if (password.size() > 1024) throw HttpError(400, "La contraseña es demasiado larga.");
}

// Cuts a free text to at most `limit` bytes without splitting a character.
std::string clip(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be dropped. If it continues a character, the cut would fall
  // inside that character, so end moves back to its lead byte. For "año" with limit 2, text[2] is
  // the second byte of ñ, end becomes 1 and "a" remains.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::optional<std::int64_t> parseCount(const std::string& text) {
  // Eighteen digits at most: the largest, 999999999999999999, still fits a signed 64-bit number,
  // so the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    // Signs, spaces and decimal points are refused too, so the result is never negative.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An absent or empty parameter means the caller's own data. The returned id is only what the
// request claims; each handler must check the caller's right to it.
std::string ownerParam(const httplib::Request& req, const std::string& callerId) {
  const std::string owner = req.has_param("owner") ? req.get_param_value("owner") : std::string();
  return owner.empty() ? callerId : owner;
}

// Unlike optionalText, a value of another type counts as absent here, so this suits stored data
// and rows whose refusal is not an HTTP error.
std::optional<std::string> textOf(const json& object, const char* field) {
  const auto it = object.find(field);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Joins the parts of composite row keys. Without a separator, "ab" with "c" and "a" with "bc"
// would give the same key.
constexpr char kKeySeparator = '\x1f';

// An epoch-millisecond time: a JSON integer that fits a signed 64-bit number.
std::optional<std::int64_t> timeOf(const json& value) {
  // The parser holds non-negative integers as unsigned, and is_number_integer is true for those as
  // well. The unsigned case must therefore come first, or a value above INT64_MAX would be
  // converted to a negative time. Fractions such as 1.5 reach the end and give nothing.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

Service::Service(Storage& storage, ServiceOptions options)
    : storage_(storage),
      options_(std::move(options)),
      hashGate_(options_.hashSlots, options_.hashWaiters, std::chrono::milliseconds(options_.hashWaitMs)) {
  initCrypto();
  std::string secret = options_.secret;
  if (secret.empty()) secret = storage_.settingOrInsert("token_signing_key", randomKeyHex());
  signer_ = std::make_unique<TokenSigner>(secret);
  dummyHash_ = hashPassword(randomToken(), options_.lightPasswordHashing);
  if (options_.mailStore) {
    mailer_ =
        std::make_unique<mail::Mailer>(storage_, options_.mailStore, secret, options_.mail, [this] { return now(); });
  }
  openFiles();
  purgeDueAccounts();
}

void Service::purgeDueAccounts() {
  storage_.pruneRateWindows(now());
  for (const std::string& userId : storage_.accountsDueForPurge(now())) {
    storage_.transaction([&] {
      // What the account wrote in others' streams loses its author; moving those rows forward
      // lets the owners' computers pull the change.
      std::map<std::string, std::vector<std::pair<std::string, std::string>>> orphaned;
      for (auto& [owner, table, key] : storage_.purgeAccount(userId)) orphaned[owner].emplace_back(table, key);
      for (const auto& [owner, keys] : orphaned) resequence(owner, keys);
    });
    if (mailer_) mailer_->store().forgetUser(userId);
    releaseStream(userId);
  }
}

// Milliseconds since the Unix epoch, the unit of the times and durations handled here. A clock set
// in the options replaces the system's.
std::int64_t Service::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::vector<std::pair<protocol::Endpoint, Service::Handler>>& Service::routes() {
  using E = protocol::Endpoint;
  static const std::vector<std::pair<E, Handler>> table = {
      {E::Register, &Service::registerAccount},
      {E::Login, &Service::login},
      {E::Refresh, &Service::refresh},
      {E::Logout, &Service::logout},
      {E::PasswordStatus, &Service::passwordStatus},
      {E::ChangePassword, &Service::changePassword},
      {E::Restore, &Service::restore},
      {E::DeleteAccount, &Service::deleteAccount},
      {E::Feedback, &Service::feedback},
      {E::Google, &Service::googleSignIn},
      {E::Push, &Service::push},
      {E::Pull, &Service::pull},
      {E::SharedOwners, &Service::shared},
      {E::SharedByMe, &Service::sharedByMe},
      {E::SpaceMembers, &Service::members},
      {E::Invite, &Service::invite},
      {E::RemoveMember, &Service::removeMember},
      {E::ReceivedInvites, &Service::receivedInvites},
      {E::AcceptInvite, &Service::acceptInvite},
      {E::RejectInvite, &Service::rejectInvite},
      {E::CancelInvite, &Service::withdrawInvite},
      {E::CalendarFeed, &Service::calendarFeed},
      {E::CreateCalendarFeed, &Service::createCalendarFeed},
      {E::DeleteCalendarFeed, &Service::deleteCalendarFeed},
      {E::EmailCapability, &Service::emailCapability},
      {E::EmailTransport, &Service::setEmailTransport},
      {E::NotificationPreferences, &Service::notificationPreferences},
      {E::SetNotificationPreferences, &Service::setNotificationPreferences},
      {E::TaskCreated, &Service::taskCreated},
      {E::SmtpConfig, &Service::smtpConfig},
      {E::SaveSmtpConfig, &Service::saveSmtpConfig},
      {E::TestSmtpConfig, &Service::testSmtpConfig},
      {E::DeleteSmtpConfig, &Service::deleteSmtpConfig},
      {E::UploadUrl, &Service::uploadUrl},
      {E::UploadComplete, &Service::uploadComplete},
      {E::DownloadUrl, &Service::downloadUrl},
      {E::StorageUsage, &Service::storageUsage},
  };
  return table;
}

std::vector<protocol::Endpoint> Service::servedEndpoints() {
  std::vector<protocol::Endpoint> served;
  for (const auto& route : routes()) served.push_back(route.first);
  return served;
}

void Service::mount(HttpServer& server) {
  auto wrap = [this](Handler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      try {
        (this->*handler)(req, res);
      } catch (const HttpError& error) {
        sendError(res, error.status, error.what(), error.extra);
      } catch (const json::exception&) {
        sendError(res, 400, "El cuerpo de la petición no tiene la forma esperada.");
      } catch (const StorageFull&) {
        metrics_.counter("pluro_storage_full_total", "Writes refused because the database's disk is full").add();
        sendError(res, 507, kDiskFull, codeFields(protocol::error_body::kStorageFull));
      } catch (const StorageUnavailable&) {
        sendError(res, 503, kStorageFailed, codeFields(protocol::error_body::kStorageUnavailable));
      }
    };
  };
  for (const auto& [id, handler] : routes()) {
    const auto& call = protocol::endpoint(id);
    server.route(std::string(protocol::methodName(call.method)), protocol::routePattern(call), std::string(call.path),
                 wrap(handler));
  }
  server.route("GET", "/feeds/([^/]+)\\.ics", "/feeds/{token}.ics", wrap(&Service::feed));
  mountFiles(server);
  server.route("GET", "/healthz", "/healthz",
               [this](const httplib::Request& req, httplib::Response& res) { health(req, res); });
  server.route("GET", "/metrics", "/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  metrics_.counter("pluro_sync_pushes_total", "Pushes answered 200");
  for (const char* status : {"ok", "stale", "denied"}) {
    metrics_.counter("pluro_sync_rows_pushed_total", "Rows of pushes answered 200, by the status each got",
                     {{"status", status}});
  }
}

void Service::health(const httplib::Request&, httplib::Response& res) {
  try {
    storage_.setting("token_signing_key");
    sendJson(res, json{{"status", "ok"}});
  } catch (const std::exception&) {
    sendJson(res, json{{"status", "unavailable"}, {"message", "La base de datos no responde."}}, 503);
  }
}

std::optional<Service::Caller> Service::authenticate(const httplib::Request& req, httplib::Response& res,
                                                     bool allowPending) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) {
    sendError(res, 401, "Falta el token de acceso.");
    return std::nullopt;
  }
  const std::int64_t at = now();
  const auto claims = signer_->verify(header.substr(prefix.size()), at);
  auto user = claims ? storage_.userById(claims->userId) : std::nullopt;
  if (user && user->purgeAt && *user->purgeAt <= at) {
    purgeDueAccounts();
    user.reset();
  }
  if (!user) {
    sendError(res, 401, kInvalidAccessToken);
    return std::nullopt;
  }
  if (user->purgeAt && !allowPending) {
    sendError(res, 401, kPendingDeletion, pendingDeletionFields(*user->purgeAt));
    return std::nullopt;
  }
  // A signed, unexpired token still dies with its session: a sign-out, a reused refresh token or
  // a password change elsewhere ends it at once. (A pending account answers as above first, so
  // that its computers learn why; only the deletion itself gets this far.)
  if (!user->purgeAt && !storage_.sessionActive(claims->sessionId)) {
    sendError(res, 401, kInvalidAccessToken);
    return std::nullopt;
  }
  return Caller{claims->userId, claims->deviceId};
}

json Service::issueSession(const User& user, const std::string& deviceId, const std::string& family) {
  const std::string refreshToken = randomToken();
  const std::int64_t at = now();
  // A chain begun before sessions were recorded gets its session at its next renewal.
  storage_.insertSession(family, user.id, deviceId, at);
  storage_.insertRefreshToken(
      RefreshToken{sha256Hex(refreshToken), user.id, deviceId, family, at, at + options_.refreshTtlMs, {}, {}});
  const std::string accessToken = signer_->sign(AccessClaims{user.id, deviceId, family, at + options_.accessTtlMs});
  return json{{"accessToken", accessToken}, {"refreshToken", refreshToken}};
}

std::string Service::clientAddress(const httplib::Request& req) const {
  if (options_.trustProxy) {
    const std::string forwarded = req.get_header_value("X-Forwarded-For");
    const auto comma = forwarded.find_last_of(',');
    const std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
    const auto first = last.find_first_not_of(" \t");
    if (first != std::string::npos) return last.substr(first, last.find_last_not_of(" \t") - first + 1);
  }
  return req.remote_addr;
}

// Keys are hashed: the counters keep no e-mail or address in the clear, and a long forwarded
// header makes no long key.
namespace {
std::string rateKey(const char* what, const std::string& value) { return std::string(what) + ":" + sha256Hex(value); }
}  // namespace

void Service::checkRate(const std::string& key) {
  const std::int64_t at = now();
  if (const auto window = storage_.rateWindow(key); window && window->blockedUntil > at) {
    // What was refused, by the kind of key (`login-account`, `signup-address`…), never the key.
    metrics_
        .counter("pluro_rate_limited_total", "Credential calls refused by a rate limit",
                 {{"limit", key.substr(0, key.find(':'))}})
        .add();
    throw HttpError(429, kTooManyAttempts, retryFields(protocol::error_body::kRateLimited, window->blockedUntil - at));
  }
}

void Service::countRate(const RatePolicy& policy, const std::string& key) {
  storage_.transaction([&] {
    const std::int64_t at = now();
    RateWindow window = storage_.rateWindow(key).value_or(RateWindow{key, at, 0, 0, 0, 0});
    if (window.blockedUntil > at) return;  // already refused: nothing more to count
    if (window.windowStart + policy.windowMs <= at) {
      window.windowStart = at;
      window.count = 0;
    }
    if (++window.count >= policy.limit) {
      // Each block lasts twice the one before, up to the cap.
      std::int64_t lockout = policy.lockoutMs;
      for (std::int64_t i = 0; i < window.strikes && lockout < policy.maxLockoutMs; ++i) lockout *= 2;
      window.strikes += 1;
      window.blockedUntil = at + std::min(lockout, policy.maxLockoutMs);
      window.windowStart = at;
      window.count = 0;
    }
    window.expiresAt = std::max(window.windowStart + policy.windowMs, window.blockedUntil) + kStrikeMemoryMs;
    storage_.saveRateWindow(window);
  });
}

template <typename F>
auto Service::hashing(F&& work) {
  const HashGate::Slot slot(hashGate_);
  if (!slot) {
    metrics_.counter("pluro_hashing_refused_total", "Credential calls refused while every hashing slot was busy").add();
    throw HttpError(503, kBusy, retryFields(protocol::error_body::kServerBusy, 1000));
  }
  return work();
}

// The common answer of register, login and restore. They call it inside their transaction, once
// the device is known to exist, so that the device and its first token are stored together.
json Service::authAnswer(const User& user, const std::string& deviceId) {
  json answer = issueSession(user, deviceId, newUuid());
  answer["user"] = json{{"id", user.id}, {"email", user.email}, {"displayName", person(user.id)["display_name"]}};
  answer["device"] = json{{"id", deviceId}};
  return answer;
}

// Does not fail for an unknown user or a missing profile: the texts are then empty and the avatar
// null, so lists of people can still be shown.
json Service::person(const std::string& userId) {
  const auto user = storage_.userById(userId);
  json out{{"user_id", userId}, {"email", user ? user->email : ""}, {"display_name", ""}, {"avatar", nullptr}};
  // The profile is an ordinary synced row under the fixed key "1" that pushRow gives to
  // singletons, so a name changed on a desktop shows here after its push.
  if (const auto profile = storage_.row(userId, "user_profile", "1")) {
    const json data = json::parse(profile->data, nullptr, false);
    if (data.is_object()) {
      if (const auto name = textOf(data, "display_name")) out["display_name"] = *name;
      if (const auto avatar = textOf(data, "avatar")) out["avatar"] = *avatar;
    }
  }
  return out;
}

void Service::registerAccount(const httplib::Request& req, httplib::Response& res) {
  const json body = parseObject(req);
  const std::string email = normaliseEmail(requiredText(body, "email"));
  const std::string password = requiredText(body, "password");
  checkNewPassword(password);
  const std::string deviceName = clip(optionalText(body, "deviceName").value_or("Escritorio"), 200);
  const std::string addressKey = rateKey("register-address", clientAddress(req));
  const std::string accountKey = rateKey("register-account", email);
  checkRate(addressKey);
  checkRate(accountKey);
  countRate(options_.rateLimits.registerAttemptsPerAddress, addressKey);
  countRate(options_.rateLimits.registerAttemptsPerAccount, accountKey);
  purgeDueAccounts();
  if (const auto existing = storage_.userByEmail(email)) {
    throw HttpError(409, existing->purgeAt ? kSignUpPendingDeletion : "Ya existe una cuenta con ese correo.");
  }
  const std::string hash = hashing([&] { return hashPassword(password, options_.lightPasswordHashing); });
  const User user{newUuid(), email, hash, now(), std::nullopt};
  json answer;
  storage_.transaction([&] {
    if (!storage_.insertUser(user)) throw HttpError(409, "Ya existe una cuenta con ese correo.");
    const std::string deviceId = newUuid();
    storage_.insertDevice(deviceId, user.id, deviceName, user.createdAt);
    answer = authAnswer(user, deviceId);
  });
  sendJson(res, answer, 201);
}

void Service::login(const httplib::Request& req, httplib::Response& res) {
  const json body = parseObject(req);
  const std::string email = normaliseEmail(requiredText(body, "email"));
  const std::string password = requiredText(body, "password");
  const std::string deviceName = clip(optionalText(body, "deviceName").value_or("Escritorio"), 200);
  const auto deviceId = optionalText(body, "deviceId");
  // A blocked account or address is refused before any password is checked, the right one too:
  // otherwise the answer to a guess would still tell whether it was right.
  const std::string addressKey = rateKey("login-address", clientAddress(req));
  const std::string accountKey = rateKey("login-account", email);
  checkRate(accountKey);
  checkRate(addressKey);
  purgeDueAccounts();
  const auto user = storage_.userByEmail(email);
  const bool right = hashing([&] {
    if (user && user->passwordHash) return verifyPassword(*user->passwordHash, password);
    verifyPassword(dummyHash_, password);  // an unknown e-mail takes as long as a wrong password
    return false;
  });
  if (!right) {
    countRate(options_.rateLimits.loginFailuresPerAccount, accountKey);
    countRate(options_.rateLimits.loginFailuresPerAddress, addressKey);
    throw HttpError(401, "Correo o contraseña inválidos.");
  }
  storage_.deleteRateWindow(accountKey);
  // Only the right password learns that the account is pending deletion.
  if (user->purgeAt) {
    const std::string restoreToken = randomToken();
    const std::int64_t at = now();
    storage_.insertRestoreToken(
        RestoreToken{sha256Hex(restoreToken), user->id, at, at + options_.restoreTtlMs, std::nullopt});
    json extra = pendingDeletionFields(*user->purgeAt);
    extra[std::string(body::kRestoreToken)] = restoreToken;
    throw HttpError(403, kSignInPendingDeletion, std::move(extra));
  }
  json answer;
  storage_.transaction([&] {
    std::string device = deviceId.value_or("");
    if (device.empty() || !storage_.deviceBelongsTo(device, user->id)) {
      device = newUuid();
      storage_.insertDevice(device, user->id, deviceName, now());
    }
    answer = authAnswer(*user, device);
  });
  sendJson(res, answer);
}

void Service::refresh(const httplib::Request& req, httplib::Response& res) {
  const json body = parseObject(req);
  const std::string token = requiredText(body, "refreshToken");
  const std::string addressKey = rateKey("refresh-address", clientAddress(req));
  checkRate(addressKey);
  if (const auto presented = storage_.refreshTokenByHash(sha256Hex(token))) {
    const std::string accountKey = rateKey("refresh-account", presented->userId);
    checkRate(accountKey);
    countRate(options_.rateLimits.refreshAttemptsPerAccount, accountKey);
  }
  purgeDueAccounts();
  json answer;
  bool refused = false;
  std::optional<std::int64_t> pendingPurgeAt;
  storage_.transaction([&] {
    refused = false;  // a transaction may run again (storage.h): each run decides afresh
    pendingPurgeAt.reset();
    const auto stored = storage_.refreshTokenByHash(sha256Hex(token));
    const std::int64_t at = now();
    const auto user = stored ? storage_.userById(stored->userId) : std::nullopt;
    // The deletion revoked every token of the account, yet a computer that still holds one must
    // hear why it is refused: that is how it learns the account was deleted elsewhere.
    if (stored && stored->expiresAt > at && user && user->purgeAt) {
      pendingPurgeAt = user->purgeAt;
      return;
    }
    if (!stored || stored->revokedAt || stored->expiresAt <= at || !user) {
      refused = true;
      return;
    }
    // A token presented a second time was copied: end every session that descends from it.
    if (stored->usedAt || !storage_.consumeRefreshToken(stored->hash, at)) {
      storage_.revokeFamily(stored->family, at);
      refused = true;
      return;
    }
    answer = issueSession(*user, stored->deviceId, stored->family);
  });
  if (pendingPurgeAt) throw HttpError(401, kPendingDeletion, pendingDeletionFields(*pendingPurgeAt));
  if (refused) {
    countRate(options_.rateLimits.refreshFailuresPerAddress, addressKey);
    throw HttpError(401, "Sesión inválida o expirada.");
  }
  sendJson(res, answer);
}

void Service::logout(const httplib::Request& req, httplib::Response& res) {
  const json body = parseObject(req);
  const std::string token = requiredText(body, "refreshToken");
  // Needs no access token, so a client whose session has lapsed can still sign out. An unknown
  // token also answers 204, which makes repeating the call harmless. Revoking the family ends the
  // newest token even if an older one was sent.
  if (const auto stored = storage_.refreshTokenByHash(sha256Hex(token))) storage_.revokeFamily(stored->family, now());
  res.status = 204;
}

// False tells the client that changePassword will not ask for a current password.
void Service::passwordStatus(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const auto user = storage_.userById(caller->userId);
  sendJson(res, json{{"hasPassword", user && user->passwordHash.has_value()}});
}

void Service::changePassword(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const json body = parseObject(req);
  const std::string newPassword = requiredText(body, "newPassword");
  const auto currentPassword = optionalText(body, "currentPassword");
  checkNewPassword(newPassword);
  const auto user = storage_.userById(caller->userId);
  // 403, not 401: a wrong current password must not look like an expired session to the client.
  if (user->passwordHash &&
      (!currentPassword || !hashing([&] { return verifyPassword(*user->passwordHash, *currentPassword); }))) {
    throw HttpError(403, "La contraseña actual no es válida.");
  }
  const std::string hash = hashing([&] { return hashPassword(newPassword, options_.lightPasswordHashing); });
  storage_.transaction([&] {
    storage_.setPasswordHash(user->id, hash);
    // Other devices signed in with the old password must sign in again.
    storage_.revokeUserTokensExceptDevice(user->id, caller->deviceId, now());
  });
  res.status = 204;
}

void Service::restore(const httplib::Request& req, httplib::Response& res) {
  const json body = parseObject(req);
  const std::string token = requiredText(body, "restoreToken");
  const std::string deviceName = clip(optionalText(body, "deviceName").value_or("Escritorio"), 200);
  const auto deviceId = optionalText(body, "deviceId");
  const std::string addressKey = rateKey("restore-address", clientAddress(req));
  checkRate(addressKey);
  const std::string hash = sha256Hex(token);
  if (const auto presented = storage_.restoreTokenByHash(hash)) {
    const std::string accountKey = rateKey("restore-account", presented->userId);
    checkRate(accountKey);
    countRate(options_.rateLimits.restoreAttemptsPerAccount, accountKey);
  }
  purgeDueAccounts();
  json answer;
  bool refused = false;
  storage_.transaction([&] {
    refused = false;  // a transaction may run again (storage.h): each run decides afresh
    const auto stored = storage_.restoreTokenByHash(hash);
    const std::int64_t at = now();
    // Unknown, used (a restore removes them all) and expired tokens alike: the way on is to sign
    // in again. An erased account took its tokens with it.
    const auto user = stored ? storage_.userById(stored->userId) : std::nullopt;
    if (!user || !storage_.consumeRestoreToken(hash, at)) {
      refused = true;
      return;
    }
    storage_.clearPendingDeletion(user->id);
    storage_.deleteRestoreTokens(user->id);
    std::string device = deviceId.value_or("");
    if (device.empty() || !storage_.deviceBelongsTo(device, user->id)) {
      device = newUuid();
      storage_.insertDevice(device, user->id, deviceName, at);
    }
    User restored = *user;
    restored.purgeAt.reset();
    answer = authAnswer(restored, device);
  });
  if (refused) {
    countRate(options_.rateLimits.restoreFailuresPerAddress, addressKey);
    throw HttpError(401, kRestoreExpired);
  }
  sendJson(res, answer);
}

void Service::deleteAccount(const httplib::Request& req, httplib::Response& res) {
  // Accounts already pending are let through so that a repeated request hears 409 with its own
  // text, not the general 401.
  const auto caller = authenticate(req, res, true);
  if (!caller) return;
  const auto user = storage_.userById(caller->userId);
  if (user->purgeAt) throw HttpError(409, kAlreadyDeleted);
  const std::int64_t at = now();
  // Nothing is erased here. The data stays until purgeDueAccounts finds this time passed, and
  // restore can undo the mark until then.
  const std::int64_t purgeAt = at + options_.deletionGraceMs;
  storage_.transaction([&] {
    storage_.markPendingDeletion(user->id, purgeAt, at);
    // Every computer of the account is signed out; a restore signs in afresh.
    storage_.revokeUserTokens(user->id, at);
  });
  sendJson(res, json{{"purgeAt", isoTime(purgeAt)}});
}

// Moves rows to the end of the owner's stream without changing their contents. If rows 3 and 7 get
// the numbers 41 and 42, a client whose cursor is at 40 reads both at its next pull. Callers run
// it inside a transaction, so the new numbers appear together with the change that caused them.
void Service::resequence(const std::string& ownerId, const std::vector<std::pair<std::string, std::string>>& keys) {
  for (const auto& [table, key] : keys) storage_.setRowSeq(ownerId, table, key, storage_.nextSeq(ownerId));
}

namespace {

const json kNull;
const json kFalse = false;
const json kTrue = true;

// Writes `value` as JSON text at the end of `out`, as `dump()` would, without a string of its own.
void appendJson(std::string& out, const json& value) {
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::strict);
  writer.dump(value, false, false, 0);
}

// The members of a stored row's data in the order the JSON library writes an object's members
// (by name), each with the index of its sent column or one of the row's own fields.
struct DataMember {
  std::string name;
  int column;       // index in the table's sent columns; or one of the fields below
  std::string key;  // `"name":`
};
constexpr int kIdField = -1;
constexpr int kCreatedField = -2;
constexpr int kUpdatedField = -3;
constexpr int kDeletedField = -4;

const std::vector<DataMember>& dataMembers(const Table& table) {
  static std::mutex mutex;
  static std::map<const Table*, std::vector<DataMember>> byTable;
  std::lock_guard lock(mutex);
  auto& members = byTable[&table];
  if (members.empty()) {
    for (std::size_t i = 0; i < table.sent.size(); ++i) {
      members.push_back({std::string(table.sent[i].name), static_cast<int>(i), {}});
    }
    members.push_back({"created_at", kCreatedField, {}});
    members.push_back({"updated_at", kUpdatedField, {}});
    if (table.key != RowKey::Singleton) {
      members.push_back({"id", kIdField, {}});
      members.push_back({"deleted_at", kDeletedField, {}});
    }
    std::sort(members.begin(), members.end(), [](const DataMember& a, const DataMember& b) { return a.name < b.name; });
    for (auto& member : members) member.key = json(member.name).dump() + ":";
  }
  return members;
}

// A pushed row's sent values, by column name (null pointers for the columns it does not carry).
struct SentValues {
  const Table& table;
  const std::vector<const json*>& values;

  const json* value(std::string_view name) const {
    for (std::size_t i = 0; i < table.sent.size(); ++i) {
      if (table.sent[i].name == name) return values[i];
    }
    return nullptr;
  }
  std::optional<std::string> text(std::string_view name) const {
    const json* found = value(name);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }
};

}  // namespace

Service::PreparedRow Service::prepareRow(const Caller& caller, const Table& table, const json& row) const {
  // A refusal says why, for the pusher's logs; the row is not stored.
  const auto denied = [](const std::string& reason = "La fila no tiene la forma esperada.") {
    PreparedRow refused;
    refused.refused = PushResult{"denied", 0, reason};
    return refused;
  };
  if (!row.is_object()) return denied();
  const bool singleton = table.key == RowKey::Singleton;

  std::string owner = caller.userId;
  if (!singleton) {
    const auto it = row.find("owner_id");
    if (it != row.end() && !it->is_null()) {
      if (!it->is_string()) return denied();
      if (!it->get_ref<const std::string&>().empty()) owner = it->get<std::string>();
    }
    if (!protocol::isUuid(owner)) return denied("«owner_id» no es un identificador (UUID)");
  }

  // The row's own times keep to the protocol's range, and its `updated_at` may not run ahead of
  // this service's clock by more than a drifting computer's: a row stamped in the far future
  // would win every later edit of everyone by last-write-wins.
  const auto updatedIt = row.find("updated_at");
  if (updatedIt == row.end()) return denied("Falta «updated_at»");
  if (auto problem = protocol::timeProblem("updated_at", *updatedIt)) return denied(*problem);
  const std::int64_t updatedAt = *timeOf(*updatedIt);
  if (updatedAt > now() + protocol::limits::kMaxClockSkewMs) {
    return denied("«updated_at» está en el futuro; revisa la hora del equipo");
  }
  std::int64_t createdAt = updatedAt;
  if (const auto it = row.find("created_at"); it != row.end() && !it->is_null()) {
    if (auto problem = protocol::timeProblem("created_at", *it)) return denied(*problem);
    createdAt = *timeOf(*it);
  }
  std::optional<std::int64_t> deletedAt;
  if (const auto it = row.find("deleted_at"); !singleton && it != row.end() && !it->is_null()) {
    if (auto problem = protocol::timeProblem("deleted_at", *it)) return denied(*problem);
    deletedAt = timeOf(*it);
  }

  // Every value keeps to its column's kind and limit: what is stored here reaches every
  // computer of the owner and of the space's members. `values` holds each sent column's value
  // (the row's, normalised for booleans), null where the row does not carry one.
  const std::size_t columns = table.sent.size();
  std::vector<const json*> values(columns, nullptr);
  std::vector<bool> carried(columns, false);  // the row has the member, null or not
  for (std::size_t i = 0; i < columns; ++i) {
    const auto& column = table.sent[i];
    const auto it = row.find(column.name);
    if (it == row.end()) continue;
    carried[i] = true;
    if (it->is_null()) continue;
    if (auto problem = protocol::valueProblem(column, *it)) return denied(*problem);
    if (column.kind == ColumnKind::Bool) {
      values[i] = (it->is_boolean() ? it->get<bool>() : *it == 1) ? &kTrue : &kFalse;
      continue;
    }
    values[i] = &*it;
  }
  const SentValues sent{table, values};
  const auto valueOf = [&](std::string_view name) { return sent.value(name); };
  const auto textIn = [&](std::string_view name) { return sent.text(name); };

  std::optional<std::string> id;
  if (!singleton) {
    const auto it = row.find("id");
    if (it != row.end() && !it->is_null()) {
      if (!it->is_string() || !protocol::isUuid(it->get_ref<const std::string&>())) {
        return denied("«id» no es un identificador (UUID)");
      }
      id = it->get<std::string>();
    }
  }
  std::string rowKey;
  switch (table.key) {
    case RowKey::Id:
      if (!id) return denied("Falta «id»");
      rowKey = *id;
      break;
    case RowKey::TaskTag: {
      const auto task = textIn("task_id");
      const auto tag = textIn("tag_id");
      if (!task || !tag) return denied("Faltan «task_id» o «tag_id»");
      rowKey = *task + kKeySeparator + *tag;
      break;
    }
    case RowKey::Reminder: {
      const auto task = textIn("task_id");
      const auto unit = textIn("lead_unit");
      const auto channel = textIn("channel");
      const json* amount = valueOf("lead_amount");
      if (!task || !unit || !channel || !amount) {
        return denied("Faltan la actividad o el aviso del recordatorio");
      }
      rowKey = *task + kKeySeparator + amount->dump() + kKeySeparator + *unit + kKeySeparator + *channel;
      break;
    }
    case RowKey::Singleton: rowKey = "1"; break;
  }

  PreparedRow prepared;
  prepared.owner = std::move(owner);
  prepared.updatedAt = updatedAt;
  prepared.createdAt = createdAt;
  prepared.deletedAt = deletedAt;
  prepared.values = std::move(values);
  prepared.carried = std::move(carried);
  prepared.id = std::move(id);
  prepared.rowKey = std::move(rowKey);
  return prepared;
}

Service::PushResult Service::storeRow(const Caller& caller, const Table& table, PreparedRow& prepared, PushMemo& memo) {
  if (prepared.refused) return *prepared.refused;
  const auto denied = [](const std::string& reason = "La fila no tiene la forma esperada.") {
    return PushResult{"denied", 0, reason};
  };
  const std::string& owner = prepared.owner;
  const std::int64_t updatedAt = prepared.updatedAt;
  const std::int64_t createdAt = prepared.createdAt;
  const std::optional<std::int64_t>& deletedAt = prepared.deletedAt;
  std::vector<const json*>& values = prepared.values;
  const std::vector<bool>& carried = prepared.carried;
  const std::optional<std::string>& id = prepared.id;
  const std::string& rowKey = prepared.rowKey;
  const std::size_t columns = table.sent.size();
  const SentValues sent{table, values};
  const auto valueOf = [&](std::string_view name) { return sent.value(name); };
  const auto textIn = [&](std::string_view name) { return sent.text(name); };
  const std::string tableName(table.name);
  const auto existing = storage_.row(owner, tableName, rowKey);
  // The stored version's columns, read only when needed: a client normally sends every column.
  std::optional<json> existingFields;
  bool existingReadable = false;  // the stored data is a JSON object
  const auto existingData = [&]() -> const json& {
    if (!existingFields) {
      existingFields = existing ? json::parse(existing->data, nullptr, false) : json::object();
      existingReadable = existingFields->is_object();
      if (!existingReadable) existingFields = json::object();
    }
    return *existingFields;
  };
  // A column the row does not carry keeps what the service holds; a new row starts without it.
  for (std::size_t i = 0; i < columns; ++i) {
    if (carried[i]) {
      if (!values[i]) values[i] = &kNull;
      continue;
    }
    const auto& column = table.sent[i];
    const auto kept = existingData().find(column.name);
    if (kept != existingData().end()) {
      values[i] = &*kept;
    } else {
      values[i] = column.kind == ColumnKind::Bool ? &kFalse : &kNull;
    }
  }

  // A row no client could store is refused: a column the local schema declares NOT NULL left
  // empty, or a row it names (its space, activity, parent, tag, block) missing from the owner's
  // stream.
  for (std::size_t i = 0; i < columns; ++i) {
    const auto& column = table.sent[i];
    const json& value = *values[i];
    if (value.is_null()) {
      if (column.notNull) return denied("Falta «" + std::string(column.name) + "»");
      continue;
    }
    if (column.references.empty()) continue;
    const std::string target = value.get<std::string>();
    const bool isParent = table.name == "tasks" && column.name == protocol::kParentColumn;
    if (isParent && id && target == *id) return denied("Una actividad no puede ser subtarea de sí misma");
    const std::string referencedTable(column.references);
    if (!isParent && memo.exists(owner, referencedTable, target)) continue;
    const auto referenced = storage_.row(owner, referencedTable, target);
    if (!referenced) return denied("«" + std::string(column.name) + "» nombra una fila que no existe");
    if (isParent) {
      // Subtasks keep one level: a parent is a top-level activity.
      const json parent = json::parse(referenced->data, nullptr, false);
      if (!parent.is_object() || !parent.value(std::string(protocol::kParentColumn), json()).is_null()) {
        return denied("Una subtarea no puede tener subtareas");
      }
    } else {
      memo.add(owner, referencedTable, target);
    }
  }
  // Nor may an activity with subtasks of its own become one: they would end two levels down.
  const json* parentValue = table.name == "tasks" ? valueOf(protocol::kParentColumn) : nullptr;
  if (parentValue && id && !deletedAt && !parentValue->is_null()) {
    bool wasTopLevel = false;
    if (existing) {
      const json& before = existingData();
      wasTopLevel = existingReadable && before.value(std::string(protocol::kParentColumn), json()).is_null();
    }
    if (wasTopLevel && storage_.hasSubtasks(owner, *id))
      return denied("Una actividad con subtareas no puede ser subtarea");
  }

  std::optional<std::string> space;
  std::optional<std::string> taskId;
  switch (table.space) {
    case SpaceLink::None: break;
    case SpaceLink::Self: space = id; break;
    case SpaceLink::SpaceColumn: space = textIn("space_id"); break;
    case SpaceLink::Task:
      taskId = textIn("task_id");
      if (!taskId) return denied("Falta «task_id»");
      if (const auto task = storage_.row(owner, "tasks", *taskId)) space = task->spaceId;
      break;
  }

  if (owner != caller.userId) {
    // Another owner's stream takes only rows of the spaces that owner shares with the caller, and
    // only of the kinds members may change; a row may not be moved in or out of such a space either.
    if (!table.memberWritable || !space || !storage_.isMember(owner, *space, caller.userId)) {
      return denied("Esa fila no es de un espacio compartido contigo");
    }
    if (existing && (!existing->spaceId || !storage_.isMember(owner, *existing->spaceId, caller.userId))) {
      return denied();
    }
  }

  // A live e-mail reminder is taken only from an account that has a sender for it; the desktop
  // turns a refused one into a native one. Their deletions are always taken.
  if (table.name == "task_reminders" && textIn("channel") == "email" && !deletedAt && !memo.emailRemindersAccepted) {
    return denied("Tu cuenta no puede enviar recordatorios por correo ahora");
  }

  // A comment belongs to its author. The owner of the stream may only delete someone else's
  // comment, or one whose author's account was erased. A refused change puts the service's
  // version back in the stream, so the pusher, which stops sending it, receives the true text at
  // its next pull.
  if (table.name == "task_comments" && existing && existing->createdBy != caller.userId) {
    const json* body = valueOf("body");
    const bool ownerDeletes =
        owner == caller.userId && deletedAt && body && *body == existingData().value("body", json());
    if (!ownerDeletes) {
      const std::int64_t seq = storage_.nextSeq(owner);
      storage_.setRowSeq(owner, existing->table, existing->rowKey, seq);
      return PushResult{"denied", seq, "Ese comentario es de otra persona"};
    }
  }

  // Last write wins on `updated_at`; on equal times the later push wins. An older version is not
  // stored, and the service's own version is put back at the end of the stream so that the pusher,
  // which marks its row clean, reads the winner at its next pull.
  if (existing && updatedAt < existing->updatedAt) {
    const std::int64_t seq = storage_.nextSeq(owner);
    storage_.setRowSeq(owner, existing->table, existing->rowKey, seq);
    return PushResult{"stale", seq, {}};
  }

  // The stored data: the sent columns, the row's id and its times, written as the JSON object
  // they make (members by name).
  std::string data = "{";
  {
    // One writer for the whole object: it appends to `data` as it goes.
    nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(data), ' ',
                                              json::error_handler_t::strict);
    bool first = true;
    for (const auto& member : dataMembers(table)) {
      if (member.column == kIdField && !id) continue;
      if (!first) data += ',';
      first = false;
      data += member.key;
      switch (member.column) {
        case kIdField: writer.dump(json(*id), false, false, 0); break;
        case kCreatedField: data += std::to_string(createdAt); break;
        case kUpdatedField: data += std::to_string(updatedAt); break;
        case kDeletedField: data += deletedAt ? std::to_string(*deletedAt) : std::string("null"); break;
        default: writer.dump(*values[static_cast<std::size_t>(member.column)], false, false, 0);
      }
    }
  }
  data += '}';

  StoredRow stored;
  stored.ownerId = owner;
  stored.table = tableName;
  stored.rowKey = rowKey;
  stored.seq = storage_.nextSeq(owner);
  stored.spaceId = space;
  stored.taskId = taskId;
  // The author is the one who first stored the row; a row whose author was erased stays authorless.
  if (table.authored) stored.createdBy = existing ? existing->createdBy : caller.userId;
  if (table.name == "attachments") {
    stored.originDevice = existing && existing->originDevice ? existing->originDevice : caller.deviceId;
  }
  stored.updatedAt = updatedAt;
  stored.data = std::move(data);
  storage_.upsertRow(stored);
  memo.add(owner, tableName, rowKey);

  // An activity that changes space takes its reminders, tags, sessions, files and comments along:
  // they are filed under the new space and put back in the stream for the members who now see them.
  // A new activity has none yet: a child row is taken only when its activity is stored.
  if (table.name == "tasks" && existing && existing->spaceId != space) {
    const auto children = storage_.rowsOfTask(owner, rowKey);
    for (const auto& [childTable, childKey] : children) storage_.setRowSpace(owner, childTable, childKey, space);
    resequence(owner, children);
  }
  return PushResult{"ok", stored.seq, {}};
}

void Service::push(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const json body = parseObject(req, protocol::limits::kMaxPushBytes);
  const auto changes = body.find("changes");
  if (changes == body.end() || !changes->is_object()) {
    throw HttpError(400, "Falta el campo changes o no es un objeto.");
  }
  for (const auto& [name, rows] : changes->items()) {
    if (!rows.is_array()) throw HttpError(400, "La lista de filas de " + name + " no es una lista.");
  }
  // The answer is written as text, table by table in name order, each result as the object
  // {"reason"?, "server_seq", "status"}.
  std::map<std::string, std::string> results;
  std::map<std::string, std::uint64_t> byStatus;
  const auto append = [&](std::string& out, const PushResult& result) {
    if (!out.empty()) out += ',';
    out += '{';
    if (!result.reason.empty()) {
      out += "\"reason\":";
      appendJson(out, json(result.reason));
      out += ',';
    }
    out += R"("server_seq":)" + std::to_string(result.seq) + R"(,"status":")" + result.status + R"("})";
    byStatus[result.status] += 1;
  };
  // Each row is first judged on its own (its owner, times, values and key), outside the
  // transaction, so that the writer is held only for what needs the stored rows.
  std::map<const Table*, std::vector<PreparedRow>> prepared;
  const bool emailReminders =
      mailer_ && changes->contains("task_reminders") && mailer_->acceptsEmailReminders(caller->userId);
  std::vector<mail::PushedReminder> reminders;                           // what the mail scheduler follows
  std::vector<std::pair<std::string, std::string>> acceptedAttachments;  // (owner, id)
  for (const auto& table : syncTables()) {
    const auto rows = changes->find(std::string(table.name));
    if (rows == changes->end()) continue;
    auto& list = prepared[&table];
    list.reserve(rows->size());
    for (const auto& row : *rows) list.push_back(prepareRow(*caller, table, row));
  }
  std::vector<std::string> owners;
  for (const auto& [table, rows] : prepared) {
    for (const auto& row : rows) {
      if (!row.refused && !row.owner.empty()) owners.push_back(row.owner);
    }
  }
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  storage_.streamTransaction(owners, [&] {
    // A transaction may run more than once (a serialisation conflict on PostgreSQL): each run
    // starts its answer and its counts afresh.
    PushMemo memo;
    memo.emailRemindersAccepted = emailReminders;
    byStatus.clear();
    reminders.clear();
    acceptedAttachments.clear();
    // Parents before children, whatever order the body lists the tables in.
    for (const auto& table : syncTables()) {
      const auto rows = changes->find(std::string(table.name));
      if (rows == changes->end()) continue;
      auto& judged = prepared[&table];
      // Top-level activities first, so that a subtask finds its parent pushed beside it; the
      // results keep the order the rows were sent in.
      std::vector<std::size_t> order(rows->size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (table.name == "tasks") {
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
          const json& row = (*rows)[i];
          return !row.is_object() || row.value(std::string(protocol::kParentColumn), json()).is_null();
        });
      }
      std::vector<PushResult> list(rows->size());
      for (const std::size_t i : order) {
        list[i] = storeRow(*caller, table, judged[i], memo);
        if (mailer_ && table.name == "task_reminders" && list[i].status == "ok") {
          reminders.push_back(pushedReminder(judged[i].owner, table, judged[i]));
        }
      }
      if (table.name == "attachments") {
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (list[i].status == "ok" && judged[i].id) acceptedAttachments.emplace_back(judged[i].owner, *judged[i].id);
        }
      }
      std::string& out = results[std::string(table.name)];
      out.clear();
      for (const auto& result : list) append(out, result);
    }
  });
  if (!reminders.empty()) mailer_->remindersPushed(caller->userId, reminders);
  afterAttachmentsPushed(acceptedAttachments);
  // Tables this service does not know are refused row by row, so the client keeps them.
  for (const auto& [name, rows] : changes->items()) {
    if (findTable(name)) continue;
    std::string& out = results[name];
    for (std::size_t i = 0; i < rows.size(); ++i) {
      append(out, PushResult{"denied", 0, "Este servicio no conoce esa tabla"});
    }
  }
  std::string answer = "{\"results\":{";
  bool first = true;
  for (const auto& [name, list] : results) {
    if (!first) answer += ',';
    first = false;
    appendJson(answer, json(name));
    answer += ":[" + list + "]";
  }
  answer += "}}";
  res.status = 200;
  res.set_content(answer, "application/json");
  // Counted here, where the statuses are known, rather than read back from the answer.
  metrics_.counter("pluro_sync_pushes_total", "Pushes answered 200").add();
  for (const auto& [status, count] : byStatus) {
    metrics_
        .counter("pluro_sync_rows_pushed_total", "Rows of pushes answered 200, by the status each got",
                 {{"status", status}})
        .add(count);
  }
}

void Service::pull(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  if (!req.has_param("since")) throw HttpError(400, "Falta el parámetro since.");
  const auto since = parseCount(req.get_param_value("since"));
  if (!since) throw HttpError(400, "El parámetro since no es un número válido.");
  const std::string owner = ownerParam(req, caller->userId);
  std::optional<std::string> viewer;
  if (owner != caller->userId) {
    viewer = caller->userId;
    bool shares = false;
    for (const auto& m : storage_.sharedWith(caller->userId)) shares = shares || m.ownerId == owner;
    if (!shares) {
      // Nothing is shared any more: an empty stream, and the client drops the owner at its next run.
      sendJson(res, json{{"changes", json::object()}, {"cursor", *since}, {"hasMore", false}});
      return;
    }
  }
  auto rows = storage_.rowsSince(owner, *since, options_.pageSize + 1, viewer);
  const bool hasMore = rows.size() > static_cast<std::size_t>(options_.pageSize);
  if (hasMore) rows.resize(options_.pageSize);
  // The answer is written as text: a stored row is already the JSON object of its sent
  // columns, written by this service, and only gets the service's own fields appended. Parsing
  // and writing a thousand rows again per page would cost more than everything else here.
  std::map<std::string_view, std::string> changes;  // table name to its rows, comma-separated
  std::int64_t cursor = *since;
  const auto copies = cloudCopies(owner, rows);
  for (const auto& stored : rows) {
    cursor = stored.seq;
    const Table* table = findTable(stored.table);
    const std::string& data = stored.data;
    if (!table || data.size() < 2 || data.front() != '{' || data.back() != '}') continue;
    std::string& out = changes[table->name];
    if (!out.empty()) out += ',';
    out.append(data, 0, data.size() - 1);
    bool first = data.find_first_not_of(" \t\r\n", 1) == data.size() - 1;  // the object is empty
    const auto field = [&](const char* name, const std::string& value) {
      if (!first) out += ',';
      first = false;
      out += '"';
      out += name;
      out += "\":";
      out += value;
    };
    const auto text = [](const std::optional<std::string>& value) {
      return value ? json(*value).dump() : std::string("null");
    };
    if (table->key == RowKey::Singleton) {
      field("deleted_at", "null");
    } else {
      field("owner_id", json(stored.ownerId).dump());
    }
    field("server_seq", std::to_string(stored.seq));
    if (table->authored) field("created_by", text(stored.createdBy));
    if (table->name == "attachments") {
      field("origin_device", text(stored.originDevice));
      const auto copy = copies.find(stored.rowKey);
      field("size_bytes", copy == copies.end() ? "0" : std::to_string(copy->second.second));
      field("object_key", copy == copies.end() ? "null" : json(copy->second.first).dump());
    }
    // The service's own mirror rows carry the test's outcome; a pushed one does not.
    if (table->name == "mail_config" && data.find("\"is_verified\":") == std::string::npos) {
      field("is_verified", "false");
      field("last_tested_at", "null");
    }
    out += '}';
  }
  std::string body = "{\"changes\":{";
  bool firstTable = true;
  for (const auto& [name, list] : changes) {
    if (!firstTable) body += ',';
    firstTable = false;
    body += '"';
    body += name;
    body += "\":[";
    body += list;
    body += ']';
  }
  body += "},\"cursor\":" + std::to_string(cursor) + ",\"hasMore\":" + (hasMore ? "true" : "false") + "}";
  res.status = 200;
  res.body = std::move(body);
  res.set_header("Content-Type", "application/json");
}

void Service::shared(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  json list = json::array();
  // One entry per shared space, so an owner who shares two of them appears twice. The client
  // passes owner_id as `owner` to pull.
  for (const auto& m : storage_.sharedWith(caller->userId)) {
    list.push_back(json{{"owner_id", m.ownerId}, {"space_id", m.spaceId}});
  }
  sendJson(res, list);
}

void Service::sharedByMe(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  json list = json::array();
  for (const auto& space : storage_.spacesSharedBy(caller->userId)) list.push_back(json{{"space_id", space}});
  sendJson(res, list);
}

void Service::members(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const std::string space = req.matches[1];
  const std::string owner = ownerParam(req, caller->userId);
  const bool isOwner = owner == caller->userId;
  // A caller who is not a member gets the same answer as for a space that does not exist.
  if (!isOwner && !storage_.isMember(owner, space, caller->userId)) throw HttpError(404, "Ese espacio no existe.");
  json memberList = json::array();
  for (const auto& member : storage_.membersOf(owner, space)) memberList.push_back(person(member));
  json invites = json::array();
  // Members get an empty list: the addresses of people not yet in the space are shown only to its
  // owner.
  if (isOwner) {
    for (const auto& invite : storage_.pendingInvitesOf(owner, space)) {
      invites.push_back(json{{"id", invite.id}, {"email", invite.email}});
    }
  }
  sendJson(res, json{{"owner", person(owner)}, {"members", memberList}, {"invites", invites}, {"is_owner", isOwner}});
}

void Service::invite(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const std::string space = req.matches[1];
  if (ownerParam(req, caller->userId) != caller->userId) {
    throw HttpError(403, "Solo quien es dueño del espacio puede invitar.");
  }
  const json body = parseObject(req);
  const std::string email = normaliseEmail(requiredText(body, "email"));
  const auto spaceRow = storage_.row(caller->userId, "spaces", space);
  const json spaceData = spaceRow ? json::parse(spaceRow->data, nullptr, false) : json();
  if (!spaceData.is_object() || !spaceData.value("deleted_at", json()).is_null()) {
    throw HttpError(404, "Ese espacio no existe.");
  }
  if (storage_.userById(caller->userId)->email == email) throw HttpError(409, "Ese espacio ya es tuyo.");
  if (const auto invited = storage_.userByEmail(email);
      invited && storage_.isMember(caller->userId, space, invited->id)) {
    throw HttpError(409, "Esa persona ya está en el espacio.");
  }
  const auto pendingInvites = storage_.pendingInvitesOf(caller->userId, space);
  for (const auto& pending : pendingInvites) {
    if (pending.email == email) {
      sendJson(res, json{{"id", pending.id}, {"email", email}});
      return;
    }
  }
  // Every pending invitation is a row kept and a card shown to someone: an account may not
  // pile them up without bound.
  if (pendingInvites.size() >= kMaxPendingInvitesPerSpace) {
    throw HttpError(429, "Ese espacio ya tiene demasiadas invitaciones sin contestar.");
  }
  const Invite created{newUuid(), caller->userId, space, email, "pending", now()};
  storage_.insertInvite(created);
  sendJson(res, json{{"id", created.id}, {"email", email}}, 201);
}

void Service::receivedInvites(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const auto user = storage_.userById(caller->userId);
  json list = json::array();
  // Matched by e-mail, so an invite made before the account was registered appears as well.
  for (const auto& invite : storage_.pendingInvitesFor(user->email)) {
    std::string spaceName;
    if (const auto spaceRow = storage_.row(invite.ownerId, "spaces", invite.spaceId)) {
      const json data = json::parse(spaceRow->data, nullptr, false);
      if (data.is_object()) spaceName = textOf(data, "name").value_or("");
    }
    list.push_back(json{{"id", invite.id}, {"space_name", spaceName}, {"from", person(invite.ownerId)}});
  }
  sendJson(res, list);
}

// Accepts or rejects an invite addressed to the caller. State check, state change and membership
// share one transaction, so an invite cannot be left accepted without its member.
void Service::answerInvite(const httplib::Request& req, httplib::Response& res, bool accept) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const std::string inviteId = req.matches[1];
  const auto user = storage_.userById(caller->userId);
  storage_.transaction([&] {
    const auto invite = storage_.inviteById(inviteId);
    // Someone else's invite is answered like an unknown one, so an id alone reveals nothing.
    if (!invite || invite->email != user->email) throw HttpError(404, "Esa invitación ya no está disponible.");
    if (invite->state != "pending") throw HttpError(409, "Esa invitación ya no está pendiente.");
    storage_.setInviteState(invite->id, accept ? "accepted" : "rejected");
    // Leaves only the transaction's function; the 204 below is still sent.
    if (!accept) return;
    storage_.insertMember(Membership{invite->ownerId, invite->spaceId, caller->userId}, now());
    // The new member may already read this owner's stream further on: the space's rows are put
    // back at its end so that they reach the member at the next pull.
    resequence(invite->ownerId, storage_.rowsOfSpace(invite->ownerId, invite->spaceId));
  });
  res.status = 204;
}

void Service::acceptInvite(const httplib::Request& req, httplib::Response& res) { answerInvite(req, res, true); }
void Service::rejectInvite(const httplib::Request& req, httplib::Response& res) { answerInvite(req, res, false); }

void Service::withdrawInvite(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const auto invite = storage_.inviteById(req.matches[1]);
  // Only the owner who sent the invite may withdraw it; others hear the same as for an unknown id.
  if (!invite || invite->ownerId != caller->userId) throw HttpError(404, "Esa invitación ya no está disponible.");
  if (invite->state != "pending") throw HttpError(409, "Esa invitación ya no está pendiente.");
  storage_.setInviteState(invite->id, "withdrawn");
  res.status = 204;
}

void Service::removeMember(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const std::string space = req.matches[1];
  const std::string member = req.matches[2];
  const std::string owner = ownerParam(req, caller->userId);
  // The owner may remove anyone, and a member may remove only themselves, naming the owner in the
  // `owner` parameter. Member M can leave O's space with owner=O and M's own id, but gets 403 with
  // another member's id.
  if (caller->userId != owner && caller->userId != member) {
    throw HttpError(403, "Solo quien es dueño del espacio puede sacar a otras personas.");
  }
  if (!storage_.deleteMember(Membership{owner, space, member})) {
    throw HttpError(404, "Esa persona no está en el espacio.");
  }
  res.status = 204;
}

}  // namespace pluro::server

namespace pluro::server {

void Service::calendarFeed(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const auto createdAt = storage_.calendarFeedCreatedAt(caller->userId);
  json answer{{"exists", createdAt.has_value()}};
  if (createdAt) answer["createdAt"] = *createdAt;
  sendJson(res, answer);
}

// A new secret address; the one before stops working. The token is answered once and kept only
// as its hash, so the service can check an address but never tell it again.
void Service::createCalendarFeed(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const std::string token = randomToken();
  const std::int64_t at = now();
  storage_.setCalendarFeed(caller->userId, sha256Hex(token), at);
  sendJson(res, json{{"path", "/feeds/" + token + ".ics"}, {"createdAt", at}});
}

void Service::deleteCalendarFeed(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  storage_.deleteCalendarFeed(caller->userId);
  sendJson(res, json{{"ok", true}});
}

void Service::feed(const httplib::Request& req, httplib::Response& res) {
  const std::string token = req.matches[1];
  // Unknown, revoked and malformed addresses are one answer: nothing tells them apart.
  const auto gone = [&] { throw HttpError(404, "Ese calendario no existe."); };
  if (!looksLikeFeedToken(token)) gone();
  const std::string hash = sha256Hex(token);
  const auto owner = storage_.calendarFeedOwner(hash);
  if (!owner) gone();
  const auto user = storage_.userById(*owner);
  if (!user || user->purgeAt) gone();
  const std::string key = "feed:" + hash;
  checkRate(key);
  countRate(options_.rateLimits.feedReadsPerFeed, key);
  const std::string file = calendarFeedOf(storage_, *owner, now(), options_.pageSize);
  const std::string tag = "\"" + sha256Hex(file).substr(0, 32) + "\"";
  res.set_header("ETag", tag);
  res.set_header("Cache-Control", "private, max-age=300");
  if (req.get_header_value("If-None-Match") == tag) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(file, "text/calendar; charset=utf-8");
}

}  // namespace pluro::server
