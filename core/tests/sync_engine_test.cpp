// The sync engine against a scripted service on 127.0.0.1: what a push sends and how its
// per-row results are taken, how pulled pages are applied (last-write-wins, the dirty-row
// rule, owners, singletons, unknown tables and fields), paging and cursors, retries of rows
// whose parent comes later, pulled values beyond the protocol's limits, rows set aside when
// they cannot be applied, and the purge of owners who no longer share anything and of spaces
// an owner no longer shares.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>

#include "protocol/limits.h"
#include "protocol/tables.h"
#include "scripted_server.h"
#include "search/search.h"
#include "store/store.h"
#include "sync/engine.h"
#include "test_support.h"

namespace pluro::sync {
namespace {

using nlohmann::json;
using pluro::testing::MemoryCredentialStore;
using pluro::testing::Recorded;
using pluro::testing::Reply;
using pluro::testing::ScriptedServer;
using pluro::testing::TempDir;

// The signed-in user. Rows of this user are stored locally with an empty owner_id and carry this
// id only on the wire, so the tests query '' where the service sees kMe. Rows of other owners,
// such as kBob, keep their id on both sides.
constexpr const char* kMe = "11111111-1111-4111-8111-111111111111";
constexpr const char* kBob = "22222222-2222-4222-8222-222222222222";
constexpr const char* kSeedSpace = "00000000-0000-4000-8000-000000000001";

// A row id in UUID form named after `name` (the same name, the same id), so that the cases
// read by name while every pulled row has an id the protocol accepts.
std::string uuid(std::string_view name) {
  // Each byte is mixed in by xor and multiplication, wrapping modulo 2^64 as unsigned arithmetic
  // does. The cast to unsigned char gives accented letters the same value whether or not char is
  // signed.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  // Twelve hex digits and the terminator. The mask keeps the low 48 bits, which are exactly twelve
  // digits, so the last group of the id is always full and never cut by snprintf.
  char tail[13];
  std::snprintf(tail, sizeof tail, "%012llx", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFULL));
  return std::string("00000000-0000-4000-8000-") + tail;
}

class SyncEngineTest : public ::testing::Test {
 protected:
  // The store and the engine open the same database file separately. The tests therefore see what
  // the engine wrote through local, and can change rows through local while a run is under way.
  SyncEngineTest()
      : clock(pluro::testing::kTestNow),
        local(dir.file("mirel.db"), clock),
        client(server.address(), credentials),
        engine(dir.file("mirel.db"), client, clock, [this] { local.db(); }) {
    // A run needs a session, and this column is what makes one: with NULL here the run ends with
    // "No hay sesión activa.".
    db().execute("UPDATE sync_state SET user_id = ? WHERE id = 1", {std::string(kMe)});
    // A fresh database's seed rows are dirty; most tests start from a clean slate.
    markAllClean();
    server.script([this](const Recorded& r) { return answer(r); });
    engine.setAfterSync([this] { ++afterSyncs; });
    engine.setLog([this](const std::string& line) { logged.push_back(line); });
  }

  store::Database& db() { return local.db(); }

  // Clears the flag in each synchronized table, the one-row tables included, so that a test's
  // pushes and pending counts contain only the rows it made dirty itself.
  void markAllClean() {
    for (const auto& t : syncTables()) db().execute("UPDATE " + t.name + " SET sync_dirty = 0");
  }

  // The scripted service.
  std::function<json(const json& changes)> onPush = [](const json& changes) {
    // The default service accepts everything. Results are matched to rows by position, so each
    // table gets as many entries as it sent rows. Numbering restarts at 100 for each table: two
    // tasks and one space get 100, 101 and 100.
    json results = json::object();
    for (const auto& [table, rows] : changes.items()) {
      results[table] = json::array();
      for (std::size_t i = 0; i < rows.size(); ++i)
        results[table].push_back({{"status", "ok"}, {"server_seq", 100 + i}});
    }
    return json{{"results", results}};
  };
  // One object per share, with owner_id and sometimes space_id. While it stays empty nobody shares
  // with the user, and a run then removes the rows of other owners held here.
  json shared = json::array();
  std::map<std::string, std::map<std::int64_t, json>> pages;  // owner ('' = own) → since → answer
  int afterSyncs = 0;
  std::vector<std::string> logged;

  // Atomic because the service answers on another thread while the test's own thread is inside
  // engine.run().
  std::atomic<int> pushes{0};
  int failingPush = 0;  // the push the service fails (1 = the first of a run); 0 = none

  Reply answer(const Recorded& r) {
    if (r.path == "/desktop/sync/push") {
      // The count goes on across the runs of a test. With failingPush at 2 the second push gets a
      // 503, and the pushes of a following run are the third and fourth, which are answered
      // normally. Zero never matches, since the count is already 1 at the first comparison.
      if (++pushes == failingPush) return Reply{503, R"({"message":"Error del servidor.","code":"server_busy"})"};
      return Reply::json(onPush(r.json()["changes"]));
    }
    if (r.path == "/desktop/sync/shared") return Reply::json(shared);
    if (r.path == "/desktop/sync/pull") {
      const std::int64_t since = std::stoll(r.param("since"));
      // The user's own stream is requested without an owner parameter and so falls under the empty
      // key. Looking up an owner that was not scripted adds an empty stream, which then answers
      // like a stream with nothing new.
      auto& stream = pages[r.param("owner")];
      auto page = stream.find(since);
      // A cursor with no scripted page gets an empty page that repeats it and says there is no
      // more. Later runs of a test can therefore go on from the saved cursor without scripting
      // anything: after a page ending at 8, since=8 brings nothing and the cursor stays at 8.
      if (page == stream.end())
        return Reply::json({{"changes", json::object()}, {"cursor", since}, {"hasMore", false}});
      return Reply::json(page->second);
    }
    return Reply{404, "{}"};
  }

  // The cursor given here is the since of the next request, so a following page has to be stored
  // under that same number in pages.
  static json page(json changes, std::int64_t cursor, bool more = false) {
    return {{"changes", std::move(changes)}, {"cursor", cursor}, {"hasMore", more}};
  }
  // A complete wire row for a space. The tests vary updatedAt, the time that decides between a
  // dirty local row and the service's copy; the default owner is the signed-in user, whose id is
  // turned into '' on arrival.
  static json space(const std::string& id, std::int64_t updatedAt, const std::string& name = "S",
                    const json& owner = kMe) {
    return {{"id", id},        {"owner_id", owner},       {"name", name},
            {"position", 0},   {"icon", nullptr},         {"color", nullptr},
            {"created_at", 1}, {"updated_at", updatedAt}, {"deleted_at", nullptr},
            {"server_seq", 7}};
  }
  // A complete wire row for an activity, without a pinned field, so tests can see what happens to
  // a column the service does not mention. The author is kBob even when the owner is kMe, which
  // keeps the two columns apart in the checks.
  static json task(const std::string& id, const std::string& spaceId, std::int64_t updatedAt,
                   const json& parent = nullptr, const json& owner = kMe) {
    return {{"id", id},
            {"owner_id", owner},
            {"space_id", spaceId},
            {"parent_id", parent},
            {"text", "T " + id},
            {"notes", ""},
            {"done", false},
            {"position", 1.5},
            {"created_at", 1},
            {"updated_at", updatedAt},
            {"deleted_at", nullptr},
            {"created_by", kBob},
            {"server_seq", 8}};
  }

  // Writes the row straight into the table with the given dirty flag and change time, so a test
  // decides by itself whether the row is pushed and how it compares with a pulled copy. Pass '' as
  // owner for the user's own rows.
  void insertSpace(const std::string& owner, const std::string& id, std::int64_t updatedAt, int dirty,
                   const std::string& name = "Local") {
    db().execute(
        "INSERT INTO spaces (id, owner_id, name, position, created_at, updated_at, sync_dirty) VALUES (?, ?, ?, 0, 1, "
        "?, ?)",
        {id, owner, name, updatedAt, static_cast<std::int64_t>(dirty)});
  }
  // The space must already be there under the same owner, because activities refer to it through a
  // foreign key. Columns not named here, such as parent_id and pinned, keep their table defaults.
  void insertTask(const std::string& owner, const std::string& id, const std::string& spaceId, std::int64_t updatedAt,
                  int dirty) {
    db().execute(
        "INSERT INTO tasks (id, owner_id, space_id, text, created_at, updated_at, sync_dirty) VALUES (?, ?, ?, 'x', 1, "
        "?, ?)",
        {id, owner, spaceId, updatedAt, static_cast<std::int64_t>(dirty)});
  }
  std::string text(const std::string& sql, const std::vector<store::Value>& values = {}) {
    auto row = db().queryOne(sql, values);
    if (!row) return "<none>";
    const auto& v = row->values().front();
    if (store::isNull(v)) return "NULL";
    if (auto i = store::asInt(v)) return std::to_string(*i);
    if (auto d = store::asDouble(v)) return std::to_string(*d);
    return *store::asText(v);
  }
  // Gives -1 when the owner has no cursor row, so a cursor that was removed can be told from one
  // that is stored as 0.
  std::int64_t cursorOf(const std::string& owner) {
    auto row = db().queryOne("SELECT seq FROM sync_cursors WHERE owner_id = ?", {owner});
    return row ? store::asInt(row->get("seq")).value_or(-1) : -1;
  }
  // Runs the engine and returns the message of its failure. A run that succeeds is recorded as a
  // test failure, but the test goes on with an empty string, since ADD_FAILURE does not leave the
  // function.
  std::string runFailure() {
    try {
      engine.run();
    } catch (const std::exception& error) {
      return error.what();
    }
    ADD_FAILURE() << "the run did not fail";
    return "";
  }

  // The order matters: members are built from top to bottom and destroyed in reverse. The store
  // needs the directory and the clock, the client needs the server's address and the credentials,
  // and the engine needs the client. The engine goes away first, before what it refers to.
  TempDir dir;
  base::ManualClock clock;
  store::Store local;
  ScriptedServer server;
  MemoryCredentialStore credentials;
  ServiceClient client;
  SyncEngine engine;
};

TEST_F(SyncEngineTest, WithoutDirtyRowsNothingIsPushedAndEveryStreamIsPulledSharedOwnersFirst) {
  // Bob appears twice, as an owner who shares two spaces would, and the user appears too. Only two
  // pulls may follow: one for Bob, without a repeat, and one for the user's own stream, which is
  // not requested again as a shared one.
  shared = json::array({{{"owner_id", kBob}}, {{"owner_id", kBob}}, {{"owner_id", kMe}}});
  pages[kBob][0] = page({{"spaces", {space(uuid("bob-space"), 5, "Bob's", kBob)}}}, 3);
  pages[""][0] = page(json::object(), 12);

  RunOutcome outcome = engine.run();

  EXPECT_EQ(outcome.pushed, 0);
  EXPECT_EQ(outcome.applied, 1);
  EXPECT_EQ(outcome.at, clock.nowMs());
  // With nothing dirty the push is left out altogether; no empty request is sent.
  EXPECT_TRUE(server.requestsTo("/desktop/sync/push").empty());
  auto pulls = server.requestsTo("/desktop/sync/pull");
  ASSERT_EQ(pulls.size(), 2u);
  // The shared owner comes first, and the user's own stream has no owner parameter at all.
  EXPECT_EQ(pulls[0].query, std::string("since=0&owner=") + kBob);
  EXPECT_EQ(pulls[1].query, "since=0");
  EXPECT_EQ(cursorOf(kBob), 3);
  EXPECT_EQ(cursorOf(""), 12);
  EXPECT_EQ(text("SELECT last_synced_at FROM sync_state"), std::to_string(clock.nowMs()));
  EXPECT_EQ(text("SELECT name FROM spaces WHERE owner_id = ? AND id = ?", {std::string(kBob), uuid("bob-space")}),
            "Bob's");
  EXPECT_EQ(afterSyncs, 1);
}

TEST_F(SyncEngineTest, APushSendsEveryDirtyRowInWireFormAndTakesEachResult) {
  insertSpace("", "s1", 10, 1);
  insertSpace(kBob, "s2", 11, 1);
  insertTask("", "t1", "s1", 12, 1);  // stored
  insertTask("", "t2", "s1", 13, 1);  // edited while the push is out
  insertTask("", "t3", "s1", 14, 1);  // refused
  insertTask("", "t4", "s1", 15, 1);  // no result at all
  // One row covers two wire conversions: a stored 1 has to go up as the JSON value true, and a
  // deleted row has to go up as a row with its deletion time, since the service learns of
  // deletions that way.
  db().execute("UPDATE tasks SET done = 1, deleted_at = 15 WHERE id = 't1'");
  db().execute("UPDATE user_profile SET sync_dirty = 1");
  // Whether or not the database already has a profile row, exactly one dirty profile exists after
  // this, which the count of pushed rows relies on.
  if (text("SELECT count(*) FROM user_profile") == "0") {
    db().execute("INSERT INTO user_profile (id, display_name, updated_at, sync_dirty) VALUES (1, 'Ana', 9, 1)");
  }
  json pushed;
  onPush = [&](const json& changes) {
    pushed = changes;
    // The edit happens while the engine waits for its answer, as when the user types during a
    // push. The row was sent with change time 13 and has 99 when its "ok" arrives, so the answer
    // is for an older version and must not mark it clean.
    db().execute("UPDATE tasks SET text = 'edited', updated_at = 99 WHERE id = 't2'");
    json tasks = json::array();
    for (const auto& row : changes["tasks"]) {
      const std::string id = row["id"];
      // Results carry no ids and are matched by position, so only the last row can be left without
      // one. That t4 really was last is asserted further down, before the flags are checked.
      if (id == "t4") break;  // the last row gets no result
      if (id == "t3")
        tasks.push_back({{"status", "denied"}});
      else
        tasks.push_back({{"status", "ok"}, {"server_seq", id == "t1" ? 41 : 42}});
    }
    return json{{"results",
                 {{"tasks", tasks},
                  {"spaces", {{{"status", "ok"}, {"server_seq", 1}}, {{"status", "ok"}, {"server_seq", 2}}}},
                  {"user_profile", {{{"status", "ok"}, {"server_seq", 3}}}}}}};
  };

  RunOutcome outcome = engine.run();

  // Counts the rows sent, not those accepted: two spaces, four activities and one profile make 7,
  // with the refused t3 and the unanswered t4 among them.
  EXPECT_EQ(outcome.pushed, 7);
  ASSERT_TRUE(pushed.contains("tasks"));
  EXPECT_EQ(pushed.size(), 3u);  // only tables with dirty rows
  json t1;
  for (const auto& row : pushed["tasks"]) {
    if (row["id"] == "t1") t1 = row;
  }
  // The empty local owner goes up as the user's id. Flags become JSON booleans, and columns that
  // are only local (sync_dirty) or only received (created_by) are left out.
  EXPECT_EQ(t1["owner_id"], kMe);
  EXPECT_EQ(t1["done"], true);
  EXPECT_EQ(t1["pinned"], false);
  EXPECT_EQ(t1["deleted_at"], 15);
  EXPECT_TRUE(t1["parent_id"].is_null());
  EXPECT_FALSE(t1.contains("sync_dirty"));
  EXPECT_FALSE(t1.contains("created_by"));
  for (const auto& row : pushed["spaces"]) {
    EXPECT_EQ(row["owner_id"], row["id"] == "s2" ? kBob : kMe);
  }
  const json& profile = pushed["user_profile"][0];
  // A one-row table has a fixed local id and no owner column, so neither is sent.
  EXPECT_FALSE(profile.contains("id"));
  EXPECT_FALSE(profile.contains("owner_id"));
  EXPECT_TRUE(profile["deleted_at"].is_null());

  ASSERT_EQ(pushed["tasks"].back()["id"], "t4");
  auto dirty = [&](const std::string& id) { return text("SELECT sync_dirty FROM tasks WHERE id = ?", {id}); };
  EXPECT_EQ(dirty("t1"), "0");
  // An accepted row takes the sequence number from its own result. The test gives t1 the number 41
  // and the other accepted row 42, so a result taken for the wrong row would show.
  EXPECT_EQ(text("SELECT server_seq FROM tasks WHERE id = 't1'"), "41");
  EXPECT_EQ(dirty("t2"), "1");  // changed in flight
  EXPECT_EQ(dirty("t3"), "1");  // refused: sent again next time
  EXPECT_EQ(dirty("t4"), "1");  // no result
  EXPECT_EQ(text("SELECT sync_dirty FROM spaces WHERE owner_id = ? AND id = 's2'", {std::string(kBob)}), "0");
  EXPECT_EQ(text("SELECT server_seq FROM user_profile"), "3");
  EXPECT_EQ(text("SELECT text FROM tasks WHERE id = 't2'"), "edited");
}

TEST_F(SyncEngineTest, PushedTextsAndNumbersReachTheServiceExactlyAsStored) {
  insertSpace("", "s1", 10, 0);
  // Texts with quotes, line breaks, control characters and an embedded NUL must survive the JSON
  // encoding unchanged. The positions check that a whole number such as 3.0 stays a floating-point
  // number on the wire, and that very large and very small values lose no digits.
  const std::vector<std::pair<std::string, double>> cases = {
      {"plain", 0.1},
      {"quotes \" and a backslash \\", 3.0},
      {"a line\nbreak, a\ttab and a \r return", 1e20},
      {std::string("control \x01\x1f and \b\f ") + '\0' + " zero", -2.5e-7},
      {"accents ñ é, an emoji 😀, a mark \u2028", 123456789.125},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // 9,007,199,254,740,993 is 2^53 + 1, the first integer a double cannot hold. If the timer
    // passed through a double on its way it would come out as a neighbouring number.
    db().execute(
        "INSERT INTO tasks (id, owner_id, space_id, text, position, timer_ms, created_at, updated_at, sync_dirty) "
        "VALUES (?, '', 's1', ?, ?, ?, 1, 2, 1)",
        {"t" + std::to_string(i), cases[i].first, cases[i].second, std::int64_t{9'007'199'254'740'993}});
  }

  engine.run();

  const json pushed = server.requestsTo("/desktop/sync/push").at(0).json()["changes"]["tasks"];
  ASSERT_EQ(pushed.size(), cases.size());
  for (const auto& row : pushed) {
    // The rows are found by id and not by position: "t3" without its first letter gives index 3 in
    // cases, so the order in which the rows go up does not matter.
    const auto& [text, position] = cases.at(std::stoul(row["id"].get<std::string>().substr(1)));
    EXPECT_EQ(row["text"], text);
    EXPECT_TRUE(row["position"].is_number_float()) << text;
    EXPECT_EQ(row["position"].get<double>(), position) << text;
    EXPECT_EQ(row["timer_ms"], 9'007'199'254'740'993) << text;
    EXPECT_TRUE(row["running_since"].is_null());
    EXPECT_EQ(row["done"], false);
  }
}

// The pushes a run sent, in order: each table's rows by id.
struct SentPush {
  std::size_t bytes = 0;
  std::size_t rows = 0;
  std::map<std::string, std::vector<std::string>> ids;
  std::vector<std::string> of(const std::string& table) const {
    auto it = ids.find(table);
    return it == ids.end() ? std::vector<std::string>{} : it->second;
  }
};
// Rebuilds what each push contained from the recorded requests. The size is that of the whole
// request body, with the JSON around the rows, and the row count adds up all tables.
std::vector<SentPush> sentPushes(ScriptedServer& server) {
  std::vector<SentPush> out;
  for (const auto& request : server.requestsTo("/desktop/sync/push")) {
    SentPush push;
    push.bytes = request.body.size();
    const json body = request.json();
    for (const auto& [table, rows] : body["changes"].items()) {
      // Rows without an id, as those of the one-row tables, are listed as an empty string.
      for (const auto& row : rows) push.ids[table].push_back(row.value("id", ""));
      push.rows += rows.size();
    }
    out.push_back(std::move(push));
  }
  return out;
}

TEST_F(SyncEngineTest, MoreDirtyRowsThanOneBatchHoldsGoUpInSeveralPushesParentsFirstAndAllEndClean) {
  insertSpace("", "s1", 10, 1);
  {
    // One transaction for all 10,000 inserts; otherwise SQLite would commit each of them
    // separately.
    store::Transaction transaction(db());
    // Subtasks of the last activities, written before them: the database holds them first.
    for (int i = 0; i < 100; ++i) insertTask("", "sub" + std::to_string(i), "s1", 20, 1);
    for (int i = 0; i < 9'900; ++i) insertTask("", "t" + std::to_string(i), "s1", 20, 1);
    // The parents are set in a second pass because the subtasks were inserted first, when the rows
    // they refer to did not exist yet. Subtask 0 gets t9899 and subtask 99 gets t9800, so sending
    // rows in stored order would put these children in the first batch and their parents in the
    // last.
    for (int i = 0; i < 100; ++i) {
      db().execute("UPDATE tasks SET parent_id = ? WHERE id = ?",
                   {"t" + std::to_string(9'899 - i), "sub" + std::to_string(i)});
    }
    transaction.commit();
  }

  const RunOutcome outcome = engine.run();

  EXPECT_EQ(outcome.pushed, 10'001);
  const auto sent = sentPushes(server);
  ASSERT_EQ(sent.size(), 3u);  // 5,000 + 5,000 + 1 rows
  EXPECT_EQ(sent[0].of("spaces"), std::vector<std::string>{"s1"});
  // Filled in the order the rows went up and kept across pushes, so a parent counts both when it
  // came in an earlier batch and when it stands earlier in the same one.
  std::set<std::string> before;  // activities sent in an earlier push or earlier in this one
  for (const auto& push : sent) {
    EXPECT_LE(push.rows, protocol::limits::kPushBatchRows);
    for (const auto& id : push.of("tasks")) {
      if (id.rfind("sub", 0) == 0) {
        const std::string parent = "t" + std::to_string(9'899 - std::stoi(id.substr(3)));
        EXPECT_TRUE(before.count(parent)) << id << " went up before its parent " << parent;
      }
      before.insert(id);
    }
  }
  // A set holds each id once, so 10,000 entries mean that each activity went up at least once.
  // Together with the 10,001 rows counted as pushed, this rules out rows left behind.
  EXPECT_EQ(before.size(), 10'000u);
  EXPECT_EQ(countPending(db()), 0);
  EXPECT_EQ(text("SELECT count(*) FROM tasks WHERE server_seq IS NULL"), "0");
}

TEST_F(SyncEngineTest, LargeRowsAreSplitByTheirSizeAndAFailedBatchLeavesOnlyItsOwnAndLaterRowsDirty) {
  insertSpace("", "s1", 10, 1);
  // One million bytes per row makes the size limit take effect long before the row limit. Eight
  // rows are 8,000,000 bytes, below the 8,388,608 of 8 MiB, and a ninth would go over it.
  const std::string notes(1'000'000, 'n');
  for (int i = 0; i < 20; ++i) {
    insertTask("", "t" + std::to_string(i), "s1", 20, 1);
    db().execute("UPDATE tasks SET notes = ? WHERE id = ?", {notes, "t" + std::to_string(i)});
  }
  failingPush = 2;

  EXPECT_NE(runFailure(), "");

  // Rows of 1 MB: eight fit a batch of 8 MiB, with the small space row beside them. The first
  // batch was answered and stays clean; the second was refused, and the run ended there
  // without pulling.
  const auto sent = sentPushes(server);
  ASSERT_EQ(sent.size(), 2u);
  // The allowance of 1,024 bytes is for the part of the body that surrounds the rows.
  EXPECT_LE(sent[0].bytes, protocol::limits::kPushBatchBytes + 1024);
  EXPECT_EQ(sent[0].rows, 9u);  // the space and eight activities
  EXPECT_TRUE(server.requestsTo("/desktop/sync/pull").empty());
  // Twenty activities less the eight of the answered batch leave 12. The space went up in that
  // batch too and no longer counts.
  EXPECT_EQ(countPending(db()), 12);
  for (const auto& id : sent[0].of("tasks")) {
    EXPECT_EQ(text("SELECT sync_dirty FROM tasks WHERE id = ?", {id}), "0") << id;
  }

  // The next run sends only what is still dirty, and everything ends clean.
  server.clear();
  // The batches are cut again from what is dirty now: 12 rows go up as 8 and 4. The answered rows
  // are not repeated.
  const RunOutcome outcome = engine.run();
  EXPECT_EQ(outcome.pushed, 12);
  const auto resent = sentPushes(server);
  ASSERT_EQ(resent.size(), 2u);  // 8 + 4 rows
  for (const auto& push : resent) EXPECT_LE(push.bytes, protocol::limits::kPushBatchBytes + 1024);
  EXPECT_EQ(countPending(db()), 0);
}

TEST_F(SyncEngineTest, RefusedEmailRemindersTurnNativeAndRefusedCommentsStopGoingUp) {
  insertSpace("", "s1", 1, 0);
  insertTask("", "t1", "s1", 1, 0);
  // Writes a reminder of t1 so many hours ahead. Amount and channel are what vary, so two
  // reminders with the same amount and different channels are twins.
  auto reminder = [&](std::int64_t amount, const std::string& channel, int dirty) {
    db().execute(
        "INSERT INTO task_reminders (owner_id, task_id, lead_amount, lead_unit, channel, created_at, updated_at, "
        "sync_dirty) VALUES ('', 't1', ?, 'hour', ?, 1, 5, ?)",
        {amount, channel, static_cast<std::int64_t>(dirty)});
  };
  reminder(1, "email", 1);  // no native twin: becomes native
  reminder(2, "email", 1);  // native twin exists: deleted
  reminder(2, "native", 0);
  // The comment already has a sequence number from the service. A refusal has to stop it from
  // going up again without losing that number.
  db().execute(
      "INSERT INTO task_comments (id, owner_id, task_id, body, created_at, updated_at, sync_dirty, server_seq) "
      "VALUES ('c1', '', 't1', 'hola', 1, 6, 1, 17)");
  onPush = [](const json& changes) {
    json results = json::object();
    for (const auto& [table, rows] : changes.items()) {
      results[table] = json::array();
      for (std::size_t i = 0; i < rows.size(); ++i) results[table].push_back({{"status", "denied"}});
    }
    return json{{"results", results}};
  };

  engine.run();

  // The converted reminder is a new change: it stays dirty and takes the current time, so that the
  // next push offers the service the native version.
  EXPECT_EQ(text("SELECT channel || ':' || sync_dirty || ':' || updated_at FROM task_reminders WHERE lead_amount = 1"),
            "native:1:" + std::to_string(clock.nowMs()));
  // Converting this one would leave two native reminders two hours ahead for the same activity. It
  // becomes a dirty tombstone instead, so the deletion goes up as well, and its twin stays as it
  // was.
  EXPECT_EQ(
      text("SELECT deleted_at || ':' || sync_dirty FROM task_reminders WHERE lead_amount = 2 AND channel = 'email'"),
      std::to_string(clock.nowMs()) + ":1");
  EXPECT_EQ(text("SELECT deleted_at FROM task_reminders WHERE lead_amount = 2 AND channel = 'native'"), "NULL");
  // No longer dirty, unlike other refused rows, which are tried again at each run. The sequence
  // number 17 is still there.
  EXPECT_EQ(text("SELECT sync_dirty || ':' || server_seq FROM task_comments WHERE id = 'c1'"), "0:17");
}

TEST_F(SyncEngineTest, PulledRowsFollowLastWriteWinsWithTheDirtyRowRule) {
  insertSpace("", uuid("tie"), 100, 1, "local tie");
  insertSpace("", uuid("newer"), 100, 1, "local newer");
  insertSpace("", uuid("older"), 100, 0, "local older");
  insertTask("", uuid("pinned"), uuid("tie"), 100, 0);
  db().execute("UPDATE tasks SET pinned = 1 WHERE id = ?", {uuid("pinned")});
  json keepsPin = task(uuid("pinned"), uuid("tie"), 200);
  json newTask = task(uuid("fresh"), uuid("tie"), 200);
  keepsPin.erase("pinned");
  newTask.erase("pinned");
  // If the push accepted these spaces they would be clean by the time of the pull, and a clean row
  // takes the service's copy whatever its time. The comparison of times would then not be tested
  // at all.
  onPush = [](const json& changes) {  // the two dirty spaces are refused so they stay dirty
    json results = json::object();
    results["spaces"] = json::array({{{"status", "denied"}}, {{"status", "denied"}}});
    (void)changes;
    return json{{"results", results}};
  };
  // The dirty spaces both changed locally at 100. The copy at 100 ties and loses, the copy at 101
  // is newer and wins. The clean space is replaced even by a copy from 50.
  pages[""][0] = page({{"spaces",
                        {space(uuid("tie"), 100, "remote tie"), space(uuid("newer"), 101, "remote newer"),
                         space(uuid("older"), 50, "remote older"), space(uuid("mine-by-id"), 1, "remote", kMe)}},
                       {"tasks", {keepsPin, newTask}}},
                      4);

  engine.run();

  auto row = [&](const std::string& id) {
    return text("SELECT name || ':' || sync_dirty FROM spaces WHERE owner_id = '' AND id = ?", {uuid(id)});
  };
  EXPECT_EQ(row("tie"), "local tie:1");  // equal times: the local change wins
  EXPECT_EQ(row("newer"), "remote newer:0");
  EXPECT_EQ(row("older"), "remote older:0");  // a clean row always takes the service's copy
  EXPECT_EQ(row("mine-by-id"), "remote:0");   // the user's own id is stored as ''
  // A field absent from a pulled row leaves the stored value alone when the row exists, so the pin
  // stays. For a new row it takes the default, as the next check shows with pinned at 0.
  EXPECT_EQ(text("SELECT pinned FROM tasks WHERE id = ?", {uuid("pinned")}), "1");
  EXPECT_EQ(text("SELECT pinned || ':' || done || ':' || created_by FROM tasks WHERE id = ?", {uuid("fresh")}),
            std::string("0:0:") + kBob);
  EXPECT_EQ(text("SELECT position * 2 FROM tasks WHERE id = ?", {uuid("fresh")}), "3");
}

TEST_F(SyncEngineTest, APullThatReadsBackThePushedRowsWritesNoneOfThemAndTakesEveryOtherVersion) {
  insertSpace("", uuid("s"), 10, 0);
  // Every write to an activity here is logged, whoever makes it.
  db().exec("CREATE TABLE write_log (id TEXT)");
  // Triggers count the writes that reach the table, whichever connection makes them. A row written
  // again with the same values would still be logged, which comparing the final contents could not
  // reveal.
  db().exec("CREATE TRIGGER log_task_insert AFTER INSERT ON tasks BEGIN INSERT INTO write_log VALUES (new.id); END");
  db().exec("CREATE TRIGGER log_task_update AFTER UPDATE ON tasks BEGIN INSERT INTO write_log VALUES (new.id); END");
  // Each activity goes up and comes back in the pull that follows, as the service returns it
  // (its author filled in) or changed as named.
  struct Case {
    std::string name;
    std::function<void(json& pulled)> change;
    bool written;
  };
  const std::vector<Case> cases = {
      {"as pushed", [](json&) {}, false},
      {"moved on in the stream", [](json& pulled) { pulled["server_seq"] = 500; }, true},
      {"by another author", [](json& pulled) { pulled["created_by"] = kBob; }, true},
      {"with another text at the same time", [](json& pulled) { pulled["text"] = "other"; }, true},
  };
  std::map<std::string, const Case*> byId;
  for (const auto& c : cases) {
    insertTask("", uuid(c.name), uuid("s"), 20, 1);
    byId[uuid(c.name)] = &c;
  }
  // The inserts of the setup were logged as well. Emptying the log here makes the counts below
  // cover the run alone.
  db().execute("DELETE FROM write_log");
  // The page to pull is made from the rows being pushed, inside the push's own answer. It is in
  // place before the run asks for it, since the pull comes after the pushes.
  onPush = [&](const json& changes) {
    json results = json::array();
    json pulled = json::array();
    for (const auto& row : changes["tasks"]) {
      // The number is taken before the result is added, so the rows get 100, 101, 102 and 103, and
      // each pulled copy carries the number its result announced.
      const std::int64_t seq = 100 + static_cast<std::int64_t>(results.size());
      results.push_back({{"status", "ok"}, {"server_seq", seq}});
      json back = row;
      back["server_seq"] = seq;
      back["created_by"] = kMe;
      // The case's change comes last, so that it can overwrite the number and the author just
      // filled in, as the second and third cases do.
      byId.at(row["id"])->change(back);
      pulled.push_back(std::move(back));
    }
    pages[""][0] = page({{"tasks", pulled}}, 200);
    return json{{"results", {{"tasks", results}}}};
  };

  RunOutcome outcome = engine.run();

  // Applied counts the pulled rows that were dealt with, changed only those that were written
  // because they differ from what is stored. Of the four, the one that came back exactly as pushed
  // is not written.
  EXPECT_EQ(outcome.applied, 4);
  EXPECT_EQ(outcome.changed, 3);
  for (const auto& c : cases) {
    EXPECT_EQ(text("SELECT count(*) FROM write_log WHERE id = ?", {uuid(c.name)}), c.written ? "2" : "1")
        << c.name;  // the push's answer marks each clean: one write
  }
  // Only one write was logged for this row, so the author was not added by a second write at the
  // pull.
  EXPECT_EQ(text("SELECT created_by FROM tasks WHERE id = ?", {uuid("as pushed")}), kMe);
  EXPECT_EQ(text("SELECT created_by FROM tasks WHERE id = ?", {uuid("by another author")}), kBob);
  EXPECT_EQ(text("SELECT server_seq FROM tasks WHERE id = ?", {uuid("moved on in the stream")}), "500");
  EXPECT_EQ(text("SELECT text FROM tasks WHERE id = ?", {uuid("with another text at the same time")}), "other");
  EXPECT_EQ(text("SELECT count(*) FROM tasks WHERE sync_dirty = 1"), "0");
  EXPECT_EQ(cursorOf(""), 200);
  EXPECT_EQ(afterSyncs, 1);

  // A run whose pull brings back nothing but its own push changes nothing here: the rows are
  // applied, no view is told to read them again.
  const Case unchanged{"later", [](json&) {}, false};
  byId[uuid("later")] = &unchanged;
  insertTask("", uuid("later"), uuid("s"), 30, 1);
  db().execute("DELETE FROM write_log");
  // The first run saved cursor 200, so the next pull asks for since=200. That is where the answer
  // to the second push puts its page.
  pages[""].clear();
  onPush = [&](const json& changes) {
    json back = changes["tasks"][0];
    back["server_seq"] = 201;
    back["created_by"] = kMe;
    pages[""][200] = page({{"tasks", {back}}}, 201);
    return json{{"results", {{"tasks", {{{"status", "ok"}, {"server_seq", 201}}}}}}};
  };

  RunOutcome second = engine.run();

  EXPECT_EQ(second.applied, 1);
  // With no row changed, the callback after the sync is not called either: its count stays at the
  // 1 of the first run.
  EXPECT_EQ(second.changed, 0);
  EXPECT_EQ(text("SELECT count(*) FROM write_log"), "1");
  EXPECT_EQ(cursorOf(""), 201);
  EXPECT_EQ(afterSyncs, 1);
}

TEST_F(SyncEngineTest, PagesAreReadWhileTheServiceHasMoreAndASubtaskWaitsForItsParentInThePage) {
  const std::string s1 = uuid("s1");
  // The child stands before its parent in the same page. Storing it at once would break the
  // foreign key, so it has to wait until the parent is in. The page says there is more and ends at
  // 5, so the next request must be since=5.
  pages[""][0] = page({{"spaces", {space(s1, 1)}},
                       {"tasks", {task(uuid("child"), s1, 1, uuid("parent")), task(uuid("parent"), s1, 1)}}},
                      5, true);
  pages[""][5] = page({{"tasks", {task(uuid("second"), s1, 2)}}}, 9);

  RunOutcome outcome = engine.run();

  EXPECT_EQ(outcome.applied, 4);
  auto pulls = server.requestsTo("/desktop/sync/pull");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[1].query, "since=5");
  EXPECT_EQ(cursorOf(""), 9);
  EXPECT_EQ(text("SELECT parent_id FROM tasks WHERE id = ?", {uuid("child")}), uuid("parent"));
}

TEST_F(SyncEngineTest, APageThatFailsToArriveKeepsThePagesAppliedBeforeItWithTheirCursor) {
  // The pages before the failure may share one transaction while the next one downloads.
  pages[""][0] = page({{"spaces", {space(uuid("s1"), 1)}}}, 3, true);
  pages[""][3] = page({{"tasks", {task(uuid("t1"), uuid("s1"), 1)}}}, 5, true);
  // Only the third page fails; the other requests still go to the usual answers. The first two
  // pages end at 3 and 5.
  server.script([this](const Recorded& r) {
    if (r.path == "/desktop/sync/pull" && r.param("since") == "5") return Reply{500, R"({"message":"Caído"})"};
    return answer(r);
  });

  EXPECT_EQ(runFailure(), "Caído");
  // The cursor belongs to the last page that was applied, together with its rows. Losing those
  // pages would cost a new download, and a cursor beyond 5 would skip the page that never came.
  EXPECT_EQ(cursorOf(""), 5);
  EXPECT_EQ(text("SELECT space_id FROM tasks WHERE id = ?", {uuid("t1")}), uuid("s1"));
}

TEST_F(SyncEngineTest, ARowWhoseParentComesInALaterPageIsRetriedAndTheFinalCursorSaved) {
  // The activity arrives one page before its space, so applying it fails at first. It is kept and
  // tried again once the pull has brought the rest, and then counts as applied like any other: 2
  // in all, with the space.
  pages[""][0] = page({{"tasks", {task(uuid("early"), uuid("late-space"), 1)}}}, 5, true);
  pages[""][5] = page({{"spaces", {space(uuid("late-space"), 1)}}}, 9);

  RunOutcome outcome = engine.run();

  EXPECT_EQ(outcome.applied, 2);
  EXPECT_EQ(text("SELECT space_id FROM tasks WHERE id = ?", {uuid("early")}), uuid("late-space"));
  EXPECT_EQ(cursorOf(""), 9);
}

// Rows a service should never have sent, each with one value beyond the protocol's limits.
// Every one is either stored within the limits or set aside; none fails the run.
TEST_F(SyncEngineTest, HostilePulledValuesAreBroughtWithinTheLimitsOrTheRowIsSetAside) {
  const std::string s1 = uuid("s1");
  // An activity and a subtask of it are already here. Valid rows of the other tables refer to top,
  // and one case names the subtask as a parent, which would nest two levels.
  const std::string top = uuid("top");
  insertSpace("", s1, 1, 0);
  insertTask("", top, s1, 1, 0);
  insertTask("", uuid("sub"), s1, 1, 0);
  db().execute("UPDATE tasks SET parent_id = ? WHERE id = ?", {top, uuid("sub")});
  // 10,001 characters of two bytes each, one more than fits. The limit counts characters, so
  // 10,000 remain, and the last one is still the complete pair C3 A9.
  std::string tooLong;
  for (int i = 0; i < 10'001; ++i) tooLong += "é";

  struct Kept {
    const char* what;
    const char* table;
    json values;        // over a valid row of the table with id uuid(what)
    const char* query;  // ?1 is the row's id
    std::string stored;
  };
  // Values a row can do without are replaced and the row is stored. Texts are cut, unknown
  // choices, optional times and bad references become null, and durations and positions become 0.
  // A creation time out of range falls back to the row's change time, in the example 5.
  const std::vector<Kept> kept = {
      {"a text beyond its length is cut between two characters",
       "tasks",
       {{"text", tooLong}},
       "SELECT length(text) || ':' || hex(substr(text, -1)) FROM tasks WHERE id = ?1",
       "10000:C3A9"},
      {"NUL characters are removed",
       "tasks",
       {{"text", std::string("a\0b", 3)}},
       "SELECT text FROM tasks WHERE id = ?1",
       "ab"},
      {"long notes are cut to theirs",
       "tasks",
       {{"notes", std::string(1'000'001, 'n')}},
       "SELECT length(notes) FROM tasks WHERE id = ?1",
       "1000000"},
      {"a text of another kind is empty",
       "tasks",
       {{"text", {{"a", 1}}}},
       "SELECT '[' || text || ']' FROM tasks WHERE id = ?1",
       "[]"},
      {"its own parent makes it top-level",
       "tasks",
       {{"parent_id", uuid("its own parent makes it top-level")}},
       "SELECT parent_id FROM tasks WHERE id = ?1",
       "NULL"},
      {"a subtask as parent makes it top-level",
       "tasks",
       {{"parent_id", uuid("sub")}},
       "SELECT parent_id FROM tasks WHERE id = ?1",
       "NULL"},
      {"an unknown priority is none",
       "tasks",
       {{"priority", "ultra"}},
       "SELECT priority FROM tasks WHERE id = ?1",
       "NULL"},
      {"a known priority stays", "tasks", {{"priority", "high"}}, "SELECT priority FROM tasks WHERE id = ?1", "high"},
      {"a repeat rule that does not parse is none",
       "tasks",
       {{"repeat_rule", "garbage{\"x\":"}},
       "SELECT repeat_rule FROM tasks WHERE id = ?1",
       "NULL"},
      {"a valid repeat rule stays",
       "tasks",
       {{"repeat_rule", "week:2"}},
       "SELECT repeat_rule FROM tasks WHERE id = ?1",
       "week:2"},
      {"instants out of range are none",
       "tasks",
       {{"started_at", 9'000'000'000'000'000'000LL}, {"due_at", -9'000'000'000'000'000'000LL}, {"finished_at", "2024"}},
       "SELECT coalesce(started_at, '-') || coalesce(due_at, '-') || coalesce(finished_at, '-') FROM tasks WHERE id = "
       "?1",
       "---"},
      {"durations that are missing, negative or too long are zero",
       "tasks",
       {{"elapsed_ms", nullptr}, {"timer_ms", -5}},
       "SELECT elapsed_ms || ':' || timer_ms FROM tasks WHERE id = ?1",
       "0:0"},
      {"a duration too long is zero",
       "tasks",
       {{"elapsed_ms", 9'000'000'000'000'000'000LL}},
       "SELECT elapsed_ms FROM tasks WHERE id = ?1",
       "0"},
      {"an unusable position is zero", "tasks", {{"position", 1e300}}, "SELECT position FROM tasks WHERE id = ?1", "0"},
      {"references that are not ids are none",
       "tasks",
       {{"block_id", "not-a-uuid"}, {"status_id", 42}, {"created_by", "bob"}},
       "SELECT coalesce(block_id, '-') || coalesce(status_id, '-') || coalesce(created_by, '-') FROM tasks WHERE id = "
       "?1",
       "---"},
      {"flags take true or 1 only",
       "tasks",
       {{"done", "yes"}, {"pinned", 1}},
       "SELECT done || ':' || pinned FROM tasks WHERE id = ?1",
       "0:1"},
      {"a creation time out of range is the row's change time",
       "tasks",
       {{"created_at", 9'000'000'000'000'000'000LL}, {"updated_at", 5}},
       "SELECT created_at FROM tasks WHERE id = ?1",
       "5"},
      {"a status name of a megabyte is cut",
       "statuses",
       {{"name", std::string(1'000'000, 's')}},
       "SELECT length(name) FROM statuses WHERE id = ?1",
       "10000"},
      {"an unknown storage is local",
       "attachments",
       {{"storage", "ftp"}},
       "SELECT storage FROM attachments WHERE id = ?1",
       "local"},
      {"a session's end out of range is none",
       "task_sessions",
       {{"ended_at", -1}},
       "SELECT coalesce(ended_at, '-') FROM task_sessions WHERE id = ?1",
       "-"},
  };

  // Each with the value that keeps it from being stored, and its id (?1 of the checks).
  struct Aside {
    const char* what;
    const char* table;
    json values;
  };
  // Here the value cannot be replaced without changing what the row is: its id, its owner, the
  // time that decides between versions, whether it is deleted, or a reference it depends on. The
  // whole row is kept aside instead.
  const std::vector<Aside> aside = {
      {"an id that is not a UUID", "tasks", {{"id", "t1"}}},
      {"an owner that is not a UUID", "tasks", {{"owner_id", "someone"}}},
      {"a change time out of range", "tasks", {{"updated_at", 9'000'000'000'000'000'000LL}}},
      {"a deletion time out of range", "tasks", {{"deleted_at", -1}}},
      {"a space that is not an id", "tasks", {{"space_id", "nowhere"}}},
      {"a space this computer does not have", "tasks", {{"space_id", uuid("missing space")}}},
      {"a parent this computer does not have", "tasks", {{"parent_id", uuid("missing parent")}}},
      {"a reminder channel nobody knows", "task_reminders", {{"channel", "pigeon"}}},
      {"a reminder lead unit nobody knows", "task_reminders", {{"lead_unit", "fortnight"}}},
      {"a session start out of range", "task_sessions", {{"started_at", 9'000'000'000'000'000'000LL}}},
      {"a check-in that is missing", "attendance", {{"check_in", nullptr}}},
      {"a comment of an activity this computer does not have", "task_comments", {{"task_id", uuid("missing task")}}},
  };

  // Builds a row that would be accepted as it is, for the table named. Each case then overwrites
  // only its own values, so the result can be put down to them. A table that a new case uses needs
  // its required columns added here.
  auto validRow = [&](const std::string& table, const std::string& id) {
    json row = {{"id", id}, {"owner_id", kMe}, {"created_at", 1}, {"updated_at", 2}, {"server_seq", 3}};
    if (table == "tasks") row = task(id, s1, 2);
    if (table == "statuses") row.update({{"space_id", s1}, {"name", "S"}, {"color", "#000000"}, {"position", 0}});
    if (table == "attachments")
      row.update({{"task_id", top}, {"file_name", "a.txt"}, {"mime_type", "text/plain"}, {"size_bytes", 3}});
    if (table == "task_sessions") row.update({{"task_id", top}, {"started_at", 1}});
    if (table == "task_reminders")
      row.update({{"task_id", top}, {"lead_amount", 1}, {"lead_unit", "hour"}, {"channel", "native"}});
    if (table == "attendance") row.update({{"check_in", 1}});
    if (table == "task_comments") row.update({{"task_id", top}, {"body", "hola"}});
    return row;
  };
  json changes = json::object();
  // Both groups go into one page, so the rows that fail are mixed with those that do not and must
  // not hold them back.
  for (const auto& c : kept) {
    json row = validRow(c.table, uuid(c.what));
    row.update(c.values);
    changes[c.table].push_back(row);
  }
  for (const auto& c : aside) {
    json row = validRow(c.table, uuid(c.what));
    row.update(c.values);
    changes[c.table].push_back(row);
  }
  pages[""][0] = page(changes, 4);

  RunOutcome outcome = engine.run();

  EXPECT_EQ(outcome.applied, static_cast<int>(kept.size()));
  EXPECT_EQ(cursorOf(""), 4);
  for (const auto& c : kept) {
    EXPECT_EQ(text(c.query, {uuid(c.what)}), c.stored) << c.what;
  }
  for (const auto& c : aside) {
    // The case about the id replaces it, so its row has to be looked up under "t1" and not under
    // the id made from its description.
    const std::string id = c.values.contains("id") ? c.values["id"].get<std::string>() : uuid(c.what);
    EXPECT_EQ(text(std::string("SELECT count(*) FROM ") + c.table + " WHERE id = ?", {id}), "0") << c.what;
    EXPECT_EQ(text("SELECT table_name FROM local_sync_set_aside WHERE json_extract(row, '$.id') = ?", {id}), c.table)
        << c.what;
  }
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), std::to_string(aside.size()));
  // One line for the whole run, beginning with the number of rows, however many tables they come
  // from.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("No se pudieron aplicar " + std::to_string(aside.size()) + " fila(s) del servidor: ", 0),
            0u);

  // Nothing stored, and nothing kept aside, is beyond the limits.
  for (const auto& table : protocol::syncTables()) {
    // The check follows the protocol's own list of columns, so a column added there is covered
    // without changing the test. Columns only received are included, because they too are filled
    // from pulled rows.
    for (const auto* columns : {&table.sent, &table.receivedOnly}) {
      for (const auto& column : *columns) {
        const std::string name(column.name);
        std::string beyond;
        if (column.check == protocol::Check::Name) beyond = "length(" + name + ") > 10000";
        if (column.check == protocol::Check::LongText) beyond = "length(" + name + ") > 1000000";
        if (column.check == protocol::Check::Time) beyond = name + " < 0 OR " + name + " > 7258118400000";
        // SQLite's length() stops at the first NUL character, so a text with one inside could look
        // short. Looking for char(0) covers that. Null values match none of these conditions and
        // are not counted.
        if (!beyond.empty() && column.kind == protocol::ColumnKind::Text) beyond += " OR instr(" + name + ", char(0))";
        if (beyond.empty()) continue;
        EXPECT_EQ(text("SELECT count(*) FROM " + std::string(table.name) + " WHERE " + beyond), "0")
            << table.name << "." << name;
      }
    }
  }
  // Rows kept aside are stored as JSON text. If the table were empty, max would be null and the
  // comparison would not give 1, so this also needs at least one row to be there.
  EXPECT_EQ(text("SELECT max(length(row)) < 20000 FROM local_sync_set_aside"), "1");
}

// Activities nest one level. A row that would nest two as things stand here waits until the
// run's other rows are in (its parent may come top-level later in the pull), then is stored
// top-level if it still would.
TEST_F(SyncEngineTest, ASubtaskWhoseParentIsASubtaskHereWaitsForThePullThenIsStoredTopLevel) {
  // Two activities start as subtasks of the grandparent, and a third one has a subtask of its own.
  // The first page puts a child under each of the two and moves the third under the grandparent,
  // so all of its rows would nest two levels. The second page then frees one parent.
  const std::string s1 = uuid("s1");
  insertSpace("", s1, 1, 0);
  insertTask("", uuid("grandparent"), s1, 1, 0);
  insertTask("", uuid("moved up"), s1, 1, 0);
  insertTask("", uuid("stays down"), s1, 1, 0);
  insertTask("", uuid("has a subtask"), s1, 1, 0);
  insertTask("", uuid("its subtask"), s1, 1, 0);
  db().execute("UPDATE tasks SET parent_id = ? WHERE id IN (?, ?)",
               {uuid("grandparent"), uuid("moved up"), uuid("stays down")});
  db().execute("UPDATE tasks SET parent_id = ? WHERE id = ?", {uuid("has a subtask"), uuid("its subtask")});
  pages[""][0] = page({{"tasks",
                        {task(uuid("under moved up"), s1, 5, uuid("moved up")),
                         task(uuid("under stays down"), s1, 5, uuid("stays down")),
                         task(uuid("has a subtask"), s1, 5, uuid("grandparent"))}}},
                      3, true);
  pages[""][3] = page({{"tasks", {task(uuid("moved up"), s1, 6)}}}, 6);

  RunOutcome outcome = engine.run();

  // The three rows that waited and the parent that moved up; being stored top-level still counts
  // as applied.
  EXPECT_EQ(outcome.applied, 4);
  auto parent = [&](const char* name) { return text("SELECT parent_id FROM tasks WHERE id = ?", {uuid(name)}); };
  EXPECT_EQ(parent("under moved up"), uuid("moved up"));
  EXPECT_EQ(parent("moved up"), "NULL");
  EXPECT_EQ(parent("under stays down"), "NULL");
  // This row would nest because of its own child and not because of its new parent. It loses the
  // new parent, and the child stays below it.
  EXPECT_EQ(parent("has a subtask"), "NULL");
  EXPECT_EQ(parent("its subtask"), uuid("has a subtask"));
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "0");
}

TEST_F(SyncEngineTest, RowsThatCannotBeAppliedAreSetAsideLoggedOnceAndTheCursorsMoveOn) {
  shared = json::array({{{"owner_id", kBob}}});
  pages[kBob][0] = page({{"spaces", {space(uuid("b"), 1, "B", kBob)}}}, 6);
  // The orphan's parent is in none of the scripted pages, so trying again at the end of the pull
  // does not help. The row beside it is valid and must still be stored.
  pages[""][0] = page({{"spaces", {space(uuid("s1"), 1)}}}, 3, true);
  pages[""][3] =
      page({{"tasks", {task(uuid("orphan"), uuid("s1"), 1, uuid("late parent")), task(uuid("t"), uuid("s1"), 1)}}}, 8);

  RunOutcome first = engine.run();

  // Bob's space, the user's space and the valid activity. The orphan is not counted, yet the
  // cursor goes on to 8; from then on the orphan exists only among the rows set aside, because the
  // stream will not send it again.
  EXPECT_EQ(first.applied, 3);
  EXPECT_EQ(cursorOf(""), 8);
  EXPECT_EQ(cursorOf(kBob), 6);
  EXPECT_EQ(text("SELECT count(*) FROM tasks WHERE id = ?", {uuid("orphan")}), "0");
  EXPECT_EQ(text("SELECT table_name || ' ' || error FROM local_sync_set_aside WHERE json_extract(row, '$.id') = ?",
                 {uuid("orphan")}),
            "tasks FOREIGN KEY constraint failed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("No se pudieron aplicar 1 fila(s) del servidor: tasks (id " + uuid("orphan") +
                                "): FOREIGN KEY constraint failed",
                            0),
            0u)
      << logged[0];

  // A later run tries it again without failing or logging it again.
  clock.advance(1000);
  RunOutcome second = engine.run();
  EXPECT_EQ(second.applied, 0);
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "1");

  // Its parent comes in: the subtask follows it in the same run and is no longer set aside.
  clock.advance(1000);
  // The second run left the cursor at 8, so this page is the next one read. It holds only the
  // parent; the subtask comes from the rows set aside, which makes two rows applied.
  pages[""][8] = page({{"tasks", {task(uuid("late parent"), uuid("s1"), 2)}}}, 9);
  RunOutcome third = engine.run();
  EXPECT_EQ(third.applied, 2);
  EXPECT_EQ(text("SELECT parent_id FROM tasks WHERE id = ?", {uuid("orphan")}), uuid("late parent"));
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "0");
  EXPECT_EQ(cursorOf(""), 9);
  // The first and the third run changed rows here. The second one stored nothing, so it did not
  // call the callback.
  EXPECT_EQ(afterSyncs, 2);
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(SyncEngineTest, ARowSetAsideIsForgottenOnceANewerVersionOfItIsApplied) {
  const std::string s1 = uuid("s1");
  const std::string gone = uuid("space still missing");
  pages[""][0] = page({{"spaces", {space(s1, 1)}}, {"tasks", {task(uuid("x"), gone, 1)}}}, 3);
  engine.run();
  ASSERT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "1");

  // The newer version applies at once; the space of the old one arrives too, so the old one
  // would now apply as well, over the newer, if it were still kept.
  json newer = task(uuid("x"), s1, 5);
  newer["text"] = "newer";
  newer["server_seq"] = 20;
  pages[""][3] = page({{"spaces", {space(gone, 1)}}, {"tasks", {newer}}}, 6);
  RunOutcome outcome = engine.run();

  EXPECT_EQ(outcome.applied, 2);
  // The version kept at the first run named the other space and an older time. The space is here
  // now, so the text and the space together show that the old version was not stored over the new
  // one.
  EXPECT_EQ(text("SELECT text || ' ' || space_id FROM tasks WHERE id = ?", {uuid("x")}), "newer " + s1);
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "0");
}

TEST_F(SyncEngineTest, RowsSetAsideAreForgottenWithTheOwnerWhoStopsSharingAndWithTheAccount) {
  shared = json::array({{{"owner_id", kBob}}});
  pages[kBob][0] = page({{"tasks", {task(uuid("bob's orphan"), uuid("missing"), 1, nullptr, kBob)}}}, 2);
  pages[""][0] = page({{"tasks", {task(uuid("my orphan"), uuid("missing"), 1)}}}, 2);
  engine.run();
  // Lists owner and id of the rows kept aside, in order of owner, so the user's own come first
  // under ''. With no rows group_concat gives null, which the helper returns as "NULL".
  auto setAside = [&] {
    return text(
        "SELECT group_concat(entry) FROM (SELECT owner_id || ':' || json_extract(row, '$.id') AS entry "
        "FROM local_sync_set_aside ORDER BY owner_id)");
  };
  ASSERT_EQ(setAside(), ":" + uuid("my orphan") + "," + kBob + ":" + uuid("bob's orphan"));

  // An empty list means Bob shares nothing any more. His waiting row goes with the rest of what is
  // his, and the user's own stays.
  shared = json::array();
  engine.run();
  EXPECT_EQ(setAside(), ":" + uuid("my orphan"));

  // The signed-in account changes without anything else being touched. The next run has to notice
  // it, since a row kept for the previous account must not be tried for this one.
  db().execute("UPDATE sync_state SET user_id = ? WHERE id = 1", {uuid("another account")});
  engine.run();
  EXPECT_EQ(setAside(), "NULL");
}

TEST_F(SyncEngineTest, APageThatFailsToArriveAfterARowFailedKeepsTheCursorBeforeThatRow) {
  // The row is set aside only with the run's cursors; until then the stream reads it again.
  pages[""][0] = page({{"tasks", {task(uuid("orphan"), uuid("missing"), 1)}}}, 3, true);
  server.script([this](const Recorded& r) {
    if (r.path == "/desktop/sync/pull" && r.param("since") == "3") return Reply{500, R"({"message":"Caído"})"};
    return answer(r);
  });

  // Unlike a pull whose earlier pages all applied, this one cannot keep the cursor of its first
  // page. The orphan waits only in the run's memory, and with the cursor at 3 and the run over it
  // would be lost.
  EXPECT_EQ(runFailure(), "Caído");
  EXPECT_EQ(cursorOf(""), 0);
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "0");
  EXPECT_TRUE(logged.empty());

  server.script([this](const Recorded& r) { return answer(r); });
  // Page 0 is read again, the orphan fails again, and this time the pull reaches its end. The row
  // and cursor 3 are saved together, and the log gets its first line.
  engine.run();
  EXPECT_EQ(cursorOf(""), 3);
  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), "1");
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(SyncEngineTest, TheRowsSetAsideAreBoundedAndTheOldestGoFirst) {
  // Fills the limit exactly with sessions of an activity that is not here, so that one more row
  // has to push another out.
  json sessions = json::array();
  for (int i = 0; i < kMaxSetAsideRows; ++i) {
    sessions.push_back({{"id", uuid("session " + std::to_string(i))},
                        {"owner_id", kMe},
                        {"task_id", uuid("missing task")},
                        {"started_at", 10},
                        {"created_at", 10},
                        {"updated_at", 10}});
  }
  pages[""][0] = page({{"task_sessions", sessions}}, 3);
  engine.run();
  // The later row gets a later time of being set aside, so it is not among the oldest.
  clock.advance(1000);
  pages[""][3] = page({{"task_sessions",
                        {{{"id", uuid("latest")},
                          {"owner_id", kMe},
                          {"task_id", uuid("missing task")},
                          {"started_at", 10},
                          {"updated_at", 11}}}}},
                      4);

  engine.run();

  EXPECT_EQ(text("SELECT count(*) FROM local_sync_set_aside"), std::to_string(kMaxSetAsideRows));
  auto kept = [&](const std::string& id) {
    return text("SELECT count(*) FROM local_sync_set_aside WHERE json_extract(row, '$.id') = ?", {id});
  };
  EXPECT_EQ(kept(uuid("latest")), "1");
  // Only one row has to go. All the earlier ones were set aside at the same time, and among them
  // the first in the page goes; session 1 stays.
  EXPECT_EQ(kept(uuid("session 0")), "0");
  EXPECT_EQ(kept(uuid("session 1")), "1");
  // One line for the rows set aside at each of the two runs, and a last one for the row that was
  // dropped.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2].rfind("Se descartaron 1 fila(s)", 0), 0u) << logged[2];
}

TEST_F(SyncEngineTest, AnOwnerNoLongerSharingLosesEveryRowAndItsCursorButTheSingletonsStay) {
  insertSpace(kBob, "bs", 1, 0);
  insertTask(kBob, "bt", "bs", 1, 0);
  insertSpace("", "own", 1, 0);
  // The cursor has to go too. If 40 stayed and Bob shared again, the pull would start there and
  // not bring back the rows removed now.
  db().execute("INSERT INTO sync_cursors (owner_id, seq) VALUES (?, 40)", {std::string(kBob)});
  // These tables have one row and no owner, so removing rows by owner must leave them alone. The
  // replace covers a row 1 that the fresh database may already have.
  db().execute(
      "INSERT OR REPLACE INTO user_profile (id, display_name, updated_at, sync_dirty) VALUES (1, 'Ana', 1, 0)");
  db().execute("INSERT OR REPLACE INTO mail_config (id, host, updated_at, sync_dirty) VALUES (1, 'smtp', 1, 0)");

  engine.run();

  EXPECT_EQ(text("SELECT count(*) FROM spaces WHERE owner_id = ?", {std::string(kBob)}), "0");
  EXPECT_EQ(text("SELECT count(*) FROM tasks WHERE owner_id = ?", {std::string(kBob)}), "0");
  EXPECT_EQ(cursorOf(kBob), -1);
  EXPECT_EQ(text("SELECT count(*) FROM spaces WHERE id = 'own'"), "1");
  EXPECT_EQ(text("SELECT display_name FROM user_profile"), "Ana");
  EXPECT_EQ(text("SELECT host FROM mail_config"), "smtp");
}

TEST_F(SyncEngineTest, AnOwnerWhoStopsSharingOneOfItsSpacesLosesOnlyThatSpacesRowsHere) {
  const std::string bob = kBob;
  for (const char* space : {"kept", "gone", "unnamed"}) {
    insertSpace(bob, space, 1, 0);
    insertTask(bob, std::string(space) + "-t", space, 1, 0);
  }
  // This part of the space is reached only step by step: a subtask, a tag, the link between a tag
  // and an activity, and a comment on the subtask. Links and comments are inserted without a space
  // of their own, only with their activity.
  db().execute(
      "INSERT INTO tasks (id, owner_id, space_id, parent_id, text, created_at, updated_at, sync_dirty) "
      "VALUES ('gone-sub', ?, 'gone', 'gone-t', 's', 1, 1, 0)",
      {bob});
  db().execute(
      "INSERT INTO tags (id, owner_id, space_id, name, color, created_at, sync_dirty) "
      "VALUES ('gone-tag', ?, 'gone', 'x', '#000', 1, 0)",
      {bob});
  db().execute("INSERT INTO task_tags (owner_id, task_id, tag_id, sync_dirty) VALUES (?, 'gone-t', 'gone-tag', 0)",
               {bob});
  db().execute(
      "INSERT INTO task_comments (id, owner_id, task_id, body, created_at, sync_dirty) "
      "VALUES ('gone-c', ?, 'gone-sub', 'hola', 1, 0)",
      {bob});
  db().execute("INSERT INTO sync_cursors (owner_id, seq) VALUES (?, 40)", {bob});
  // One line of text for all that is Bob's: the ids of his spaces, the ids of his activities, and
  // three counts written one after the other. "111" therefore means one tag, one link and one
  // comment.
  const std::string rowsOfBob =
      "SELECT (SELECT group_concat(id) FROM (SELECT id FROM spaces WHERE owner_id = ?1 ORDER BY id)) || '|' || "
      "(SELECT group_concat(id) FROM (SELECT id FROM tasks WHERE owner_id = ?1 ORDER BY id)) || '|' || "
      "(SELECT count(*) FROM tags WHERE owner_id = ?1) || (SELECT count(*) FROM task_tags WHERE owner_id = ?1) || "
      "(SELECT count(*) FROM task_comments WHERE owner_id = ?1)";

  // An entry that does not name its space says nothing about which spaces are still shared.
  shared = json::array({{{"owner_id", kBob}, {"space_id", "kept"}}, {{"owner_id", kBob}}});
  engine.run();
  EXPECT_EQ(text(rowsOfBob, {bob}), "gone,kept,unnamed|gone-sub,gone-t,kept-t,unnamed-t|111");

  shared = json::array({{{"owner_id", kBob}, {"space_id", "kept"}}, {{"owner_id", kBob}, {"space_id", "unnamed"}}});
  engine.run();
  EXPECT_EQ(text(rowsOfBob, {bob}), "kept,unnamed|kept-t,unnamed-t|000");
  // Bob still shares, so his stream goes on from where it was; only the space that left the list
  // lost its rows.
  EXPECT_EQ(cursorOf(kBob), 40);
}

TEST_F(SyncEngineTest, UnknownTablesAndFieldsAreIgnoredAndSingletonsAreRowOne) {
  json odd = space(uuid("s1"), 1);
  odd["sparkle"] = true;
  // The page mixes a table and a field that do not exist here with valid rows. The profile comes
  // with id 7 and the mail settings with no id at all; both have to end up in row 1.
  pages[""][0] = page(
      {{"widgets", {{{"id", "w"}}}},
       {"spaces", {odd}},
       {"user_profile",
        {{{"id", 7},
          {"display_name", "Remote"},
          {"language", "en"},
          {"created_at", 1},
          {"updated_at", 5},
          {"deleted_at", 9},
          {"server_seq", 3}}}},
       {"mail_config", {{{"host", "mx"}, {"port", 587}, {"is_verified", true}, {"created_at", 1}, {"updated_at", 5}}}}},
      2);

  RunOutcome outcome = engine.run();

  // The space, the profile and the mail settings. The row of the unknown table is passed over
  // without being counted or stopping the cursor.
  EXPECT_EQ(outcome.applied, 3);
  EXPECT_EQ(cursorOf(""), 2);
  EXPECT_EQ(text("SELECT id || ':' || display_name || ':' || language || ':' || sync_dirty FROM user_profile"),
            "1:Remote:en:0");
  EXPECT_EQ(text("SELECT id || ':' || host || ':' || port || ':' || is_verified FROM mail_config"), "1:mx:587:1");
}

TEST_F(SyncEngineTest, SeedRowsGoUpAndTheServicesCopyReplacesThemAtThePull) {
  db().execute("UPDATE spaces SET sync_dirty = 1 WHERE id = ?", {std::string(kSeedSpace)});
  db().execute("UPDATE statuses SET sync_dirty = 1");
  json seed = space(kSeedSpace, 50, "Trabajo");
  pages[""][0] = page({{"spaces", {seed}}}, 1);

  RunOutcome outcome = engine.run();

  // The seed space and three statuses of the fresh database. The push's answer leaves the space
  // clean, so the pull replaces its name whatever the times of the two versions.
  EXPECT_EQ(outcome.pushed, 4);
  EXPECT_EQ(text("SELECT name || ':' || sync_dirty FROM spaces WHERE id = ?", {std::string(kSeedSpace)}), "Trabajo:0");
}

TEST_F(SyncEngineTest, PendingCountsDirtyRowsOfEveryTableIncludingTombstones) {
  EXPECT_EQ(engine.pendingCount(), 0);
  insertSpace("", "s1", 1, 1);
  insertSpace(kBob, "s2", 1, 1);
  insertTask("", "t1", "s1", 1, 1);
  db().execute("UPDATE tasks SET deleted_at = 2 WHERE id = 't1'");
  db().execute("INSERT OR REPLACE INTO mail_config (id, updated_at, sync_dirty) VALUES (1, 1, 1)");
  // Two spaces, one of them Bob's, one deleted activity and the mail settings. A deleted row still
  // counts because its deletion has yet to go up.
  EXPECT_EQ(engine.pendingCount(), 4);
}

TEST_F(SyncEngineTest, RunsAreSingleFlightAndNeedASession) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  // Holds the first run at its request for the shared owners until the promise is fulfilled. The
  // gate is copied into the script, and a shared future can be waited on by more than one request.
  server.script([&, gate](const Recorded& r) {
    if (r.path == "/desktop/sync/shared") gate.wait();
    return answer(r);
  });
  auto first = std::async(std::launch::async, [&] { return engine.run(); });
  while (server.requestsTo("/desktop/sync/shared").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Starts while the first run is held. The pause gives this thread time to enter run(); if it
  // entered only after the first had ended, it would rightly start a run of its own.
  auto second = std::async(std::launch::async, [&] { return engine.run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  // get() passes on an exception from either thread, so both callers have to end without one. A
  // single request for the shared owners then shows that the second call did not run by itself.
  first.get();
  second.get();
  EXPECT_EQ(server.requestsTo("/desktop/sync/shared").size(), 1u);

  db().execute("UPDATE sync_state SET user_id = NULL");
  EXPECT_EQ(runFailure(), "No hay sesión activa.");
}

// A full disk is no fault of the rows being applied: the run ends with the store's own failure
// (its code tells the interface what happened), nothing is set aside, and once there is room
// again the next run stores everything.
TEST(SyncEngineDisk, AFullDiskWhileApplyingPulledRowsEndsTheRunWithItsCodeAndTheNextRunRecovers) {
  // The test uses a real file system that fills up, and mounting one takes root. Elsewhere it is
  // skipped rather than failed.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system for the database needs root";
  TempDir dir;
  const std::string mountPoint = dir.file("small");
  std::filesystem::create_directory(mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  }
  // Unmounts however the test ends. It is declared after the directory and before the store and
  // the engine, and destruction goes in reverse, so the database closes first, then the mount
  // goes, then the directory is deleted.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{mountPoint};
  const std::string path = mountPoint + "/mirel.db";
  base::ManualClock clock(pluro::testing::kTestNow);
  store::Store local(path, clock);
  local.db().execute("UPDATE sync_state SET user_id = ? WHERE id = 1", {std::string(kMe)});
  for (const auto& t : syncTables()) local.db().execute("UPDATE " + t.name + " SET sync_dirty = 0");

  // Forty activities with notes of 100,000 characters: far more than the file system holds.
  json tasks = json::array();
  // Forty times 100,000 characters is 4,000,000 bytes, against the 2,097,152 of the mount. The 64
  // MiB given later hold them easily.
  for (int i = 0; i < 40; ++i) {
    tasks.push_back({{"id", uuid("big " + std::to_string(i))},
                     {"owner_id", kMe},
                     {"space_id", kSeedSpace},
                     {"text", "Grande"},
                     {"notes", std::string(100'000, 'n')},
                     {"done", false},
                     {"position", i},
                     {"created_at", 1},
                     {"updated_at", 2},
                     {"deleted_at", nullptr},
                     {"server_seq", i + 1}});
  }
  ScriptedServer server;
  // Answers with the same full page whatever the cursor, so the second run can fetch again what
  // the first one could not store. Nothing is dirty, so no push comes here.
  server.script([&](const Recorded& r) {
    if (r.path == "/desktop/sync/shared") return Reply::json(json::array());
    return Reply::json({{"changes", {{"tasks", tasks}}}, {"cursor", 40}, {"hasMore", false}});
  });
  MemoryCredentialStore credentials;
  ServiceClient client(server.address(), credentials);
  client.setAccessToken("token");
  SyncEngine engine(path, client, clock, [&] { local.db(); });

  try {
    engine.run();
    ADD_FAILURE() << "the run did not fail";
  } catch (const base::CommandError& error) {
    EXPECT_EQ(error.failure().code, base::failure::kDiskFull) << error.what();
  }
  EXPECT_EQ(store::asInt(local.db().queryOne("SELECT count(*) AS n FROM local_sync_set_aside")->get("n")), 0);
  // If cursor 40 had been saved, the next run would take these activities as received and never
  // ask for them again.
  EXPECT_EQ(store::asInt(local.db().queryOne("SELECT count(*) AS n FROM sync_cursors WHERE seq = 40")->get("n")), 0);

  // A remount changes the size of the tmpfs in place. The files stay and the store keeps its
  // database open, so the same engine goes on where it failed.
  ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
  EXPECT_NO_THROW(engine.run());
  EXPECT_EQ(store::asInt(local.db().queryOne("SELECT count(*) AS n FROM tasks WHERE text = 'Grande'")->get("n")), 40);
}

TEST_F(SyncEngineTest, PulledActivitiesTagsAndTheirLaterVersionsKeepTheSearchInStep) {
  // Returns the texts of the activities found, so a check shows both how many there are and which
  // version the search knows.
  auto titles = [&](const char* query) {
    std::vector<std::string> out;
    for (const auto& hit : search::searchTasks(db(), query)) out.push_back(hit.text);
    return out;
  };
  json pulled = task(uuid("t"), uuid("s"), 100);
  pulled["text"] = "Canción remota";
  pulled["notes"] = "ver el ñandú";
  const json tag = {{"id", uuid("g")},   {"owner_id", kMe},       {"space_id", uuid("s")},
                    {"name", "Música"},  {"color", "#16a34a"},    {"created_at", 1},
                    {"updated_at", 100}, {"deleted_at", nullptr}, {"server_seq", 9}};
  const json link = {{"id", uuid("l")}, {"owner_id", kMe},   {"task_id", uuid("t")},  {"tag_id", uuid("g")},
                     {"created_at", 1}, {"updated_at", 100}, {"deleted_at", nullptr}, {"server_seq", 10}};
  pages[""][0] =
      page({{"spaces", {space(uuid("s"), 100)}}, {"tags", {tag}}, {"tasks", {pulled}}, {"task_tags", {link}}}, 4);
  engine.run();
  // The three queries have no accents and each reaches the activity another way: by its text, by
  // its notes, and by the name of a tag joined to it through a link row of the same page.
  EXPECT_EQ(titles("cancion"), std::vector<std::string>{"Canción remota"});
  EXPECT_EQ(titles("nandu"), std::vector<std::string>{"Canción remota"});
  EXPECT_EQ(titles("musica"), std::vector<std::string>{"Canción remota"});

  pulled["text"] = "Otra letra";
  pulled["updated_at"] = 200;
  pages[""][4] = page({{"tasks", {pulled}}}, 5);
  engine.run();
  // A new version has to take the old words out of the search as well as put the new ones in.
  EXPECT_TRUE(titles("cancion").empty());
  EXPECT_EQ(titles("letra"), std::vector<std::string>{"Otra letra"});

  pulled["deleted_at"] = 300;
  pulled["updated_at"] = 300;
  pages[""][5] = page({{"tasks", {pulled}}}, 6);
  engine.run();
  // A deleted activity is found neither by its own text nor by its tag, although the tag and the
  // link are still there.
  EXPECT_TRUE(titles("letra").empty());
  EXPECT_TRUE(titles("musica").empty());
}

}  // namespace
}  // namespace pluro::sync
