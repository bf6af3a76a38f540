// Leaving an account after its deletion, against a scripted service: the own deletion with
// each data choice, a deletion the service refuses (nothing changes here), and a deletion
// made on another computer, learnt at a renewal, which silences the errors it causes until
// this computer leaves too.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "scripted_server.h"
#include "session/accounts.h"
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

// The user who signs in. The user's own local rows carry an empty owner, not this id.
constexpr const char* kUser = "33333333-3333-4333-8333-333333333333";
// The owner of the shared space, of its cursor and of the entry in people.
constexpr const char* kOther = "55555555-5555-4555-8555-555555555555";
constexpr const char* kTask = "66666666-6666-4666-8666-666666666666";
constexpr std::int64_t kPurgeAt = 1775001600000;  // 2026-04-01T00:00:00Z
// The body of a refused renewal: the code says why it was refused and the date is what must turn
// into kPurgeAt.
const char* const kPendingBody =
    R"({"message":"Esta cuenta está programada para eliminarse.","code":"account_pending_deletion",)"
    R"("purgeAt":"2026-04-01T00:00:00Z"})";

class LeavingTest : public ::testing::Test {
 protected:
  // The store and the accounts work on the same database file, so the tests can prepare and
  // inspect rows through `local` while the session acts on them. The callback given to `accounts`
  // opens `local`, whose first db() call creates the schema.
  LeavingTest()
      : clock(pluro::testing::kTestNow),
        local(dir.file("mirel.db"), clock),
        accounts(
            dir.file("mirel.db"), events, clock, [this] { local.db(); }, server.address()) {
    // The session uses this in-memory store, and the tests read the same object to see whether the
    // refresh token is still there.
    accounts.useCredentialStore([this] { return &credentials; });
    // No zone to record after a sync: recording one writes the profile row, another row to upload.
    session().setTimeZoneSource([] { return std::string(); });
    // The script is installed in the constructor's body, when `replies`, which answer() reads, has
    // already been built.
    server.script([this](const Recorded& r) { return answer(r); });
  }

  // Looks in `replies` first, so a test can override one path and leave the rest working. A path
  // that matches nothing gets the reply of a successful sign-in, which therefore also serves a
  // renewal.
  Reply answer(const Recorded& r) {
    if (auto it = replies.find(r.path); it != replies.end()) return it->second;
    if (r.path == "/desktop/sync/push") {
      json results = json::object();
      // Accepts what was pushed row by row, with a result for each row in the order received. The
      // sequence starts again in each table: three tasks and one tag get 1, 2, 3 and 1.
      for (const auto& [table, rows] : r.json()["changes"].items()) {
        results[table] = json::array();
        for (std::size_t i = 0; i < rows.size(); ++i)
          results[table].push_back({{"status", "ok"}, {"server_seq", i + 1}});
      }
      return Reply::json({{"results", results}});
    }
    if (r.path == "/desktop/sync/shared") return Reply::json(json::array());
    // An empty page with hasMore false, so a pull brings nothing and has no further page to ask
    // for.
    if (r.path == "/desktop/sync/pull")
      return Reply::json({{"changes", json::object()}, {"cursor", 0}, {"hasMore", false}});
    if (r.path == "/desktop/auth/logout") return Reply{204, ""};
    // The date has milliseconds here and none in kPendingBody; both forms must give the same
    // kPurgeAt.
    if (r.path == "/desktop/account") return Reply::json({{"purgeAt", "2026-04-01T00:00:00.000Z"}});
    return Reply::json({{"accessToken", "access-1"},
                        {"refreshToken", "refresh-1"},
                        {"user", {{"id", kUser}, {"email", "ana@example.com"}}},
                        {"device", {{"id", "device-1"}}}});
  }

  // Signed in, with an own activity holding two attachments on disk (one path twice) and one
  // without a file, and a space someone else shares with its activity.
  void signInWithData() {
    session().signIn("ana@example.com", "pw");
    local.db().execute("INSERT INTO tasks (id, owner_id, text, created_at) VALUES (?, '', 'Mía', 1)",
                       {std::string(kTask)});
    // Five rows but two distinct paths: f1 and f2 share one, f3 has its own, and f4 (NULL) and f5
    // (empty) have none.
    local.db().execute(
        "INSERT INTO attachments (id, owner_id, task_id, file_name, local_path, created_at) VALUES "
        "('f1', '', ?, 'a.pdf', '/files/a.pdf', 1), ('f2', '', ?, 'a2.pdf', '/files/a.pdf', 1), "
        "('f3', '', ?, 'b.png', '/files/b.png', 1), ('f4', '', ?, 'c.txt', NULL, 1), ('f5', '', ?, 'd.txt', '', 1)",
        {std::string(kTask), std::string(kTask), std::string(kTask), std::string(kTask), std::string(kTask)});
    // Stored as a row that came from the service: clean and with a server sequence, matching the
    // cursor inserted next for the same owner.
    local.db().execute(
        "INSERT INTO spaces (id, owner_id, name, position, created_at, updated_at, sync_dirty, server_seq) VALUES "
        "('77777777-7777-4777-8777-777777777777', ?, 'Compartido', 1, 1, 1, 0, 3)",
        {std::string(kOther)});
    local.db().execute("INSERT INTO sync_cursors (owner_id, seq) VALUES (?, 3)", {std::string(kOther)});
    local.db().execute("INSERT INTO people (user_id, seen_at) VALUES (?, 1)", {std::string(kOther)});
    // Makes the activity look already uploaded. Without this, finding it marked for upload after
    // leaving would prove nothing.
    local.db().exec("UPDATE tasks SET sync_dirty = 0, server_seq = 9");
  }

  std::string text(const std::string& sql) {
    auto row = local.db().queryOne(sql);
    if (!row) return "<none>";
    const auto& v = row->values().front();
    if (store::isNull(v)) return "NULL";
    if (auto i = store::asInt(v)) return std::to_string(*i);
    return *store::asText(v);
  }
  AccountSession& session() { return accounts.session(); }

  // The order of these members matters: `accounts` is built from the folder, the events, the clock
  // and the server's address, so it has to come after them.
  TempDir dir;
  base::ManualClock clock;
  store::Store local;
  bridge::EventBus events;
  ScriptedServer server;
  MemoryCredentialStore credentials;
  Accounts accounts;
  // Replies by path that take the place of the built-in ones. They are looked up at each request,
  // so a test may change them between two calls.
  std::map<std::string, Reply> replies;
};

TEST_F(LeavingTest, DeletingAndErasingLeavesANewInstallationAndNamesTheFilesToDelete) {
  signInWithData();

  const json left = session().deleteAccount(true);

  // Asserted because the next line reads the first request.
  ASSERT_EQ(server.requestsTo("/desktop/account").size(), 1u);
  EXPECT_EQ(server.requestsTo("/desktop/account")[0].method, "DELETE");
  EXPECT_EQ(left["purgeAt"], kPurgeAt);
  // The shared path of f1 and f2 is named once, and the attachments without a path add nothing.
  EXPECT_EQ(left["localFiles"], json({"/files/a.pdf", "/files/b.png"}));
  EXPECT_EQ(text("SELECT group_concat(name) FROM spaces"), "Personal");
  // Three counts joined as text, so "000" means that each of the tables is empty.
  EXPECT_EQ(text("SELECT count(*) FROM tasks") + text("SELECT count(*) FROM attachments") +
                text("SELECT count(*) FROM people"),
            "000");
  EXPECT_EQ(text("SELECT coalesce(user_id, 'none') FROM sync_state"), "none");
  EXPECT_FALSE(credentials.get(sync::kRefreshTokenKey).has_value());
  const json state = session().state();
  EXPECT_EQ(state["status"], "signed-out");
  EXPECT_EQ(state["isSignedIn"], false);
  EXPECT_TRUE(state["userId"].is_null());
}

// Passing false keeps the user's own rows on this computer; what came from the other owner goes in
// both choices.
TEST_F(LeavingTest, DeletingAndKeepingDropsSharedDataAndMarksEveryOwnRowForUpload) {
  signInWithData();

  const json left = session().deleteAccount(false);

  // The attachments stay, so there is no file for the caller to delete.
  EXPECT_EQ(left["localFiles"], json::array());
  EXPECT_EQ(text("SELECT group_concat(name) FROM spaces"), "Personal");
  // The activity was clean with sequence 9. Both marks must be undone, since the deleted account's
  // sequence means nothing to a later one.
  EXPECT_EQ(text("SELECT count(*) FROM tasks WHERE sync_dirty = 1 AND server_seq IS NULL"), "1");
  EXPECT_EQ(text("SELECT count(*) FROM attachments"), "5");
  // One cursor remains, that of the empty owner, back at 0: '' joined with ':' and 0 reads ":0".
  // The other owner's cursor, which was at 3, is gone.
  EXPECT_EQ(text("SELECT group_concat(owner_id || ':' || seq) FROM sync_cursors"), ":0");
  EXPECT_EQ(text("SELECT count(*) FROM people"), "0");
  EXPECT_EQ(text("SELECT coalesce(user_id, 'none') FROM sync_state"), "none");
  // Each remaining row of these four tables counts as pending. With the three seeded statuses that
  // is 1 + 3 + 1 + 5 = 10.
  EXPECT_EQ(session().state()["pending"].get<int>(),
            std::stoi(text("SELECT (SELECT count(*) FROM spaces) + (SELECT count(*) FROM statuses) + "
                           "(SELECT count(*) FROM tasks) + (SELECT count(*) FROM attachments)")));
}

TEST_F(LeavingTest, ARefusedOrUnsentDeletionChangesNothingHere) {
  signInWithData();
  struct Case {
    const char* name;
    Reply reply;
    const char* code;
  };
  // Both cases run on the same signed-in data, which works because a refused deletion must leave
  // it untouched. The second reply is a success by its status, yet without the erase date it is
  // treated as a refusal.
  for (const Case& c :
       {Case{"already deleted", Reply{409, R"({"message":"Esta cuenta ya se eliminó."})"}, "service_refused"},
        Case{"an answer without a date", Reply::json(json::object()), "service_refused"}}) {
    SCOPED_TRACE(c.name);
    replies["/desktop/account"] = c.reply;
    // Caught by hand because the code inside the failure is checked, not just that something was
    // thrown.
    try {
      session().deleteAccount(true);
      ADD_FAILURE() << "the deletion succeeded";
    } catch (const base::CommandError& error) {
      EXPECT_EQ(error.failure().code, c.code);
    }
    EXPECT_EQ(text("SELECT count(*) FROM attachments"), "5");
    EXPECT_EQ(text("SELECT user_id FROM sync_state"), kUser);
    EXPECT_EQ(credentials.get(sync::kRefreshTokenKey), "refresh-1");
    EXPECT_EQ(session().state()["isSignedIn"], true);
  }
}

TEST_F(LeavingTest, ADeletionWithoutAConnectionSaysSoByItsCode) {
  // A second set of accounts on the same file, aimed at a local port instead of the scripted
  // server.
  Accounts offline(
      dir.file("mirel.db"), events, clock, [this] { local.db(); }, "http://127.0.0.1:9");
  offline.useCredentialStore([this] { return &credentials; });
  try {
    offline.session().deleteAccount(true);
    ADD_FAILURE() << "the deletion succeeded";
  } catch (const base::CommandError& error) {
    EXPECT_EQ(error.failure().code, base::failure::kServiceUnreachable);
    // There was no response, so there is no status to report.
    EXPECT_FALSE(error.failure().status.has_value());
  }
}

TEST_F(LeavingTest, ADeletionElsewhereSeenAtARenewalSilencesTheSyncAndWaitsForTheChoice) {
  signInWithData();
  // This 401 speaks of the access token alone, so the client tries to renew the session. The reply
  // to that renewal, set on the next line, is what reveals the deletion.
  replies["/desktop/sync/push"] = Reply{401, R"({"message":"Token de acceso inválido o expirado."})"};
  replies["/desktop/auth/refresh"] = Reply{401, kPendingBody};

  // The caller still gets the exception; what is silenced is the error in the state, checked
  // below.
  EXPECT_THROW(session().syncNow(), base::CommandError);

  json state = session().state();
  EXPECT_EQ(state["remoteDeletion"], kPurgeAt);
  EXPECT_TRUE(state["error"].is_null());
  EXPECT_NE(state["status"], "error");
  // Counted before the second attempt, which has to fail without sending another push.
  const auto pushes = server.requestsTo("/desktop/sync/push").size();
  EXPECT_THROW(session().syncNow(), base::CommandError);  // inactive now: no further run
  EXPECT_EQ(server.requestsTo("/desktop/sync/push").size(), pushes);

  const json left = session().leaveAfterRemoteDeletion(false);
  // The date comes from the refused renewal, as no deletion was requested from here.
  EXPECT_EQ(left["purgeAt"], kPurgeAt);
  state = session().state();
  EXPECT_TRUE(state["remoteDeletion"].is_null());
  EXPECT_EQ(state["status"], "signed-out");
  EXPECT_EQ(text("SELECT count(*) FROM tasks WHERE sync_dirty = 1"), "1");
  // The argument asks for erasing this time, so the activity counted on the next line also shows
  // that the refused call erased nothing.
  EXPECT_THROW(session().leaveAfterRemoteDeletion(true), base::CommandError);  // nothing left to leave
  EXPECT_EQ(text("SELECT count(*) FROM tasks"), "1");
}

TEST_F(LeavingTest, AStartUpThatMeetsADeletionElsewhereShowsNoSessionError) {
  // Writes by hand what an earlier run would have left, an account in the store and its refresh
  // token, so that resume() has a session to renew.
  local.db().execute("UPDATE sync_state SET user_id = ?, user_email = 'ana@example.com'", {std::string(kUser)});
  credentials.set(sync::kRefreshTokenKey, "stored");
  replies["/desktop/auth/refresh"] = Reply{401, kPendingBody};

  session().resume();

  const json state = session().state();
  // Starting up must finish even though the renewal was refused.
  EXPECT_EQ(state["booting"], false);
  EXPECT_EQ(state["remoteDeletion"], kPurgeAt);
  EXPECT_TRUE(state["error"].is_null());
  EXPECT_NE(state["status"], "error");
}

// There is a token but no user in sync_state, so the pending deletion in the reply belongs to no
// account here. The renewal just returns false.
TEST_F(LeavingTest, ADeletionElsewhereIsIgnoredWithoutAnAccountHere) {
  credentials.set(sync::kRefreshTokenKey, "stale");
  replies["/desktop/auth/refresh"] = Reply{401, kPendingBody};
  EXPECT_FALSE(accounts.client().refreshSession());
  EXPECT_TRUE(session().state()["remoteDeletion"].is_null());
}

TEST_F(LeavingTest, FeedbackIsSentTrimmedWithItsKindAndVersion) {
  session().signIn("ana@example.com", "pw");
  replies["/desktop/feedback"] = Reply{204, ""};
  session().sendFeedback("suggestion", "  Un modo oscuro más oscuro \n", std::string("1.4.0"));
  // Without a version the key is left out of the request, as the exact comparison below requires.
  session().sendFeedback("bug", "Falla", std::nullopt);
  const auto sent = server.requestsTo("/desktop/feedback");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json(),
            json({{"kind", "suggestion"}, {"body", "Un modo oscuro más oscuro"}, {"appVersion", "1.4.0"}}));
  EXPECT_EQ(sent[1].json(), json({{"kind", "bug"}, {"body", "Falla"}}));
  // A body that is blank once trimmed and an unknown kind are both refused before sending, so the
  // server still has two requests.
  EXPECT_THROW(session().sendFeedback("bug", "   ", std::nullopt), base::CommandError);
  EXPECT_THROW(session().sendFeedback("praise", "Hola", std::nullopt), base::CommandError);
  EXPECT_EQ(server.requestsTo("/desktop/feedback").size(), 2u);
}

}  // namespace
}  // namespace pluro::session
