/*
 * Sends JSON calls to the sync service over HTTP and turns the answers into a JSON value, an empty
 * result or a SyncError. requestText does the sending; on a 401 it goes through refreshSession,
 * which lets one thread run renewOnce while others wait for its outcome, and then repeats the call
 * once. Refused answers pass through readErrorBody for their text and bridgeFailure for their
 * code, and both look at the same message field. mutex_ guards the access token, the renewal under
 * way and the listeners, and it is released before a network call or a listener runs.
 */
#include "sync/service_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "base/json_parse.h"
#include "base/text.h"
#include "net/http.h"
#include "protocol/endpoints.h"
#include "protocol/errors.h"

#ifndef PLURO_SERVER_URL
// Applies only when the build defines no address. The environment variable of the same name, read
// in configuredServiceAddress, wins over both.
#define PLURO_SERVER_URL "https://api.pluro.app"
#endif

namespace pluro::sync {

namespace body = protocol::error_body;

namespace {

// Service answers may be whole pages of a large stream; the cap only guards against nonsense.
constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 30;

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. `what` must not be empty, since an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// A service message as the client shows it: a catalogued text without its surrounding
// space (the interface looks that form up), anything else as received.
std::string catalogued(const std::string& message) {
  std::string trimmed = base::trim(message);
  const auto& known = serverMessageCatalogue();
  if (std::find(known.begin(), known.end(), trimmed) != known.end()) return trimmed;
  return message;
}

// An element that is not a string appears as its JSON text, so the array ["a", 5] reads "a, 5" in
// the joined message.
std::string elementText(const json& element) {
  if (element.is_string()) return catalogued(element.get<std::string>());
  return element.dump();
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which UTF-8
  // bytes have where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Compares text only and resolves no name. The host must arrive in lower case, without its port,
// and with the brackets of an IPv6 address still on.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal numbers.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  std::size_t start = 0;
  // With `<=` the loop runs once more after a trailing dot: for "127.0.0.1." the last part is
  // empty and the host is refused.
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    const std::string part = host.substr(start, end - start);
    // The emptiness, length and digit tests come before stoi, which throws on text without a
    // number or on one too large for int.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit) || std::stoi(part) > 255)
      return false;
    ++parts;
    start = end + 1;
  }
  // A shortened form such as "127.1" has two parts and is refused here.
  return parts == 4;
}

}  // namespace

const std::vector<std::string>& serverMessageCatalogue() {
  // Built on the first call and shared from then on; the language makes that first initialisation
  // thread-safe. Entries must match byte for byte, accents and final full stop included, because
  // catalogued compares with plain equality.
  static const std::vector<std::string> list = {
      "Correo o contraseña inválidos.",
      "Cuenta no encontrada.",
      "Demasiados intentos. Espera un momento y vuelve a intentarlo.",
      "El archivo subido no tiene el tamaño anunciado.",
      "El correo no tiene cuerpo.",
      "El cuerpo de la petición es demasiado grande.",
      "El inicio de sesión con Google no está disponible.",
      "El mensaje es demasiado largo.",
      "El mensaje está vacío.",
      "El plazo para recuperar la cuenta desde este aviso terminó. Vuelve a iniciar sesión.",
      "El servidor está ocupado. Inténtalo de nuevo en unos segundos.",
      "El servidor no pudo leer ni escribir sus datos. Inténtalo más tarde.",
      "El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.",
      "El tipo de mensaje no es válido.",
      "Esa actividad no existe o no es tuya.",
      "Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.",
      "Esa invitación ya no está disponible.",
      "Esa invitación ya no está pendiente.",
      "Esa persona no está en el espacio.",
      "Esa persona ya está en el espacio.",
      "Ese adjunto no está en la nube.",
      "Ese adjunto no existe.",
      "Ese archivo es demasiado grande para la nube.",
      "Ese correo ya está en uso.",
      "Ese dispositivo no existe en tu cuenta.",
      "Ese espacio no existe.",
      "Ese espacio ya es tuyo.",
      "Ese espacio ya tiene demasiadas invitaciones sin contestar.",
      "Esta cuenta está programada para eliminarse.",
      "Esta cuenta está programada para eliminarse. Puedes recuperarla antes de que se borre.",
      "Esta cuenta está programada para eliminarse.",
      "Esta cuenta inicia sesión con Apple. Usa el botón de Apple.",
      "Esta cuenta ya se eliminó.",
      "Este servidor no recibe mensajes.",
      "Este servidor no guarda archivos.",
      "Falta el token de acceso.",
      "Google no devolvió la identidad.",
      "Google no devolvió un correo.",
      "La contraseña actual no es válida.",
      "La dirección de transferencia no es válida o caducó.",
      "No hay a quién mandar la prueba.",
      "No hay nada que actualizar.",
      "No hay servidor SMTP configurado.",
      "No hay sesión iniciada.",
      "No se pudo contactar con Google. Inténtalo más tarde.",
      "No te queda espacio en la nube para este archivo.",
      "Sesión inválida o expirada.",
      "Sesión inválida.",
      "Solo quien es dueño del espacio puede invitar.",
      "Solo quien es dueño del espacio puede sacar a otras personas.",
      "Token de acceso inválido o expirado.",
      "Un archivo vacío no se sube.",
      "Ya existe una cuenta con ese correo.",
  };
  return list;
}

// Uses the body's message when it is a string or an array, and otherwise makes a text from the
// status. A body that is not a JSON object leaves code and data empty, so an HTML page with status
// 502 gives "Error del servidor (502)."
ErrorBody readErrorBody(long status, const std::string& body) {
  ErrorBody out;
  std::optional<json> parsed;
  try {
    auto result = base::parseBounded(body, kMaxAnswerBytes);
    if (result.value && result.value->is_object()) parsed = std::move(result.value);
  } catch (const std::exception&) {
  }
  const json* message = nullptr;
  if (parsed) {
    // Copied rather than moved, because `message` points into `parsed` until the end of the
    // function.
    out.data = parsed;
    if (auto it = parsed->find(std::string(body::kCode)); it != parsed->end() && it->is_string())
      out.code = it->get<std::string>();
    if (auto it = parsed->find(std::string(body::kMessage)); it != parsed->end() && (it->is_string() || it->is_array()))
      message = &*it;
  }
  if (message && message->is_string()) {
    out.message = catalogued(message->get<std::string>());
  } else if (message) {
    std::string joined;
    for (const auto& element : *message) {
      if (!joined.empty()) joined += ", ";
      joined += elementText(element);
    }
    out.message = joined;
  } else if (status == 401) {
    out.message = text::kSessionExpiredNoMessage;
  } else {
    out.message = replaceAll(text::kServerError, "{codigo}", std::to_string(status));
  }
  return out;
}

std::string configuredServiceAddress() {
  std::string address = PLURO_SERVER_URL;
  // A variable that is set but empty counts as unset, so the build's address stays.
  if (const char* fromEnvironment = std::getenv("PLURO_SERVER_URL"); fromEnvironment && *fromEnvironment) {
    address = fromEnvironment;
  }
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

std::optional<std::string> checkServiceAddress(const std::string& address) {
  const std::string lowered = lower(address);
  if (lowered.rfind("https://", 0) == 0 && lowered.size() > 8) return std::nullopt;
  if (lowered.rfind("http://", 0) == 0) {
    std::string rest = lowered.substr(7);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) return text::kInsecureAddress;  // no user info
    std::string host = rest;
    if (!host.empty() && host.front() == '[') {
      // Colons inside an IPv6 address do not start a port, so the cut is at the bracket. Without a
      // closing bracket, npos + 1 wraps to 0 and the empty host is refused.
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    if (isLoopbackHost(host)) return std::nullopt;
  }
  return text::kInsecureAddress;
}

// Reads the fixed part, then the fraction, then the zone, with `at` marking how far the text has
// been used. "1970-01-02T00:00:00.5+01:00" gives day 1, 86400 - 3600 = 82800 seconds and 500 ms,
// so 82800500.
std::optional<std::int64_t> parseDateTime(const std::string& value) {
  int year, month, day, hour, minute, second;
  int consumed = 0;
  // %n stores how many characters were read and is not counted in the result, hence 6 and not 7.
  if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &consumed) != 6) {
    return std::nullopt;
  }
  // Second 60 admits a leap second, which then counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  auto at = static_cast<std::size_t>(consumed);
  std::int64_t millis = 0;
  if (at < value.size() && value[at] == '.') {
    ++at;
    int digits = 0;
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) {
      // Digits after the third are read but dropped, so ".1239" is 123 ms. A shorter fraction is
      // scaled up below: ".5" becomes 500.
      if (digits < 3) millis = millis * 10 + (value[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return std::nullopt;
    for (int i = digits; i < 3; ++i) millis *= 10;
  }
  std::int64_t offsetMinutes = 0;
  if (at < value.size() && (value[at] == 'Z' || value[at] == 'z')) {
    ++at;
  } else if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
    int oh = 0, om = 0;
    const int sign = value[at] == '-' ? -1 : 1;
    if (std::sscanf(value.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offsetMinutes = static_cast<std::int64_t>(sign) * (oh * 60 + om);
    // Skips the sign and a full hh:mm. A shorter offset such as "+5:30" still satisfies sscanf,
    // but this step then lands past the end and the final length check refuses it.
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != value.size()) return std::nullopt;
  // Days from the civil date (proleptic Gregorian).
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates towards zero, so 399 is subtracted first to round negative years down:
  // January of year 0 has y = -1 and belongs to era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Counts days from 1 March, which puts the leap day last: 1 March is 0 and 29 February is 365.
  // That is why January and February were moved to the previous year above.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
  // 1970-01-01 the sum is 4 * 146097 + 135080 - 719468 = 0.
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  const std::int64_t seconds = days * 86400 + static_cast<std::int64_t>(hour) * 3600 +
                               static_cast<std::int64_t>(minute) * 60 + second - offsetMinutes * 60;
  return seconds * 1000 + millis;
}

namespace {

// Needs the code and a readable purge date; if either is missing there is no pending deletion. The
// restore token is optional and its absence changes nothing else.
std::optional<PendingDeletion> pendingDeletionIn(const std::optional<std::string>& code,
                                                 const std::optional<json>& data) {
  if (code != body::kAccountPendingDeletion || !data || !data->is_object()) return std::nullopt;
  auto purge = data->find(std::string(body::kPurgeAt));
  if (purge == data->end() || !purge->is_string()) return std::nullopt;
  auto at = parseDateTime(purge->get<std::string>());
  if (!at) return std::nullopt;
  PendingDeletion out{*at, std::nullopt};
  if (auto token = data->find(std::string(body::kRestoreToken)); token != data->end() && token->is_string()) {
    out.restoreToken = token->get<std::string>();
  }
  return out;
}

bool signUpOfPendingDeletion(std::optional<long> status, const std::optional<json>& data) {
  if (status != 409 || !data || !data->is_object()) return false;
  auto message = data->find(std::string(body::kMessage));
  return message != data->end() && message->is_string() &&
         message->get<std::string>() == text::kSignUpOfPendingDeletion;
}

// Whether an error body has a message of its own (the text readErrorBody shows).
bool hasMessage(const std::optional<json>& data) {
  if (!data || !data->is_object()) return false;
  auto message = data->find(std::string(body::kMessage));
  return message != data->end() && (message->is_string() || message->is_array());
}

// How a service failure crosses the bridge (see SyncError).
base::Failure bridgeFailure(std::optional<long> status, const std::optional<std::string>& code,
                            const std::optional<json>& data, const char* failureCode) {
  namespace failure = base::failure;
  base::Failure out{failure::kRefused, status, nullptr};
  if (failureCode) {
    out.code = failureCode;
  } else if (status) {
    // Tested before the other cases because this refusal has a message, and possibly a code, so a
    // later branch would otherwise claim it.
    if (signUpOfPendingDeletion(status, data)) {
      out.code = failure::kSignUpPendingDeletion;
    } else if (!hasMessage(data)) {
      out.code = *status == 401 ? failure::kSessionExpired : failure::kServiceError;
    } else if (code && !code->empty()) {
      out.code = *code;
    } else {
      out.code = failure::kServiceRefused;
    }
  }
  if (auto pending = pendingDeletionIn(code, data)) out.data = {{"purgeAt", pending->purgeAt}};
  return out;
}

SyncError unreachable(const std::string& message) {
  return SyncError(message, std::nullopt, std::nullopt, std::nullopt, base::failure::kServiceUnreachable);
}

}  // namespace

// The base class is initialised before the members, so bridgeFailure reads `code` and `data`
// before they are moved from.
SyncError::SyncError(const std::string& message, std::optional<long> status, std::optional<std::string> code,
                     std::optional<json> data, const char* failureCode)
    : base::CommandError(message, bridgeFailure(status, code, data, failureCode)),
      status(status),
      code(std::move(code)),
      data(std::move(data)) {}

std::optional<PendingDeletion> pendingDeletionOf(const SyncError& error) {
  return pendingDeletionIn(error.code, error.data);
}

bool isSignUpOfPendingDeletion(const SyncError& error) { return signUpOfPendingDeletion(error.status, error.data); }

// A refused address does not stop construction. The problem is kept, and requestText throws it and
// renewOnce gives up before anything is sent.
ServiceClient::ServiceClient(std::string baseAddress, CredentialStore& credentials) : credentials_(credentials) {
  while (!baseAddress.empty() && baseAddress.back() == '/') baseAddress.pop_back();
  base_ = std::move(baseAddress);
  addressProblem_ = checkServiceAddress(base_);
}

std::optional<std::string> ServiceClient::accessToken() const {
  std::lock_guard lock(mutex_);
  return accessToken_;
}

void ServiceClient::setAccessToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  accessToken_ = std::move(token);
}

// Ids are not reused, so calling the returned function twice does no harm. It holds `this` and
// must not be called after the client is gone. A renewal that has already copied the listeners may
// still call one removed meanwhile.
std::function<void()> ServiceClient::onPendingDeletion(std::function<void(std::int64_t)> listener) {
  std::lock_guard lock(mutex_);
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return [this, id] {
    std::lock_guard inner(mutex_);
    listeners_.erase(id);
  };
}

std::optional<json> ServiceClient::request(const std::string& method, const std::string& path,
                                           const std::optional<json>& body, bool retry) {
  return requestText(method, path, body ? std::optional(body->dump()) : std::nullopt, retry);
}

std::optional<json> ServiceClient::requestText(const std::string& method, const std::string& path,
                                               const std::optional<std::string>& body, bool retry) {
  if (addressProblem_) throw unreachable(*addressProblem_);
  // Kept so that a 401 can be matched against the token that was really sent, even if another
  // thread replaces it during the call.
  const std::optional<std::string> sentToken = accessToken();

  net::HttpRequest request;
  request.method = method;
  request.url = base_ + path;
  request.headers.emplace_back("content-type", "application/json");
  if (sentToken) request.headers.emplace_back("authorization", "Bearer " + *sentToken);
  if (body) request.body = *body;

  net::HttpResponse response;
  try {
    response = http_.send(request);
  } catch (const net::HttpError&) {
    throw unreachable(text::kUnreachable);
  }

  // The repeat passes retry = false, so a service that keeps answering 401 gets the call at most
  // twice. This also runs when no token was sent, since a stored refresh token can supply the
  // first one.
  if (response.status == 401 && retry) {
    // Another request may have renewed the token while this one was out: use that renewal.
    if (accessToken() != sentToken || refreshSession()) return requestText(method, path, body, false);
  }
  if (response.status < 200 || response.status > 299) {
    // With a token sent, a 401 means the session ended, and the fixed text replaces the service's
    // own. Without one, as in a sign-in, the service's message is kept.
    if (response.status == 401 && sentToken) throw SyncError(text::kSessionExpired, 401);
    ErrorBody error = readErrorBody(response.status, response.body);
    throw SyncError(error.message, response.status, error.code, error.data);
  }
  // An absent value means 204, while an empty body with another success status yields a JSON null,
  // so callers can tell them apart.
  if (response.status == 204) return std::nullopt;
  // An empty success body (some services answer that way when the answer is ignored) counts
  // as null rather than a parse failure.
  if (response.body.find_first_not_of(" \t\r\n") == std::string::npos) return json(nullptr);
  auto parsed = base::parseBounded(response.body, kMaxAnswerBytes);
  if (!parsed.value) {
    throw SyncError("La respuesta del servidor no es JSON válido.", response.status, std::nullopt, std::nullopt,
                    base::failure::kServiceRefused);
  }
  return std::move(*parsed.value);
}

// The first caller publishes a shared future in renewal_ and does the work; later callers find it
// and wait on it with the mutex released. renewOnce locks the same non-recursive mutex, so holding
// it here would deadlock.
bool ServiceClient::refreshSession() {
  std::shared_future<bool> renewal;
  bool mine = false;
  std::promise<bool> promise;
  {
    std::lock_guard lock(mutex_);
    if (renewal_) {
      renewal = *renewal_;
    } else {
      renewal = promise.get_future().share();
      renewal_ = renewal;
      mine = true;
    }
  }
  if (!mine) return renewal.get();
  bool outcome = false;
  try {
    outcome = renewOnce();
  } catch (...) {
    // Swallowing everything ensures that renewal_ is cleared and the promise gets its value.
    // Otherwise later callers would keep finding the abandoned future.
    outcome = false;
  }
  {
    // Cleared before the value is set, so a caller arriving afterwards starts a new renewal
    // instead of receiving this finished outcome. Threads already waiting hold their own copy of
    // the future.
    std::lock_guard lock(mutex_);
    renewal_.reset();
  }
  promise.set_value(outcome);
  return outcome;
}

bool ServiceClient::renewOnce() {
  if (addressProblem_) return false;
  std::optional<std::string> stored;
  try {
    stored = credentials_.get(kRefreshTokenKey);
  } catch (const std::exception&) {
    return false;
  }
  if (!stored || stored->empty()) return false;

  // The renewal is the one call sent without the access token, so it bypasses request().
  const auto& renewal = protocol::endpoint(protocol::Endpoint::Refresh);
  net::HttpRequest request;
  request.method = protocol::methodName(renewal.method);
  request.url = base_ + std::string(renewal.path);
  request.headers.emplace_back("content-type", "application/json");
  request.body = json{{"refreshToken", *stored}}.dump();
  net::HttpResponse response;
  try {
    response = http_.send(request);
  } catch (const net::HttpError&) {
    return false;
  }
  if (response.status < 200 || response.status > 299) {
    // Only a 401 discards the refresh token. After an outage or a 503 it stays, so a later renewal
    // can still succeed.
    if (response.status == 401) {
      ErrorBody error = readErrorBody(401, response.body);
      // A sign-in may have stored a newer token meanwhile; that one stays.
      try {
        if (credentials_.get(kRefreshTokenKey) == stored) credentials_.remove(kRefreshTokenKey);
      } catch (const std::exception&) {
      }
      if (auto pending = pendingDeletionOf(SyncError(error.message, 401, error.code, error.data))) {
        std::vector<std::function<void(std::int64_t)>> listeners;
        {
          std::lock_guard lock(mutex_);
          // Copied so that the listeners run without the mutex and may use the token or remove
          // themselves. They run before the renewal ends, so a listener that waits for
          // refreshSession would wait for itself.
          for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
        }
        for (const auto& listener : listeners) listener(pending->purgeAt);
      }
    }
    return false;
  }
  auto parsed = base::parseBounded(response.body, kMaxAnswerBytes);
  if (!parsed.value || !parsed.value->is_object()) return false;
  const json& answer = *parsed.value;
  auto access = answer.find("accessToken");
  auto refresh = answer.find("refreshToken");
  // Both tokens are required before either is stored, so an incomplete answer leaves the current
  // pair untouched.
  if (access == answer.end() || !access->is_string() || refresh == answer.end() || !refresh->is_string()) return false;
  setAccessToken(access->get<std::string>());
  credentials_.set(kRefreshTokenKey, refresh->get<std::string>());
  return true;
}

}  // namespace pluro::sync
