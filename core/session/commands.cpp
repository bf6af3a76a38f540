#include "session/commands.h"

#include "bridge/command_set.h"
#include "session/accounts.h"

namespace pluro::session {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

// Who is signed in, as every sign-in answers it.
bridge::Shape signedInShape() {
  return shape::object({{"userId", shape::text()},
                        {"deviceId", shape::nullable(shape::text())},
                        {"email", shape::nullable(shape::text())},
                        {"displayName", shape::nullable(shape::text())}});
}

// A service or store failure reaches the interface as its text and code.
template <typename F>
json userFacing(F&& body) {
  try {
    return body();
  } catch (const base::CommandError&) {
    throw;
  } catch (const std::exception& error) {
    throw base::CommandError(*error.what() ? error.what() : sync::text::kUnknown, base::failureOf(error));
  }
}

}  // namespace

void registerSessionCommands(bridge::CommandSet& set, Accounts& accounts) {
  AccountSession& session = accounts.session();
  // Answers at once; the first call also starts the start-up resume and the sync timers.
  set.platform("sessionState", {},
               shape::object({{"status", shape::text()},
                              {"isSignedIn", shape::boolean()},
                              {"booting", shape::boolean()},
                              {"email", shape::nullable(shape::text())},
                              {"userId", shape::nullable(shape::text())},
                              {"lastSyncedAt", shape::nullable(shape::integer())},
                              {"pending", shape::integer()},
                              {"error", shape::nullable(shape::text())},
                              {"errorCode", shape::nullable(shape::text())},
                              {"errorStatus", shape::nullable(shape::integer())},
                              {"pendingRestore", shape::nullable(shape::integer())},
                              {"liveSync", shape::boolean()},
                              {"sharedByMe", shape::list(shape::text())}}),
               Lane::Immediate, Access::Read, [&session](const json&) {
                 session.start();
                 return session.state();
               });
  const std::vector<bridge::Arg> credentials = {bridge::required("email", ArgType::Text),
                                                bridge::required("password", ArgType::Text)};
  set.platform("signUp", credentials, signedInShape(), Lane::Blocking, Access::Write, [&session](const json& a) {
    return userFacing([&] { return session.signUp(a["email"].get<std::string>(), a["password"].get<std::string>()); });
  });
  set.platform("signIn", credentials, signedInShape(), Lane::Blocking, Access::Write, [&session](const json& a) {
    return userFacing([&] { return session.signIn(a["email"].get<std::string>(), a["password"].get<std::string>()); });
  });
  set.platform("signInWithGoogle", {}, signedInShape(), Lane::Blocking, Access::Write,
               [&session](const json&) { return userFacing([&] { return session.signInWithGoogle(); }); });
  set.platform("restoreAccount", {}, signedInShape(), Lane::Blocking, Access::Write,
               [&session](const json&) { return userFacing([&] { return session.restoreAccount(); }); });
  set.platform("cancelRestore", {}, shape::null(), Lane::Immediate, Access::Write, [&session](const json&) -> json {
    session.cancelRestore();
    return nullptr;
  });
  set.platform("signOut", {bridge::optional("wipeData", ArgType::Boolean)}, shape::null(), Lane::Blocking,
               Access::Write, [&session](const json& a) {
                 return userFacing([&]() -> json {
                   session.signOut(a.value("wipeData", false));
                   return nullptr;
                 });
               });
  set.platform("syncNow", {},
               shape::object({{"pushed", shape::integer()}, {"applied", shape::integer()}, {"at", shape::integer()}}),
               Lane::Blocking, Access::Write,
               [&session](const json&) { return userFacing([&] { return session.syncNow(); }); });
  set.platform("setLiveSync", {bridge::required("on", ArgType::Boolean)}, shape::null(), Lane::Immediate, Access::Write,
               [&session](const json& a) -> json {
                 session.setLiveSync(a["on"].get<bool>());
                 return nullptr;
               });
  set.platform("passwordStatus", {}, shape::object({{"hasPassword", shape::boolean()}}), Lane::Blocking, Access::Read,
               [&session](const json&) { return userFacing([&] { return session.passwordStatus(); }); });
  set.platform("emailCapability", {}, shape::any(), Lane::Blocking, Access::Read,
               [&session](const json&) { return userFacing([&] { return session.emailCapability(); }); });
  set.platform("changePassword",
               {bridge::required("newPassword", ArgType::Text), bridge::optional("currentPassword", ArgType::Text)},
               shape::null(), Lane::Blocking, Access::Write, [&session](const json& a) {
                 return userFacing([&]() -> json {
                   std::optional<std::string> current;
                   if (a.contains("currentPassword") && a["currentPassword"].is_string()) {
                     current = a["currentPassword"].get<std::string>();
                   }
                   session.changePassword(a["newPassword"].get<std::string>(), current);
                   return nullptr;
                 });
               });
}

}  // namespace pluro::session
