// Hostile pushes over real HTTP: a row that breaks the wire protocol's limits is refused with a
// reason, whether a member of a shared space pushes it into the owner's stream or the owner does,
// and nothing of it is stored; a computer's clock may drift a few minutes, a far-future stamp
// cannot take a row over; good rows beside bad ones are stored; a subtask may come before its
// parent in the same push.
#include <chrono>
#include <functional>
#include <set>

#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kFar = 9'000'000'000'000'000'000;  // near either end of int64

class PushLimitsTest : public ServerFixture {
 protected:
  // Ana owns a space she shares with Bob: in it a status, an activity and its subtask.
  void SetUp() override {
    ServerFixture::SetUp();
    ana = signUp("ana@example.com");
    bob = signUp("bob@example.com");
    const Reply pushed =
        push(ana, {{"spaces", {stamp({{"id", uid("shared")}, {"name", "Equipo"}, {"position", 0}}, 100)}},
                   {"statuses", {status("todo", 100)}},
                   {"tasks", {activity("top", 100), subtask("sub", "top", 100)}}});
    ASSERT_EQ(pushed.status, 200);
    for (const auto& [table, results] : pushed.body["results"].items()) {
      for (const auto& result : results) ASSERT_EQ(result["status"], "ok") << table << ": " << result.dump();
    }
    const Reply invited =
        call("POST", "/desktop/spaces/" + uid("shared") + "/invites", {{"email", bob.email}}, ana.accessToken);
    ASSERT_EQ(invited.status, 201) << invited.body.dump();
    ASSERT_EQ(
        call("POST", "/desktop/invites/" + invited.body["id"].get<std::string>() + "/accept", nullptr, bob.accessToken)
            .status,
        204);
    const json page = pull(0);
    stored = page["changes"];
    cursor = page["cursor"];
  }

  Reply push(const Account& who, const json& changes) {
    return call("POST", "/desktop/sync/push", {{"changes", changes}}, who.accessToken);
  }

  // One page of Ana's own stream (all of it: the fixture holds a handful of rows).
  json pull(std::int64_t since) {
    const Reply reply = call("GET", "/desktop/sync/pull?since=" + std::to_string(since), nullptr, ana.accessToken);
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["hasMore"], false);
    return reply.body;
  }

  // Ana's stored activity of that label, or null.
  json storedActivity(const std::string& label) {
    const json tasks = pull(0)["changes"].value("tasks", json::array());
    for (const auto& row : tasks) {
      if (row["id"] == uid(label)) return row;
    }
    return nullptr;
  }

  std::int64_t serviceNow() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset_.load();
  }

  // A row of Ana's stream, as a client sends it.
  json stamp(json fields, std::int64_t updatedAt) const {
    fields["owner_id"] = ana.userId;
    fields["created_at"] = 100;
    fields["updated_at"] = updatedAt;
    fields["deleted_at"] = nullptr;
    return fields;
  }

  json activity(const std::string& label, std::int64_t updatedAt, const std::string& text = "Plan") const {
    return stamp({{"id", uid(label)},
                  {"space_id", uid("shared")},
                  {"block_id", nullptr},
                  {"status_id", uid("todo")},
                  {"parent_id", nullptr},
                  {"text", text},
                  {"notes", ""},
                  {"done", false},
                  {"pinned", false},
                  {"priority", "medium"},
                  {"position", 1},
                  {"timer_ms", 0},
                  {"elapsed_ms", 0},
                  {"started_at", nullptr},
                  {"finished_at", nullptr},
                  {"running_since", nullptr},
                  {"due_at", nullptr},
                  {"repeat_rule", nullptr}},
                 updatedAt);
  }

  json subtask(const std::string& label, const std::string& parent, std::int64_t updatedAt) const {
    json row = activity(label, updatedAt);
    row["parent_id"] = uid(parent);
    return row;
  }

  json status(const std::string& label, std::int64_t updatedAt) const {
    return stamp({{"id", uid(label)},
                  {"space_id", uid("shared")},
                  {"name", "Por hacer"},
                  {"color", "#888888"},
                  {"position", 0},
                  {"is_final", false}},
                 updatedAt);
  }

  json reminder(const std::string& channel) const {
    return stamp({{"task_id", uid("top")},
                  {"lead_amount", 1},
                  {"lead_unit", "day"},
                  {"channel", channel},
                  {"remind_at", nullptr}},
                 200);
  }

  Account ana;
  Account bob;
  json stored;  // Ana's stream after the fixture
  std::int64_t cursor = 0;
};

// A row one flaw away from a row the service takes.
struct Hostile {
  std::string what;
  std::string table;
  json base;
  std::function<void(json&)> flaw;  // applied when pushed: some flaws weigh tens of megabytes
};

TEST_F(PushLimitsTest, RowsBeyondTheLimitsAreRefusedWithAReasonFromMemberAndOwnerAndNothingIsStored) {
  const std::vector<Hostile> cases = {
      // Far beyond a name's limit, yet within a push's body (a larger body is refused whole: 413).
      {"a 16 MB title", "tasks", activity("top", 200),
       [](json& row) { row["text"] = std::string(std::size_t{16} * 1024 * 1024, 'x'); }},
      {"a title with a NUL", "tasks", activity("top", 200),
       [](json& row) { row["text"] = std::string("Pagar\0luz", 9); }},
      {"an activity that is its own parent", "tasks", activity("self", 200),
       [](json& row) { row["parent_id"] = uid("self"); }},
      {"a third-level subtask", "tasks", activity("third", 200), [](json& row) { row["parent_id"] = uid("sub"); }},
      {"priority ultra", "tasks", activity("top", 200), [](json& row) { row["priority"] = "ultra"; }},
      {"a repeat rule that is no rule", "tasks", activity("top", 200),
       [](json& row) { row["repeat_rule"] = R"(garbage{"x":)"; }},
      {"due_at far ahead", "tasks", activity("top", 200), [](json& row) { row["due_at"] = kFar; }},
      {"due_at far back", "tasks", activity("top", 200), [](json& row) { row["due_at"] = -kFar; }},
      {"started_at far ahead", "tasks", activity("top", 200), [](json& row) { row["started_at"] = kFar; }},
      {"started_at far back", "tasks", activity("top", 200), [](json& row) { row["started_at"] = -kFar; }},
      {"updated_at far ahead", "tasks", activity("top", 200), [](json& row) { row["updated_at"] = kFar; }},
      {"updated_at far back", "tasks", activity("top", 200), [](json& row) { row["updated_at"] = -kFar; }},
      {"updated_at 2^62 on the owner's activity", "tasks", activity("top", 200),
       [](json& row) { row["updated_at"] = std::int64_t{1} << 62; }},
      {"updated_at ten minutes ahead of the service", "tasks", activity("top", 200),
       [this](json& row) { row["updated_at"] = serviceNow() + 10 * kMinute; }},
      {"reminder channel pigeon", "task_reminders", reminder("native"), [](json& row) { row["channel"] = "pigeon"; }},
      {"a 1 MB status name", "statuses", status("todo", 200),
       [](json& row) { row["name"] = std::string(1'000'000, 's'); }},
      {"an activity whose space is not in the stream", "tasks", activity("lost", 200),
       [](json& row) { row["space_id"] = uid("elsewhere"); }},
      {"a subtask whose parent is missing", "tasks", activity("orphan", 200),
       [](json& row) { row["parent_id"] = uid("missing"); }},
      {"a null elapsed_ms", "tasks", activity("top", 200), [](json& row) { row["elapsed_ms"] = nullptr; }},
      {"an id that is not a UUID", "tasks", activity("t1", 200), [](json& row) { row["id"] = "t1"; }},
  };

  for (const Account* pusher : {&bob, &ana}) {
    for (const auto& hostile : cases) {
      SCOPED_TRACE((pusher == &bob ? "member: " : "owner: ") + hostile.what);
      json row = hostile.base;
      hostile.flaw(row);
      const Reply pushed = push(*pusher, {{hostile.table, {row}}});
      ASSERT_EQ(pushed.status, 200) << pushed.body.dump().substr(0, 300);
      const json& results = pushed.body["results"][hostile.table];
      ASSERT_EQ(results.size(), 1U);
      EXPECT_EQ(results[0]["status"], "denied");
      EXPECT_EQ(results[0]["server_seq"], 0);
      EXPECT_TRUE(results[0]["reason"].is_string() && !results[0]["reason"].get<std::string>().empty())
          << results[0].dump();
    }
  }

  // Ana's stream is as the fixture left it: nothing new since its cursor, nothing changed before.
  EXPECT_EQ(pull(cursor)["changes"], json::object());
  EXPECT_EQ(pull(0)["changes"], stored);

  // Without its flaw each row is taken from the member: it was refused for that flaw alone.
  json bases = json::object();
  for (const auto& hostile : cases) bases[hostile.table].push_back(hostile.base);
  const Reply controls = push(bob, bases);
  ASSERT_EQ(controls.status, 200);
  for (const auto& [table, results] : controls.body["results"].items()) {
    for (const auto& result : results) EXPECT_EQ(result["status"], "ok") << table << ": " << result.dump();
  }
}

TEST_F(PushLimitsTest, AClockAFewMinutesAheadIsToleratedButNotTen) {
  const Reply drifting = push(bob, {{"tasks", {activity("top", serviceNow() + 4 * kMinute, "Adelantado")}}});
  EXPECT_EQ(drifting.body["results"]["tasks"][0]["status"], "ok") << drifting.body.dump();
  EXPECT_EQ(storedActivity("top")["text"], "Adelantado");

  const json tenAhead = activity("top", serviceNow() + 10 * kMinute, "Muy adelantado");
  EXPECT_EQ(push(bob, {{"tasks", {tenAhead}}}).body["results"]["tasks"][0]["status"], "denied");
  EXPECT_EQ(storedActivity("top")["text"], "Adelantado");
  // The same row once the service's clock has caught up to within a few minutes of it.
  advanceClock(6 * kMinute);
  EXPECT_EQ(push(bob, {{"tasks", {tenAhead}}}).body["results"]["tasks"][0]["status"], "ok");
  EXPECT_EQ(storedActivity("top")["text"], "Muy adelantado");
}

TEST_F(PushLimitsTest, AfterARefusedFarFutureRowTheOwnersNextRealEditWins) {
  const Reply future = push(ana, {{"tasks", {activity("top", std::int64_t{1} << 62, "Para siempre")}}});
  EXPECT_EQ(future.body["results"]["tasks"][0]["status"], "denied");

  const Reply edit = push(ana, {{"tasks", {activity("top", serviceNow(), "Editado")}}});
  EXPECT_EQ(edit.body["results"]["tasks"][0]["status"], "ok") << edit.body.dump();
  const json top = storedActivity("top");
  EXPECT_EQ(top["text"], "Editado");
  EXPECT_EQ(top["server_seq"], edit.body["results"]["tasks"][0]["server_seq"]);
  // An edit older than the real one is the one that loses.
  EXPECT_EQ(push(bob, {{"tasks", {activity("top", 150, "Viejo")}}}).body["results"]["tasks"][0]["status"], "stale");
  EXPECT_EQ(storedActivity("top")["text"], "Editado");
}

TEST_F(PushLimitsTest, APushMixingGoodAndBadRowsStoresTheGoodOnesAndAnswersEachInOrder) {
  json badPriority = activity("bad1", 200);
  badPriority["priority"] = "ultra";
  json badId = activity("bad2", 200);
  badId["id"] = "bad2";
  json badStatus = status("done", 200);
  badStatus["name"] = std::string("Hecho\0", 6);
  const Reply pushed = push(
      bob, {{"tasks", {activity("good1", 200), badPriority, activity("good2", 200), badId, activity("good3", 200)}},
            {"statuses", {badStatus, status("doing", 200)}}});
  ASSERT_EQ(pushed.status, 200);
  const json& tasks = pushed.body["results"]["tasks"];
  ASSERT_EQ(tasks.size(), 5U);
  const std::vector<std::string> expected = {"ok", "denied", "ok", "denied", "ok"};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tasks[i]["status"], expected[i]) << i;
  const json& statuses = pushed.body["results"]["statuses"];
  ASSERT_EQ(statuses.size(), 2U);
  EXPECT_EQ(statuses[0]["status"], "denied");
  EXPECT_EQ(statuses[1]["status"], "ok");

  std::set<std::string> added;
  const json changes = pull(cursor)["changes"];
  for (const auto& [table, rows] : changes.items()) {
    for (const auto& row : rows) added.insert(table + ":" + row["id"].get<std::string>());
  }
  EXPECT_EQ(added, (std::set<std::string>{"tasks:" + uid("good1"), "tasks:" + uid("good2"), "tasks:" + uid("good3"),
                                          "statuses:" + uid("doing")}));
}

TEST_F(PushLimitsTest, ASubtaskPushedBeforeItsParentInTheSameRequestIsStored) {
  const Reply pushed = push(bob, {{"tasks", {subtask("child", "parent", 200), activity("parent", 200)}}});
  ASSERT_EQ(pushed.status, 200);
  const json& results = pushed.body["results"]["tasks"];
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0]["status"], "ok") << results.dump();
  EXPECT_EQ(results[1]["status"], "ok") << results.dump();
  // The parent went in first.
  EXPECT_LT(results[1]["server_seq"].get<std::int64_t>(), results[0]["server_seq"].get<std::int64_t>());
  EXPECT_EQ(storedActivity("child")["parent_id"], uid("parent"));
  EXPECT_TRUE(storedActivity("parent")["parent_id"].is_null());
}

TEST_F(PushLimitsTest, AnActivityWithSubtasksCannotBecomeASubtaskButOneWhoseSubtasksAreGoneCan) {
  // "top" has the subtask "sub": under "other" it would put "sub" two levels down.
  ASSERT_EQ(push(ana, {{"tasks", {activity("other", 200)}}}).body["results"]["tasks"][0]["status"], "ok");
  const Reply moved = push(ana, {{"tasks", {subtask("top", "other", 300)}}});
  EXPECT_EQ(moved.body["results"]["tasks"][0]["status"], "denied");
  EXPECT_FALSE(moved.body["results"]["tasks"][0].value("reason", "").empty());
  EXPECT_TRUE(storedActivity("top")["parent_id"].is_null());

  json gone = subtask("sub", "top", 400);
  gone["deleted_at"] = 400;
  ASSERT_EQ(push(ana, {{"tasks", {gone}}}).body["results"]["tasks"][0]["status"], "ok");
  EXPECT_EQ(push(ana, {{"tasks", {subtask("top", "other", 500)}}}).body["results"]["tasks"][0]["status"], "ok");
  EXPECT_EQ(storedActivity("top")["parent_id"], uid("other"));
}

}  // namespace
}  // namespace pluro::server::testing
