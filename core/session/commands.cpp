/*
 * Puts the account session on the command bridge: each command declares its arguments, answer
 * shape, lane and access, then unpacks the JSON and hands over to AccountSession. Calls that may
 * wait on the network or on a sync run take the blocking lane and go through userFacing. The few
 * on the immediate lane call the session or the accounts object directly. The handlers keep
 * references, so the Accounts object must outlive the command set.
 */
#include "session/commands.h"

#include "bridge/command_set.h"
#include "session/accounts.h"
#include "session/user_facing.h"

namespace pluro::session {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

// Who is signed in, as every sign-in answers it.
bridge::Shape signedInShape() {
  // Shared by the four commands that end in a signed-in account. Just `userId` is certain to be
  // there; the other three may be null, so a caller must cope without a device id, email or name.
  return shape::object({{"userId", shape::text()},
                        {"deviceId", shape::nullable(shape::text())},
                        {"email", shape::nullable(shape::text())},
                        {"displayName", shape::nullable(shape::text())}});
}

}  // namespace

// The one entry point a host needs: it also registers the deletion commands at its end, so calling
// both functions on one set would register those twice.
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
                              {"remoteDeletion", shape::nullable(shape::integer())},
                              {"liveSync", shape::boolean()},
                              {"sharedByMe", shape::list(shape::text())}}),
               Lane::Immediate, Access::Read, [&session](const json&) {
                 // Started before the state is read, so the first answer already reflects the
                 // start-up under way. This runs on every poll, so start() has to stay cheap and
                 // harmless when repeated.
                 session.start();
                 return session.state();
               });
  // One argument list for signUp and signIn. Both are required text, which is why the handlers
  // read them with get<std::string>() and no check of their own.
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
  // Immediate and without userFacing, unlike restoreAccount, which waits on the blocking lane.
  set.platform("cancelRestore", {}, shape::null(), Lane::Immediate, Access::Write, [&session](const json&) -> json {
    session.cancelRestore();
    return nullptr;
  });
  set.platform("signOut", {bridge::optional("wipeData", ArgType::Boolean)}, shape::null(), Lane::Blocking,
               Access::Write, [&session](const json& a) {
                 return userFacing([&]() -> json {
                   // Left out, `wipeData` counts as false, so a caller must ask for the wipe
                   // explicitly. The deletion commands below make the same choice a required
                   // argument instead.
                   session.signOut(a.value("wipeData", false));
                   return nullptr;
                 });
               });
  // Answers with the counts of the run and its time, so it holds its worker until the session
  // returns them.
  set.platform("syncNow", {},
               shape::object({{"pushed", shape::integer()}, {"applied", shape::integer()}, {"at", shape::integer()}}),
               Lane::Blocking, Access::Write,
               [&session](const json&) { return userFacing([&] { return session.syncNow(); }); });
  set.platform("setLiveSync", {bridge::required("on", ArgType::Boolean)}, shape::null(), Lane::Immediate, Access::Write,
               [&session](const json& a) -> json {
                 // Passes the switch on and answers null; the current value is read back from
                 // `liveSync` in sessionState.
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
                   // An absent or null current password reaches the session as no value, while an
                   // empty string is passed on as given. The two stay distinct, so an account
                   // without a password need not send a made-up one.
                   std::optional<std::string> current;
                   if (a.contains("currentPassword") && a["currentPassword"].is_string()) {
                     current = a["currentPassword"].get<std::string>();
                   }
                   session.changePassword(a["newPassword"].get<std::string>(), current);
                   return nullptr;
                 });
               });
  registerDeletionCommands(set, accounts);
}

// Both ways of leaving end in AccountSession::leaveAccount and so answer alike; they differ in
// where the purge date comes from.
void registerDeletionCommands(bridge::CommandSet& set, Accounts& accounts) {
  AccountSession& session = accounts.session();
  // What leaving answers: when the account is erased, and the attachment files on disk that the
  // erased rows named (empty when the data stay), for the host to delete.
  const auto left = shape::object({{"purgeAt", shape::integer()}, {"localFiles", shape::list(shape::text())}});
  // Required, so the person's choice is never guessed. True empties the synced tables and lists
  // the attachment files; false drops other owners' rows and marks the rest for upload again.
  const std::vector<bridge::Arg> choice = {bridge::required("wipeData", ArgType::Boolean)};
  // The service is asked first: if it gives no readable purge date the session throws before
  // touching tokens or local rows, and the account stays in place on this computer.
  set.platform("deleteAccount", choice, left, Lane::Blocking, Access::Write, [&session](const json& a) {
    return userFacing([&] { return session.deleteAccount(a["wipeData"].get<bool>()); });
  });
  // Makes no deletion request. It uses the purge date stored when the remote deletion was
  // signalled, and is refused if none was.
  set.platform("leaveAfterRemoteDeletion", choice, left, Lane::Blocking, Access::Write, [&session](const json& a) {
    return userFacing([&] { return session.leaveAfterRemoteDeletion(a["wipeData"].get<bool>()); });
  });
  // The session accepts "bug" or "suggestion" as `kind` and refuses a body that is blank once
  // trimmed, both before any request is made.
  set.platform("sendFeedback",
               {bridge::required("kind", ArgType::Text), bridge::required("body", ArgType::Text),
                bridge::optional("appVersion", ArgType::Text)},
               shape::null(), Lane::Blocking, Access::Write, [&session](const json& a) {
                 return userFacing([&]() -> json {
                   // A missing, null or blank version is sent as none: the first two are dropped
                   // here, the blank one by the session.
                   std::optional<std::string> version;
                   if (a.contains("appVersion") && a["appVersion"].is_string())
                     version = a["appVersion"].get<std::string>();
                   session.sendFeedback(a["kind"].get<std::string>(), a["body"].get<std::string>(), version);
                   return nullptr;
                 });
               });
  // Whether "Continuar con Google" can work in this build and run.
  set.platform("googleSignInAvailable", {}, shape::boolean(), Lane::Immediate, Access::Read,
               [&accounts](const json&) -> json { return accounts.googleSignInAvailable(); });
}

}  // namespace pluro::session
