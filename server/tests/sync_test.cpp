// The change streams over real HTTP: push answers one result per row, pull pages through a stream
// with its cursor, the service keeps the newest version of a row, and facts the service owns
// (authorship) cannot be set by a client.
#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

constexpr const char* kSpace = "00000000-0000-4000-8000-000000000001";

json space(const std::string& id, std::int64_t updatedAt, const std::string& name = "Personal") {
  return {{"id", id},           {"owner_id", ""},          {"name", name},
          {"position", 0},      {"icon", nullptr},         {"color", nullptr},
          {"created_at", 1000}, {"updated_at", updatedAt}, {"deleted_at", nullptr}};
}

json task(const std::string& id, std::int64_t updatedAt, const std::string& text = "Escribir el informe",
          const std::string& spaceId = kSpace) {
  return {{"id", id},
          {"space_id", spaceId},
          {"block_id", nullptr},
          {"status_id", nullptr},
          {"parent_id", nullptr},
          {"text", text},
          {"notes", ""},
          {"done", false},
          {"pinned", true},
          {"priority", "high"},
          {"position", 1.5},
          {"timer_ms", 0},
          {"elapsed_ms", 0},
          {"started_at", nullptr},
          {"finished_at", nullptr},
          {"running_since", nullptr},
          {"due_at", nullptr},
          {"repeat_rule", nullptr},
          {"created_at", 1000},
          {"updated_at", updatedAt},
          {"deleted_at", nullptr}};
}

class SyncTest : public ServerFixture {
 protected:
  Reply push(const Account& who, const json& changes) {
    return call("POST", "/desktop/sync/push", {{"changes", changes}}, who.accessToken);
  }

  // Reads a whole stream page by page; answers every row by table and the final cursor.
  std::pair<std::vector<std::pair<std::string, json>>, std::int64_t> pullAll(const Account& who, std::int64_t since,
                                                                             const std::string& owner = "",
                                                                             int* pages = nullptr) {
    std::vector<std::pair<std::string, json>> rows;
    for (int page = 1;; ++page) {
      const std::string path =
          "/desktop/sync/pull?since=" + std::to_string(since) + (owner.empty() ? "" : "&owner=" + owner);
      const Reply reply = call("GET", path, nullptr, who.accessToken);
      EXPECT_EQ(reply.status, 200) << reply.body.dump();
      if (reply.status != 200) break;
      for (const auto& [table, list] : reply.body["changes"].items()) {
        for (const auto& row : list) rows.emplace_back(table, row);
      }
      const std::int64_t cursor = reply.body["cursor"];
      EXPECT_GE(cursor, since);
      since = cursor;
      if (pages) *pages = page;
      if (!reply.body["hasMore"].get<bool>()) break;
    }
    return {rows, since};
  }
};

TEST_F(SyncTest, PushAnswersPerRowAndPullPagesThroughTheStream) {
  TearDown();
  start(3);  // three rows per page, so seven rows take three pages
  const Account ana = signUp("ana@example.com");
  json tasks = json::array();
  for (int i = 0; i < 6; ++i) tasks.push_back(task(uid("task-" + std::to_string(i)), 2000 + i));
  tasks[2]["created_by"] = "someone-else";  // never taken from a client
  const Reply pushed = push(ana, {{"tasks", tasks}, {"spaces", json::array({space(kSpace, 0)})}});
  ASSERT_EQ(pushed.status, 200) << pushed.body.dump();
  ASSERT_EQ(pushed.body["results"]["tasks"].size(), 6U);
  ASSERT_EQ(pushed.body["results"]["spaces"].size(), 1U);
  std::set<std::int64_t> seqs;
  for (const auto& result : pushed.body["results"]["tasks"]) {
    EXPECT_EQ(result["status"], "ok");
    seqs.insert(result["server_seq"].get<std::int64_t>());
  }
  // The space went in first although the body listed it last: parents before children.
  EXPECT_LT(pushed.body["results"]["spaces"][0]["server_seq"].get<std::int64_t>(), *seqs.begin());
  EXPECT_EQ(seqs.size(), 6U);

  int pages = 0;
  const auto [rows, cursor] = pullAll(ana, 0, "", &pages);
  EXPECT_EQ(pages, 3);
  ASSERT_EQ(rows.size(), 7U);
  EXPECT_EQ(rows.front().first, "spaces");
  for (const auto& [table, row] : rows) {
    EXPECT_EQ(row["owner_id"], ana.userId);
    EXPECT_TRUE(row["server_seq"].is_number_integer());
    if (table != "tasks") continue;
    EXPECT_EQ(row["created_by"], ana.userId);
    EXPECT_EQ(row["pinned"], true);
    EXPECT_EQ(row["done"], false);
    EXPECT_EQ(row["position"], 1.5);
    EXPECT_EQ(row["priority"], "high");
    EXPECT_TRUE(row["deleted_at"].is_null());
  }

  // From the final cursor there is nothing more, and the cursor stays.
  const Reply after = call("GET", "/desktop/sync/pull?since=" + std::to_string(cursor), nullptr, ana.accessToken);
  EXPECT_EQ(after.body["changes"], json::object());
  EXPECT_EQ(after.body["cursor"], cursor);
  EXPECT_EQ(after.body["hasMore"], false);

  // Another account's own stream is its own: nothing of Ana's.
  const Account bob = signUp("bob@example.com");
  EXPECT_TRUE(pullAll(bob, 0).first.empty());
}

TEST_F(SyncTest, TheNewestVersionWinsAndALosingPusherReadsItBack) {
  const Account ana = signUp("ana@example.com");
  const Reply first = push(ana, {{"spaces", {space(kSpace, 0)}}, {"tasks", {task(uid("t1"), 5000, "nuevo")}}});
  ASSERT_EQ(first.body["results"]["tasks"][0]["status"], "ok") << first.body.dump();
  const auto [before, cursor] = pullAll(ana, 0);

  // An older edit is not stored; the winner is put back at the stream's end for the pusher.
  const Reply older = push(ana, {{"tasks", {task(uid("t1"), 4000, "viejo")}}});
  EXPECT_EQ(older.body["results"]["tasks"][0]["status"], "stale");
  const auto [again, next] = pullAll(ana, cursor);
  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].second["text"], "nuevo");
  EXPECT_EQ(again[0].second["server_seq"], older.body["results"]["tasks"][0]["server_seq"]);

  // Equal times: the later push is stored. A tombstone travels as a value, and a row that leaves out
  // a column keeps the stored one.
  json same = task(uid("t1"), 5000, "igual");
  same.erase("pinned");
  same["deleted_at"] = 5000;
  EXPECT_EQ(push(ana, {{"tasks", {same}}}).body["results"]["tasks"][0]["status"], "ok");
  const auto [last, end] = pullAll(ana, next);
  ASSERT_EQ(last.size(), 1U);
  EXPECT_EQ(last[0].second["text"], "igual");
  EXPECT_EQ(last[0].second["deleted_at"], 5000);
  EXPECT_EQ(last[0].second["pinned"], true);
}

TEST_F(SyncTest, SingletonsAndNaturalKeysConvergeOnOneRow) {
  const Account ana = signUp("ana@example.com");
  const json profile = {{"display_name", "Ana"}, {"notify_email", nullptr},      {"avatar", nullptr},
                        {"language", "es"},      {"time_zone", "Europe/Madrid"}, {"created_at", 1},
                        {"updated_at", 10},      {"deleted_at", nullptr}};
  const json tag = {{"id", uid("g1")}, {"space_id", kSpace}, {"name", "casa"},       {"color", "#00aa00"},
                    {"created_at", 1}, {"updated_at", 10},   {"deleted_at", nullptr}};
  json link1 = {
      {"id", uid("link-a")}, {"task_id", uid("t1")}, {"tag_id", uid("g1")}, {"created_at", 1}, {"updated_at", 10}};
  json link2 = link1;
  link2["id"] = uid("link-b");  // the same link made on another computer
  link2["updated_at"] = 11;
  const Reply pushed = push(ana, {{"spaces", {space(kSpace, 0)}},
                                  {"tags", {tag}},
                                  {"tasks", {task(uid("t1"), 10)}},
                                  {"task_tags", {link1, link2}},
                                  {"user_profile", {profile}}});
  ASSERT_EQ(pushed.status, 200);
  for (const auto& [table, results] : pushed.body["results"].items()) {
    for (const auto& result : results) EXPECT_EQ(result["status"], "ok") << table << ": " << result.dump();
  }
  const auto [rows, cursor] = pullAll(ana, 0);
  int links = 0;
  for (const auto& [table, row] : rows) {
    if (table == "task_tags") {
      ++links;
      EXPECT_EQ(row["id"], uid("link-b"));
    }
    if (table == "user_profile") {
      EXPECT_EQ(row["display_name"], "Ana");
      EXPECT_FALSE(row.contains("owner_id"));
    }
  }
  EXPECT_EQ(links, 1);
  // The profile names the person in the auth answer too.
  const Reply login =
      call("POST", "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "correct horse"}});
  EXPECT_EQ(login.body["user"]["displayName"], "Ana");
}

TEST_F(SyncTest, BadRowsAreRefusedOneByOne) {
  const Account ana = signUp("ana@example.com");
  json noId = task(uid("x"), 10);
  noId.erase("id");
  json textAsNumber = task(uid("y"), 10);
  textAsNumber["text"] = 42;
  json noTime = task(uid("z"), 10);
  noTime.erase("updated_at");
  json hugeTime = task(uid("w"), 10);
  hugeTime["updated_at"] = std::numeric_limits<std::uint64_t>::max();
  json fractionalTime = task(uid("v"), 10);
  fractionalTime["updated_at"] = 10.5;
  const Reply pushed = push(
      ana, {{"spaces", {space(kSpace, 0)}},
            {"tasks", {noId, textAsNumber, noTime, hugeTime, fractionalTime, "not an object", task(uid("good"), 10)}},
            {"unknown_table", {{{"id", uid("q")}}}}});
  ASSERT_EQ(pushed.status, 200) << pushed.body.dump();
  const auto& results = pushed.body["results"]["tasks"];
  ASSERT_EQ(results.size(), 7U);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(results[i]["status"], "denied") << i;
    EXPECT_EQ(results[i]["server_seq"], 0) << i;
    EXPECT_FALSE(results[i].value("reason", "").empty()) << i;
  }
  EXPECT_EQ(results[6]["status"], "ok");
  EXPECT_EQ(pushed.body["results"]["unknown_table"][0]["status"], "denied");

  // Only the good activity was stored.
  std::set<std::string> stored;
  const auto pulled = pullAll(ana, 0).first;
  for (const auto& [table, row] : pulled) {
    if (table == "tasks") stored.insert(row["id"].get<std::string>());
  }
  EXPECT_EQ(stored, std::set<std::string>{uid("good")});
}

TEST_F(SyncTest, EmailRemindersAreRefusedButTheirDeletionsAreTaken) {
  const Account ana = signUp("ana@example.com");
  auto reminder = [](const std::string& channel, const json& deletedAt) {
    return json{{"id", uid("r-" + channel)}, {"task_id", uid("t1")}, {"lead_amount", 1},
                {"lead_unit", "day"},        {"channel", channel},   {"remind_at", nullptr},
                {"created_at", 1},           {"updated_at", 10},     {"deleted_at", deletedAt}};
  };
  const Reply pushed =
      push(ana, {{"spaces", {space(kSpace, 0)}},
                 {"tasks", {task(uid("t1"), 10)}},
                 {"task_reminders", {reminder("email", nullptr), reminder("native", nullptr), reminder("email", 10)}}});
  const auto& results = pushed.body["results"]["task_reminders"];
  EXPECT_EQ(results[0]["status"], "denied");
  EXPECT_EQ(results[1]["status"], "ok");
  EXPECT_EQ(results[2]["status"], "ok");
}

// Pushes of one account at once (on PostgreSQL, on connections of their own): the positions they
// get are 1, 2, 3… with none twice and none skipped, the newest edit of a row they all change
// wins, and a computer pulling all along misses no row, which it would if a row committed after
// one with a higher position had already been read.
TEST_F(SyncTest, PushesAtOnceNumberTheStreamWithoutGapsAndAComputerPullingMeanwhileMissesNoRow) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(push(ana, {{"spaces", {space(kSpace, 0)}}}).status, 200);
  constexpr int kPushers = 6;
  constexpr int kPushes = 8;
  std::mutex mutex;
  std::vector<std::int64_t> positions = {1};  // the space's
  std::set<std::string> pushedIds;
  std::atomic<int> running{kPushers};
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.emplace_back([&, p] {
      for (int i = 0; i < kPushes; ++i) {
        const std::string a = uid("p" + std::to_string(p) + "-" + std::to_string(i) + "a");
        const std::string b = uid("p" + std::to_string(p) + "-" + std::to_string(i) + "b");
        const std::int64_t edited = 10 + i * kPushers + p;  // every edit of the shared row has its own time
        // The shared row first: its stored version is read before the push takes any position.
        const Reply reply = push(
            ana, {{"tasks", {task(uid("shared"), edited, "edit " + std::to_string(edited)), task(a, 5), task(b, 5)}}});
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        if (reply.status != 200) continue;
        std::lock_guard lock(mutex);
        for (const auto& result : reply.body["results"]["tasks"]) positions.push_back(result["server_seq"]);
        pushedIds.insert({a, b});
      }
      --running;
    });
  }
  std::set<std::string> pulledIds;
  std::int64_t cursor = 0;
  while (running > 0) {
    auto [rows, next] = pullAll(ana, cursor);
    for (const auto& [table, row] : rows) pulledIds.insert(row["id"].get<std::string>());
    cursor = next;
  }
  for (auto& pusher : pushers) pusher.join();
  auto [rows, end] = pullAll(ana, cursor);
  for (const auto& [table, row] : rows) pulledIds.insert(row["id"].get<std::string>());

  std::sort(positions.begin(), positions.end());
  ASSERT_EQ(positions.size(), 1U + kPushers * kPushes * 3);
  for (std::size_t i = 0; i < positions.size(); ++i) ASSERT_EQ(positions[i], static_cast<std::int64_t>(i + 1));
  for (const auto& id : pushedIds) EXPECT_EQ(pulledIds.count(id), 1U) << id << " was never pulled";
  const auto [all, last] = pullAll(ana, 0);
  for (const auto& [table, row] : all) {
    if (row["id"] == uid("shared")) {
      EXPECT_EQ(row["text"], "edit " + std::to_string(9 + kPushers * kPushes));
    }
  }
}

}  // namespace
}  // namespace pluro::server::testing
