// The account session against a scripted service: the sign-in sequence (answer after the
// first sync, failures, an account pending deletion and its restore), sign-out with and
// without wiping, and the start-up resume.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/errors.h"
#include "core.h"
#include "scripted_server.h"
#include "session/accounts.h"
#include "session/mail_commands.h"
#include "store/store.h"
#include "test_support.h"

namespace pluro::session {
namespace {

using nlohmann::json;
using pluro::testing::MemoryCredentialStore;
using pluro::testing::Recorded;
using pluro::testing::Reply;
using pluro::testing::ScriptedServer;
using pluro::testing::TempDir;

constexpr const char* kUser = "33333333-3333-4333-8333-333333333333";
constexpr const char* kRemoteSpace = "44444444-4444-4444-8444-444444444444";

// The answer to a successful sign-in, with the account and the device it was given. The script
// also uses it for any path it has no other answer for, so registering, signing in, Google and
// restoring all succeed unless a test says otherwise.
json authAnswer(const std::string& refresh = "refresh-1") {
  return {{"accessToken", "access-1"},
          {"refreshToken", refresh},
          {"user", {{"id", kUser}, {"email", "ana@example.com"}, {"displayName", "Ana"}}},
          {"device", {{"id", "device-1"}}}};
}

// Runs the real account session and sync against the scripted service, with credentials in memory
// and a clock that the test holds still. Tests act through `session()`, override single answers in
// `replies`, and check the results in the session's state, the database, the credential store and
// the recorded requests. The events the session publishes are collected in `statuses` and
// `afterSyncs`.
class SessionTest : public ::testing::Test {
 protected:
  // `local` and `accounts` use the same database file. Tests can therefore plant rows before an
  // action and read afterwards what the session wrote, without going through it.
  SessionTest()
      : clock(pluro::testing::kTestNow),
        local(dir.file("mirel.db"), clock),
        accounts(
            dir.file("mirel.db"), events, clock, [this] { local.db(); }, server.address()) {
    accounts.useCredentialStore([this] { return &credentials; });
    // No zone unless a test gives one: recording it adds a sync of its own.
    session().setTimeZoneSource([this] { return zone; });
    // The events are noted as they come, because a state that lasts only during a call, such as
    // "authenticating", can no longer be read once the call has returned.
    events.subscribe([this](const std::string& name, const json& payload) {
      if (name == "sync-status") statuses.push_back(payload["status"]);
      if (name == "after-sync") ++afterSyncs;
    });
    server.script([this](const Recorded& r) { return answer(r); });
  }

  Reply answer(const Recorded& r) {
    // A test's own answer wins over the defaults below. It is looked up by path alone, so it
    // applies to each request to that path until the test replaces it.
    if (auto it = replies.find(r.path); it != replies.end()) return it->second;
    if (r.path == "/desktop/sync/push") {
      json results = json::object();
      // The body needs a name: `items()` only refers to the object it walks, and a temporary would
      // be gone before the loop began.
      const json body = r.json();
      for (const auto& [table, rows] : body["changes"].items()) {
        results[table] = json::array();
        // Each pushed row is accepted and numbered from 1 within its table. The session needs one
        // result per row to count the row as sent.
        for (std::size_t i = 0; i < rows.size(); ++i)
          results[table].push_back({{"status", "ok"}, {"server_seq", i + 1}});
      }
      return Reply::json({{"results", results}});
    }
    if (r.path == "/desktop/sync/shared") return Reply::json(json::array());
    if (r.path == "/desktop/sync/pull") {
      // A single page with one live space that belongs to the signed-in user. "hasMore" is false,
      // so the client has no further page to ask for.
      return Reply::json({{"changes",
                           {{"spaces",
                             {{{"id", kRemoteSpace},
                               {"owner_id", kUser},
                               {"name", "Remota"},
                               {"position", 1},
                               {"created_at", 1},
                               {"updated_at", 1},
                               {"deleted_at", nullptr},
                               {"server_seq", 1}}}}}},
                          {"cursor", 1},
                          {"hasMore", false}});
    }
    if (r.path == "/desktop/auth/logout") return Reply{204, ""};
    return Reply::json(authAnswer());
  }

  std::string text(const std::string& sql) {
    auto row = local.db().queryOne(sql);
    if (!row) return "<none>";
    const auto& v = row->values().front();
    if (store::isNull(v)) return "NULL";
    if (auto i = store::asInt(v)) return std::to_string(*i);
    return *store::asText(v);
  }
  // The text of the call's failure; its code, status and data are kept in `failed`.
  std::string failureOf(const std::function<void()>& call) {
    // Only a `CommandError` is caught, so another exception ends the test. When nothing is thrown,
    // the failure is recorded and `failed` keeps what an earlier call left in it.
    try {
      call();
    } catch (const base::CommandError& error) {
      failed = error.failure();
      return error.what();
    }
    ADD_FAILURE() << "no failure";
    return "";
  }
  AccountSession& session() { return accounts.session(); }

  TempDir dir;
  base::ManualClock clock;
  store::Store local;
  bridge::EventBus events;
  ScriptedServer server;
  MemoryCredentialStore credentials;
  // Declared after the events, the clock, the store, the server and the credentials it is given,
  // so it is built after them and destroyed before them.
  Accounts accounts;
  std::map<std::string, Reply> replies;
  std::vector<std::string> statuses;
  int afterSyncs = 0;
  base::Failure failed;
  std::string zone;
};

TEST_F(SessionTest, SigningUpStoresTheAccountAndAnswersAfterTheFirstSync) {
  // The spaces around the email are deliberate: the request and the stored account below must both
  // hold it without them.
  json answer = session().signUp("  ana@example.com ", "secreto123");

  EXPECT_EQ(answer["userId"], kUser);
  EXPECT_EQ(answer["deviceId"], "device-1");
  auto registered = server.requestsTo("/desktop/auth/register");
  ASSERT_EQ(registered.size(), 1u);
  // The whole body is compared, so this also shows that a new installation sends no "deviceId".
  EXPECT_EQ(registered[0].json(),
            json({{"email", "ana@example.com"}, {"password", "secreto123"}, {"deviceName", "Pluro (Linux)"}}));
  // In SQL, joining with a null gives null, so this one line also proves that none of the three
  // columns was left empty.
  EXPECT_EQ(text("SELECT user_id || '|' || device_id || '|' || user_email FROM sync_state"),
            std::string(kUser) + "|device-1|ana@example.com");
  EXPECT_EQ(credentials.get(sync::kRefreshTokenKey), "refresh-1");
  EXPECT_EQ(accounts.client().accessToken(), "access-1");
  // The first sync is over when the answer comes: the seed rows went up, the remote space is here.
  EXPECT_EQ(server.requestsTo("/desktop/sync/push").size(), 1u);
  // The service sent this space with the user's id as owner, but the user's own rows are stored
  // with an empty owner.
  EXPECT_EQ(text(std::string("SELECT name FROM spaces WHERE id = '") + kRemoteSpace + "' AND owner_id = ''"), "Remota");
  EXPECT_EQ(afterSyncs, 1);
  json state = session().state();
  EXPECT_EQ(state["isSignedIn"], true);
  EXPECT_EQ(state["status"], "idle");
  EXPECT_EQ(state["email"], "ana@example.com");
  EXPECT_EQ(state["pending"], 0);
  // The clock does not move by itself, so the time of the sync can be compared exactly.
  EXPECT_EQ(state["lastSyncedAt"], clock.nowMs());
  EXPECT_EQ(statuses.front(), "authenticating");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "syncing"), statuses.end());
}

TEST_F(SessionTest, SigningInSendsTheKnownDeviceAndSucceedsEvenWhenTheFirstSyncFails) {
  // As an earlier sign-in on this computer would have left it. The service can recognise the
  // computer only if this id is sent again.
  local.db().execute("UPDATE sync_state SET device_id = 'device-0'");
  // The sign-in itself is accepted and only a request of the first sync fails, which separates
  // "not signed in" from "signed in, but the sync failed".
  replies["/desktop/sync/shared"] = Reply{503, "down"};

  session().signIn("ana@example.com", "pw");

  EXPECT_EQ(server.requestsTo("/desktop/auth/login")[0].json()["deviceId"], "device-0");
  json state = session().state();
  EXPECT_EQ(state["isSignedIn"], true);
  EXPECT_EQ(state["status"], "error");
  EXPECT_EQ(state["error"], "Error del servidor (503).");
  EXPECT_EQ(state["errorCode"], "service_error");
  EXPECT_EQ(state["errorStatus"], 503);
  // A sync the user asks for throws its failure, whereas the first sync after a sign-in only
  // leaves it in the state.
  EXPECT_EQ(failureOf([&] { session().syncNow(); }), "Error del servidor (503).");
  EXPECT_EQ(failed.code, base::failure::kServiceError);
  EXPECT_EQ(failed.status, 503);
}

TEST_F(SessionTest, GoogleSignInSendsTheBrowsersAnswerAndFailsClearlyWithoutABrowser) {
  // No browser sign-in wired (a tool or a test without the host): a clear refusal, nothing sent.
  EXPECT_EQ(failureOf([&] { session().signInWithGoogle(); }), text::kGoogleUnavailable);
  EXPECT_TRUE(server.requestsTo("/desktop/auth/google").empty());
  EXPECT_EQ(session().state()["isSignedIn"], false);

  // The browser step failed (closed, timed out): its text reaches the caller, still signed out.
  accounts.useGoogleSignIn([]() -> json { throw base::CommandError("Se cerró la ventana de Google."); });
  EXPECT_EQ(failureOf([&] { session().signInWithGoogle(); }), "Se cerró la ventana de Google.");
  EXPECT_TRUE(server.requestsTo("/desktop/auth/google").empty());
  EXPECT_EQ(session().state()["isSignedIn"], false);

  // The browser's answer goes to the service with this computer's name and known device.
  local.db().execute("UPDATE sync_state SET device_id = 'device-0'");
  accounts.useGoogleSignIn([]() -> json {
    return {{"code", "c-1"}, {"codeVerifier", "v-1"}, {"redirectUri", "http://127.0.0.1:5000/callback"}};
  });
  json answer = session().signInWithGoogle();
  EXPECT_EQ(answer["userId"], kUser);
  auto sent = server.requestsTo("/desktop/auth/google");
  ASSERT_EQ(sent.size(), 1u);
  // The three members from the browser are passed on as they came, and the session adds the
  // device's name and id to them.
  EXPECT_EQ(sent[0].json(), json({{"code", "c-1"},
                                  {"codeVerifier", "v-1"},
                                  {"redirectUri", "http://127.0.0.1:5000/callback"},
                                  {"deviceName", "Pluro (Linux)"},
                                  {"deviceId", "device-0"}}));
  EXPECT_EQ(credentials.get(sync::kRefreshTokenKey), "refresh-1");
  EXPECT_EQ(session().state()["isSignedIn"], true);
  EXPECT_EQ(server.requestsTo("/desktop/sync/push").size(), 1u);  // answered after the first sync
}

TEST_F(SessionTest, ARefusedSignInLeavesTheUserSignedOutWithTheServicesText) {
  replies["/desktop/auth/login"] = Reply{401, R"({"message":"Correo o contraseña inválidos."})"};

  EXPECT_EQ(failureOf([&] { session().signIn("ana@example.com", "mal"); }), "Correo o contraseña inválidos.");

  json state = session().state();
  EXPECT_EQ(state["isSignedIn"], false);
  EXPECT_EQ(state["status"], "signed-out");
  // The refusal stays readable in the state although the status is "signed-out", so an interface
  // can show it after the call has ended.
  EXPECT_EQ(state["error"], "Correo o contraseña inválidos.");
  EXPECT_EQ(state["errorCode"], "service_refused");
  EXPECT_EQ(state["errorStatus"], 401);
  EXPECT_EQ(text("SELECT user_id FROM sync_state"), "NULL");
  EXPECT_TRUE(server.requestsTo("/desktop/sync/push").empty());
  // Without a session the sync is refused locally. The failure has the code of an expired session
  // but no status, since no service answered.
  EXPECT_EQ(failureOf([&] { session().syncNow(); }), "No hay sesión activa.");
  EXPECT_EQ(failed.code, base::failure::kSessionExpired);
  EXPECT_FALSE(failed.status.has_value());
}

TEST_F(SessionTest, ASignUpOfAnAccountPendingDeletionFailsWithItsOwnCode) {
  // The body has no code, only a text. The case is recognised by the 409 together with that text
  // and then gets its own failure code.
  replies["/desktop/auth/register"] =
      Reply{409, R"({"message":"Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla."})"};

  EXPECT_EQ(failureOf([&] { session().signUp("ana@example.com", "pw"); }),
            "Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.");
  EXPECT_EQ(failed.code, base::failure::kSignUpPendingDeletion);
  EXPECT_EQ(failed.status, 409);
  json state = session().state();
  EXPECT_EQ(state["errorCode"], "signup_pending_deletion");
  EXPECT_EQ(state["errorStatus"], 409);
}

TEST_F(SessionTest, TheEmailCapabilityIsTheServicesAnswerAndItsFailureIsTheServicesText) {
  session().signIn("ana@example.com", "pw");
  const json capability = {{"allowed", true}, {"reason", "ok"}, {"transport", "managed"}, {"canChoose", false}};
  replies["/desktop/reminders/email-capability"] = Reply::json(capability);
  EXPECT_EQ(session().emailCapability(), capability);

  // Catches any standard exception, unlike `failureOf`, because only the text matters in this
  // test.
  auto failure = [&] {
    try {
      session().emailCapability();
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  replies["/desktop/reminders/email-capability"] = Reply{404, R"({"message":"Ese espacio no existe."})"};
  EXPECT_EQ(failure(), "Ese espacio no existe.");
  // The answer is valid JSON with a success status, but it is an array where an object is
  // expected, so it is refused and not passed on.
  replies["/desktop/reminders/email-capability"] = Reply{200, "[]"};
  EXPECT_EQ(failure(), "La respuesta del servidor no es válida.");
}

// The pushed profile rows' time zones, push by push (null where a push carried no profile).
std::vector<json> pushedZones(ScriptedServer& server) {
  std::vector<json> zones;
  for (const auto& push : server.requestsTo("/desktop/sync/push")) {
    const json changes = push.json()["changes"];
    // A push without a profile and a profile without a zone both give null. The list keeps one
    // entry per push, so its length also counts the pushes.
    zones.push_back(changes.contains("user_profile") ? changes["user_profile"][0].value("time_zone", json()) : json());
  }
  return zones;
}

TEST_F(SessionTest, TheTimeZoneIsRecordedOncePerAccountAndZoneAndGoesUpAtOnce) {
  // Set before the sign-in, because the zone is looked up around the first sync.
  zone = "Europe/Madrid";
  session().signIn("ana@example.com", "pw");
  // The first sync, then one more that carries the zone.
  EXPECT_EQ(pushedZones(server), (std::vector<json>{nullptr, "Europe/Madrid"}));
  // The 0 shows that the row was accepted by the service and is not waiting to be sent again.
  EXPECT_EQ(text("SELECT time_zone || '|' || sync_dirty FROM user_profile"), "Europe/Madrid|0");

  // Another computer's zone, pulled later, stays while this computer's zone is the same.
  local.db().execute("UPDATE user_profile SET time_zone = 'America/Lima', sync_dirty = 0");
  session().syncNow();
  EXPECT_EQ(pushedZones(server).size(), 2u) << "nothing was dirty, so nothing went up";
  // The row now differs from this computer's zone and is still left alone. What counts is whether
  // this computer's zone has changed since it was last recorded; comparing with the row would make
  // two computers overwrite each other without end.
  EXPECT_EQ(text("SELECT time_zone FROM user_profile"), "America/Lima");

  // This computer moves to another zone: it is recorded again, at once.
  zone = "Asia/Tokyo";
  session().syncNow();
  // Only the last push is checked, as the number of syncs the change takes does not matter here.
  EXPECT_EQ(pushedZones(server).back(), "Asia/Tokyo");
  EXPECT_EQ(text("SELECT time_zone FROM user_profile"), "Asia/Tokyo");

  // Without a zone nothing is recorded.
  zone = "";
  const auto before = pushedZones(server).size();
  session().syncNow();
  EXPECT_EQ(pushedZones(server).size(), before);
  EXPECT_EQ(text("SELECT time_zone FROM user_profile"), "Asia/Tokyo");
}

TEST_F(SessionTest, TheMailMirrorReadsAsTheRecordWithAStoredPasswordWhereAHostIsSet) {
  // With no row the mirror reads as null, which is not the same as the blank record checked at the
  // end.
  EXPECT_TRUE(readMailMirror(local.db()).is_null());
  local.db().execute(
      "INSERT INTO mail_config (id, host, port, security, username, from_name, from_email, is_verified, "
      "last_tested_at, updated_at, sync_dirty) VALUES (1, 'smtp.example.com', 2525, 'ssl', 'ana', 'Ana', "
      "'ana@example.com', 1, 1700, 5, 0)");
  // "hasPassword" has no column of its own. It is derived from the host, so a row with a host is
  // taken to have a stored password.
  EXPECT_EQ(readMailMirror(local.db()), json({{"host", "smtp.example.com"},
                                              {"port", 2525},
                                              {"security", "ssl"},
                                              {"username", "ana"},
                                              {"fromName", "Ana"},
                                              {"fromEmail", "ana@example.com"},
                                              {"isVerified", true},
                                              {"lastTestedAt", 1700},
                                              {"hasPassword", true}}));
  // A blank mirror (the record deleted on another computer) has no password; unknown values read as defaults.
  local.db().execute("UPDATE mail_config SET host = '  ', port = NULL, security = 'rot13', is_verified = 0");
  const json blank = readMailMirror(local.db());
  EXPECT_EQ(blank["hasPassword"], false);
  EXPECT_EQ(blank["port"], 587);
  EXPECT_EQ(blank["security"], "starttls");
}

TEST_F(SessionTest, TheNoticeOfANewActivityGoesOutOnlyWhileSignedInWithTheFieldsItHas) {
  const json fields = {
      {"title", "Llamar a Marta"}, {"tags", {"cliente", "urgente"}}, {"taskId", "44444444-4444-4444-8444-444444444444"},
      {"space", "Personal"},       {"spaceColor", "#2563eb"},        {"block", nullptr},
      {"priority", "high"}};
  const std::string path = "/desktop/notifications/task-created";
  // Signed out, the call answers false and sends nothing; it does not throw, so a caller need not
  // check for a session first.
  EXPECT_FALSE(session().notifyTaskCreated(fields));
  EXPECT_TRUE(server.requestsTo(path).empty());

  session().signIn("ana@example.com", "pw");
  replies[path] = Reply::json({{"ok", true}});
  EXPECT_TRUE(session().notifyTaskCreated(fields));
  const auto sent = server.requestsTo(path);
  ASSERT_EQ(sent.size(), 1u);
  json expected = fields;
  expected.erase("block");  // no block: the member is left out
  EXPECT_EQ(sent[0].json(), expected);

  replies[path] = Reply{500, R"({"message":"No se pudo enviar el correo."})"};
  // The inner handler checks the text and throws again, so the test fails both when the text is
  // wrong and when nothing is thrown at all.
  EXPECT_THROW(
      {
        try {
          session().notifyTaskCreated(fields);
        } catch (const std::exception& error) {
          EXPECT_STREQ(error.what(), "No se pudo enviar el correo.");
          throw;
        }
      },
      std::exception);
}

TEST_F(SessionTest, AnAccountPendingDeletionCanBeRestoredOrLeftAlone) {
  // The password was right but the account is waiting to be erased. The answer gives the date and
  // a token that allows the account to be restored.
  replies["/desktop/auth/login"] = Reply{
      403, R"({"message":"Esta cuenta está programada para eliminarse. Puedes recuperarla antes de que se borre.",)"
           R"("code":"account_pending_deletion","purgeAt":"2026-04-01T00:00:00Z","restoreToken":"rt-1"})"};
  failureOf([&] { session().signIn("ana@example.com", "pw"); });
  EXPECT_EQ(failed.code, base::failure::kAccountPendingDeletion);
  EXPECT_EQ(failed.status, 403);
  // 2026-04-01 00:00:00 UTC is 1775001600 seconds, here in milliseconds.
  EXPECT_EQ(failed.data, json({{"purgeAt", 1775001600000}}));  // the restore token stays in the core
  json state = session().state();
  EXPECT_EQ(state["pendingRestore"], 1775001600000);
  // The pending account is an offer to the user and not a failure, so the state shows the date and
  // leaves the error fields empty.
  EXPECT_TRUE(state["error"].is_null());
  EXPECT_TRUE(state["errorCode"].is_null());
  EXPECT_TRUE(state["errorStatus"].is_null());

  session().cancelRestore();
  EXPECT_TRUE(session().state()["pendingRestore"].is_null());
  // Cancelling forgets the restore token, so there is nothing left to restore with.
  EXPECT_EQ(failureOf([&] { session().restoreAccount(); }), "No hay ninguna cuenta que recuperar.");

  // The cancelled offer does not come back by itself; a new sign-in is needed to receive the token
  // again.
  failureOf([&] { session().signIn("ana@example.com", "pw"); });
  session().restoreAccount();
  auto restored = server.requestsTo("/desktop/auth/restore");
  ASSERT_EQ(restored.size(), 1u);
  // The token comes from the refused sign-in. The session kept it in between, and the caller of
  // `restoreAccount` does not supply it.
  EXPECT_EQ(restored[0].json()["restoreToken"], "rt-1");
  state = session().state();
  EXPECT_EQ(state["isSignedIn"], true);
  EXPECT_TRUE(state["pendingRestore"].is_null());
}

TEST_F(SessionTest, SigningOutKeepingTheDataReleasesEveryRowForTheNextAccount) {
  session().signIn("ana@example.com", "pw");
  // A cursor for a second owner, to show that signing out clears the positions of all owners and
  // not just the user's own.
  local.db().execute("INSERT INTO sync_cursors (owner_id, seq) VALUES ('someone', 4)");

  session().signOut(false);

  auto logout = server.requestsTo("/desktop/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  // The service is told which session to end, so the refresh token has to be read before it is
  // deleted from the store.
  EXPECT_EQ(logout[0].json(), json({{"refreshToken", "refresh-1"}}));
  EXPECT_FALSE(credentials.get(sync::kRefreshTokenKey).has_value());
  EXPECT_FALSE(accounts.client().accessToken().has_value());
  // Each space must be marked as unsent and have no number from the service. If either were left,
  // the next account would take the row as already uploaded and never receive it.
  EXPECT_EQ(text("SELECT count(*) FROM spaces WHERE sync_dirty = 0 OR server_seq IS NOT NULL"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM spaces"), "2");
  // One row is left, with an empty owner and position 0, so the next account's first pull starts
  // from the beginning.
  EXPECT_EQ(text("SELECT group_concat(owner_id || ':' || seq) FROM sync_cursors"), ":0");
  // Both columns must be null: a user id or a time of the last sync would show up in the joined
  // text.
  EXPECT_EQ(text("SELECT coalesce(user_id, 'none') || coalesce(last_synced_at, '') FROM sync_state"), "none");
  json state = session().state();
  EXPECT_EQ(state["status"], "signed-out");
  EXPECT_EQ(state["isSignedIn"], false);
  EXPECT_TRUE(state["email"].is_null());
  EXPECT_EQ(state["pending"], 5);  // two spaces and the three seed statuses
}

TEST_F(SessionTest, SigningOutWithAWipeLeavesANewInstallationsData) {
  session().signIn("ana@example.com", "pw");
  local.db().execute("INSERT INTO people (user_id, seen_at) VALUES ('p', 1)");
  // The service fails to end the session, and the local sign-out must go through all the same.
  replies["/desktop/auth/logout"] = Reply{500, "{}"};  // never blocks leaving

  session().signOut(true);

  // Only the seeded space is left. The remote one, which was pulled during the sign-in, has gone
  // with the wipe.
  EXPECT_EQ(text("SELECT group_concat(name) FROM spaces"), "Personal");
  // The three seeded statuses are back, with a time of 0 and marked as unsent.
  EXPECT_EQ(text("SELECT count(*) FROM statuses WHERE updated_at = 0 AND sync_dirty = 1"), "3");
  EXPECT_EQ(text("SELECT count(*) FROM people"), "0");
  EXPECT_EQ(text("SELECT user_id FROM sync_state"), "NULL");
  EXPECT_FALSE(credentials.get(sync::kRefreshTokenKey).has_value());
}

TEST_F(SessionTest, TheStartUpResumeNeedsAStoredRefreshToken) {
  // The database remembers an account while the credential store is empty, as when the stored
  // secret was lost between two runs.
  local.db().execute("UPDATE sync_state SET user_id = ?, user_email = 'ana@example.com', last_synced_at = 5",
                     {std::string(kUser)});
  session().resume();
  json state = session().state();
  // The resume is over even though it failed; an interface that waits for it must not wait
  // forever.
  EXPECT_EQ(state["booting"], false);
  EXPECT_EQ(state["isSignedIn"], false);
  EXPECT_EQ(state["status"], "error");
  EXPECT_EQ(state["error"], "La sesión expiró. Vuelve a iniciar sesión.");
  EXPECT_EQ(state["errorCode"], "session_expired");
  EXPECT_EQ(state["lastSyncedAt"], 5);
  EXPECT_EQ(text("SELECT user_id FROM sync_state"), kUser);  // the record stays for the next start
}

TEST_F(SessionTest, TheStartUpResumeRenewsTheTokenAndSyncs) {
  local.db().execute("UPDATE sync_state SET user_id = ?, user_email = 'ana@example.com'", {std::string(kUser)});
  credentials.set(sync::kRefreshTokenKey, "stored");
  // Only the refresh token is stored at start-up, so the session has to get an access token from
  // this answer before it can sync.
  replies["/desktop/auth/refresh"] = Reply::json({{"accessToken", "a2"}, {"refreshToken", "r2"}});

  session().resume();

  json state = session().state();
  EXPECT_EQ(state["isSignedIn"], true);
  EXPECT_EQ(state["status"], "idle");
  EXPECT_EQ(state["email"], "ana@example.com");
  // The renewed token replaces "stored", just as it does in a renewal during a session.
  EXPECT_EQ(credentials.get(sync::kRefreshTokenKey), "r2");
  EXPECT_EQ(server.requestsTo("/desktop/sync/pull").size(), 1u);
}

// The notice of a new activity, sent by the core itself once `addTask` has committed.
class NewTaskNoticeTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/desktop/notifications/task-created";
  static constexpr const char* kSeed = "00000000-0000-4000-8000-000000000001";

  // Builds the whole core and not just the accounts, because the notice starts in the `addTask`
  // command. The service accepts the sync requests with empty results, so that only the notices
  // matter.
  NewTaskNoticeTest() {
    server.script([this](const Recorded& r) {
      // The test changes `notice` and reads `logged` while the server's and the core's threads may
      // be using them, so this mutex guards both.
      std::lock_guard lock(mutex);
      if (r.path == kPath) return notice;
      if (r.path == "/desktop/sync/push") return Reply::json({{"results", json::object()}});
      if (r.path == "/desktop/sync/shared") return Reply::json(json::array());
      if (r.path == "/desktop/sync/pull")
        return Reply::json({{"changes", json::object()}, {"cursor", 0}, {"hasMore", false}});
      return Reply::json(authAnswer());
    });
    // Has to be set before the core is built, since the options below do not say which service to
    // use. The last argument replaces a value already in the environment.
    setenv("PLURO_SERVER_URL", server.address().c_str(), 1);
    CoreOptions options;
    options.databasePath = dir.file("mirel.db");
    options.clock = std::make_shared<base::ManualClock>(pluro::testing::kTestNow);
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      logged.push_back(line);
    };
    core = std::make_unique<Core>(options);
    core->accounts().useCredentialStore([this] { return &credentials; });
  }

  json call(const std::string& name, json args) {
    bridge::Answer answer = core->dispatcher().call(name, std::move(args));
    // A refused command fails the test here with its name and error, and the caller gets null.
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.ok ? answer.valueJson() : json();
  }

  // The notices the service has received, once `count` of them have arrived (or 5 s passed).
  std::vector<Recorded> notices(std::size_t count) {
    // The notice is not part of the command's answer, so the test has to wait for it. It stops as
    // soon as `count` have arrived, and returns what there is when the time runs out.
    for (int i = 0; i < 500 && server.requestsTo(kPath).size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.requestsTo(kPath);
  }

  TempDir dir;
  ScriptedServer server;
  MemoryCredentialStore credentials;
  std::mutex mutex;
  Reply notice = Reply::json({{"ok", true}});
  std::vector<std::string> logged;
  // Declared last so that it is destroyed first, while the server, the credentials, the mutex and
  // the log its threads may still use exist.
  std::unique_ptr<Core> core;
};

TEST_F(NewTaskNoticeTest, AddTaskTellsTheServiceWhatItCreatedWithTheNamesTheSidebarShows) {
  call("signIn", {{"email", "ana@example.com"}, {"password", "pw"}});
  call("setSpaceColor", {{"ownerId", ""}, {"spaceId", kSeed}, {"color", "#16a34a"}});
  const json block = call("createBlock", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", "Mañana"}});
  const json tag = call("createTag", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", "cliente"}});
  // The text has spaces around it, and the block and tag are given by id. The notice must carry
  // the trimmed title and the names, since an id would mean nothing to its reader.
  const json task = call("addTask", {{"ownerId", ""},
                                     {"spaceId", kSeed},
                                     {"text", " Llamar a Marta "},
                                     {"blockId", block.at("id")},
                                     {"tagIds", {tag.at("id")}},
                                     {"priority", "high"}});
  call("addSubtask", {{"parentId", task.at("id")}, {"text", "Preparar la llamada"}});  // no notice

  const auto sent = notices(1);
  ASSERT_EQ(sent.size(), 1u);
  const json body = sent[0].json();
  EXPECT_EQ(body.at("title"), "Llamar a Marta");
  EXPECT_EQ(body.at("taskId"), task.at("id"));
  EXPECT_EQ(body.at("tags"), json({"cliente"}));
  // The name is read from the same list the interface shows, so the test does not depend on how
  // the seeded space is called.
  EXPECT_EQ(body.at("space"), call("listSpaces", json::object())[0].at("name"));
  EXPECT_EQ(body.at("spaceColor"), "#16a34a");
  EXPECT_EQ(body.at("block"), "Mañana");
  EXPECT_EQ(body.at("priority"), "high");
}

TEST_F(NewTaskNoticeTest, AFailingNoticeIsOnlyLoggedAndARefusedCreationSendsNone) {
  call("signIn", {{"email", "ana@example.com"}, {"password", "pw"}});
  {
    // The lock ends with this block. Held any longer, it would stop the script, which needs the
    // same mutex to answer the requests below.
    std::lock_guard lock(mutex);
    notice = Reply{500, R"({"message":"No se pudo enviar el correo."})"};
  }
  const json task = call("addTask", {{"ownerId", ""}, {"spaceId", kSeed}, {"text", "Informe"}});
  // The task is created although the service will refuse its notice, so the failure does not reach
  // the caller of `addTask`.
  EXPECT_EQ(task.at("text"), "Informe");
  // A creation the core refuses is rolled back: nothing is told of it.
  EXPECT_FALSE(
      core->dispatcher()
          .call("addTask", {{"ownerId", ""}, {"spaceId", "00000000-0000-4000-8000-00000000abcd"}, {"text", "x"}})
          .ok);
  ASSERT_EQ(notices(1).size(), 1u);
  // The failure is logged after the service has answered, so seeing the request is not enough and
  // the log needs its own wait. The mutex is released before each pause so that the log can be
  // written.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!logged.empty() && logged.back().find("No se pudo enviar el correo.") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.back().find("No se pudo enviar el correo."), std::string::npos);
  // Two creations were asked for and one notice arrived, which is the one of the task that was
  // really created.
  EXPECT_EQ(server.requestsTo(kPath).size(), 1u);
}

// Sharing's turns of the session: the shared-by-me list comes with the first sync and goes at
// sign-out, and an owner the directory cannot name is asked about once per session, even when
// asking fails.
TEST_F(SessionTest, SharingFollowsTheSessionsTurns) {
  const std::string owner = "55555555-5555-4555-8555-555555555555";
  const std::string theirSpace = "66666666-6666-4666-8666-666666666666";
  replies["/desktop/spaces/shared-by-me"] = Reply::json(json::array({{{"space_id", kRemoteSpace}}}));
  // The lookup of the owner's name fails on purpose, because it is after a failure that the
  // session might be tempted to ask again at each sync.
  replies["/desktop/spaces/" + theirSpace + "/members"] = Reply{500, R"({"message":"Roto."})"};
  // Replaces the fixture's script because the answer to a pull depends on its owner, and `replies`
  // only knows paths. Everything else is handed on to `answer`.
  server.script([&](const Recorded& r) {
    if (r.path == "/desktop/sync/shared")
      return Reply::json(json::array({{{"owner_id", owner}, {"space_id", theirSpace}}}));
    // Matches only the pull of the other owner's rows. The user's own pull falls through and still
    // gets the remote space.
    if (r.path == "/desktop/sync/pull" && r.param("owner") == owner) {
      return Reply::json({{"changes",
                           {{"spaces",
                             {{{"id", theirSpace},
                               {"owner_id", owner},
                               {"name", "De otra persona"},
                               {"position", 0},
                               {"created_at", 1},
                               {"updated_at", 1},
                               {"deleted_at", nullptr},
                               {"server_seq", 1}}}}}},
                          {"cursor", 1},
                          {"hasMore", false}});
    }
    return answer(r);
  });
  const std::string members = "/desktop/spaces/" + theirSpace + "/members";

  session().signIn("ana@example.com", "pw");
  // The service sends objects and the state holds just the ids of their spaces.
  EXPECT_EQ(session().state()["sharedByMe"], json::array({kRemoteSpace}));
  ASSERT_EQ(server.requestsTo(members).size(), 1U);
  EXPECT_EQ(server.requestsTo(members)[0].param("owner"), owner);
  session().syncNow();
  EXPECT_EQ(server.requestsTo(members).size(), 1U) << "a failed lookup is not repeated in the same session";

  session().signOut(false);
  // The list belongs to the account, so it must be gone before somebody else signs in on this
  // computer.
  EXPECT_EQ(session().state()["sharedByMe"], json::array());
  session().signIn("ana@example.com", "pw");
  // The count includes the lookup of the first session: one for each sign-in, and none for the
  // sync in between.
  EXPECT_EQ(server.requestsTo(members).size(), 2U) << "a new session asks again";
}

}  // namespace
}  // namespace pluro::session
