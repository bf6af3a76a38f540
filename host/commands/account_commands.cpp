// Commands of the user's account on this computer: secrets kept in the desktop's credential
// store, and the Google sign-in in the system browser.
#include <QString>

#include <cstdlib>

#include "bridge/command_set.h"
#include "commands/commands.h"
#include "services.h"
#include "signin/google_sign_in.h"

namespace pluro::host {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
namespace shape = bridge::shape;
using nlohmann::json;

void registerAccountCommands(HostServices& services, bridge::CommandSet& set) {
  // The core's session keeps the refresh token in the same store, asked on every use.
  services.core().accounts().useCredentialStore([&services] { return &services.credentials(); });
  // And signs in with Google through the same browser sign-in as google_sign_in, when this
  // build or run has a client id (PLURO_GOOGLE_CLIENT_ID in the environment wins over the
  // build's); without one the interface offers no Google button at all.
  const char* fromEnvironment = std::getenv("PLURO_GOOGLE_CLIENT_ID");
  const std::string clientId =
      QString::fromUtf8(fromEnvironment && *fromEnvironment ? fromEnvironment : PLURO_GOOGLE_CLIENT_ID)
          .trimmed()
          .toStdString();
  if (!clientId.empty()) {
    services.core().accounts().useGoogleSignIn([&services, clientId]() -> json {
      const GoogleCallback callback = googleSignIn(clientId, services.opener(), PLURO_GOOGLE_AUTH_URL);
      return {{"code", callback.code}, {"codeVerifier", callback.codeVerifier}, {"redirectUri", callback.redirectUri}};
    });
  }

  // Credential store. Immediate: each runs its job with a nested event loop on the calling
  // thread, which is the window's thread for both the web channel and serve mode. The
  // store's own description is the failure text; values are never logged.
  auto storeCall = [](auto&& action) -> json {
    try {
      return action();
    } catch (const std::runtime_error& error) {
      throw base::CommandError(error.what());
    }
  };
  set.platform("keychain_get", {bridge::required("key", ArgType::Text)}, shape::nullable(shape::text()),
               Lane::Immediate, Access::Read, [&services, storeCall](const json& args) {
                 return storeCall([&]() -> json {
                   auto value = services.credentials().get(args.at("key").get<std::string>());
                   if (!value) return nullptr;
                   return *value;
                 });
               });
  set.platform("keychain_set", {bridge::required("key", ArgType::Text), bridge::required("value", ArgType::Text)},
               shape::null(), Lane::Immediate, Access::Write, [&services, storeCall](const json& args) {
                 return storeCall([&]() -> json {
                   services.credentials().set(args.at("key").get<std::string>(), args.at("value").get<std::string>());
                   return nullptr;
                 });
               });
  set.platform("keychain_delete", {bridge::required("key", ArgType::Text)}, shape::null(), Lane::Immediate,
               Access::Write, [&services, storeCall](const json& args) {
                 return storeCall([&]() -> json {
                   services.credentials().remove(args.at("key").get<std::string>());
                   return nullptr;
                 });
               });

  // Google sign-in in the system browser. Waits up to five minutes for the browser to come
  // back, so it runs on the worker pool; the browser is opened on the window's thread.
  set.platform(
      "google_sign_in", {bridge::required("clientId", ArgType::Text)},
      shape::object({{"code", shape::text()}, {"codeVerifier", shape::text()}, {"redirectUri", shape::text()}}),
      Lane::Blocking, Access::Write, [&services](const json& args) -> json {
        const GoogleCallback callback =
            googleSignIn(args["clientId"].get<std::string>(), services.opener(), PLURO_GOOGLE_AUTH_URL);
        return {
            {"code", callback.code}, {"codeVerifier", callback.codeVerifier}, {"redirectUri", callback.redirectUri}};
      });
}

}  // namespace pluro::host
