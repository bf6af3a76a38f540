// POST /desktop/feedback: a signed-in user's problem report or idea, kept with the account, the
// time and the version of the application that sent it. The operator reads them with
// `pluro-server feedback` (main.cpp).
#include <string>

#include "crypto.h"
#include "feedback/store.h"
#include "protocol/values.h"
#include "service.h"

namespace pluro::server {
namespace {

constexpr std::size_t kMaxBodyCharacters = 10'000;
constexpr std::size_t kMaxVersionBytes = 64;

void refuse(httplib::Response& res, int status, const char* message) {
  res.status = status;
  res.set_content(nlohmann::json{{"message", message}}.dump(), "application/json");
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void Service::feedback(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  if (!options_.feedback) return refuse(res, 503, "Este servidor no recibe mensajes.");
  if (req.body.size() > std::size_t{64} * 1024) return refuse(res, 413, "El mensaje es demasiado largo.");
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return refuse(res, 400, "El cuerpo de la petición debe ser un objeto JSON.");
  const auto kind = body.find("kind");
  if (kind == body.end() || !kind->is_string() || (*kind != "bug" && *kind != "suggestion")) {
    return refuse(res, 400, "El tipo de mensaje no es válido.");
  }
  const auto text = body.find("body");
  if (text == body.end() || !text->is_string()) return refuse(res, 400, "Falta el campo body o no es texto.");
  const std::string message = trimmed(text->get<std::string>());
  if (message.empty()) return refuse(res, 400, "El mensaje está vacío.");
  if (message.find('\0') != std::string::npos) {  // the JSON reader already refused bad UTF-8
    return refuse(res, 400, "El mensaje no es texto válido.");
  }
  if (protocol::characterCount(message) > kMaxBodyCharacters) return refuse(res, 400, "El mensaje es demasiado largo.");
  std::optional<std::string> version;
  if (const auto sent = body.find("appVersion"); sent != body.end() && !sent->is_null()) {
    if (!sent->is_string()) return refuse(res, 400, "El campo appVersion no es texto.");
    const std::string value = trimmed(sent->get<std::string>());
    if (value.size() > kMaxVersionBytes || value.find('\0') != std::string::npos) {
      return refuse(res, 400, "El campo appVersion no es válido.");
    }
    if (!value.empty()) version = value;
  }
  // Each message takes room on the operator's disk: an account sends a bounded number per hour.
  const std::string key = "feedback-account:" + sha256Hex(caller->userId);
  checkRate(key);
  countRate(options_.rateLimits.feedbackPerAccount, key);
  options_.feedback->add(
      FeedbackMessage{newUuid(), caller->userId, kind->get<std::string>(), message, version, now(), {}});
  res.status = 204;
}

}  // namespace pluro::server
