#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "work_fixture.h"

using namespace pluro;
using pluro::testing::kTestNow;
using ::testing::ElementsAre;
using json = nlohmann::json;

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

class Trash : public pluro::testing::WorkFixture {
 protected:
  void insert(const std::string& id, json extra = json::object()) {
    json task = {{"id", id}, {"ownerId", ""}, {"text", "Task " + id}, {"spaceId", kSeed}};
    task.update(extra);
    call("insertTask", {{"task", task}});
  }
  // Deletes at an explicit instant.
  void deleteAt(const std::string& id, std::int64_t at) {
    ASSERT_EQ(call("deleteTask", {{"id", id}, {"now", at}}), true);
  }
  // A reminder, a session and a comment on each activity, and a tag link on the first.
  void childRowsOn(const std::vector<std::string>& ids) {
    db().execute(
        "INSERT OR IGNORE INTO tags (id, name, color, created_at) VALUES ('00000000-0000-4000-8000-000000000067', "
        "'tag', '#2563eb', 1)");
    call("setTaskTags", {{"taskId", ids.front()}, {"tagIds", {"00000000-0000-4000-8000-000000000067"}}});
    for (const auto& id : ids) {
      db().execute("INSERT INTO task_reminders (id, task_id) VALUES (?1, ?2)", {"r-" + id, id});
      db().execute("INSERT INTO task_sessions (id, task_id, started_at) VALUES (?1, ?2, 1)", {"x-" + id, id});
      db().execute("INSERT INTO task_comments (id, task_id, created_at) VALUES (?1, ?2, 1)", {"c-" + id, id});
    }
  }
  void signIn() { db().exec("UPDATE sync_state SET user_id = 'u1'"); }
  // As after a push: every row has reached the service.
  void markPushed() {
    for (const char* table :
         {"tasks", "task_tags", "task_reminders", "task_sessions", "task_comments", "attachments"}) {
      db().exec(std::string("UPDATE ") + table + " SET sync_dirty = 0");
    }
  }
  std::int64_t count(const std::string& sql, const std::vector<store::Value>& values = {}) {
    return store::asInt(db().queryOne("SELECT count(*) AS n FROM (" + sql + ")", values)->get("n")).value_or(-1);
  }
  // Rows left in the activity's own tables and every table that hangs off it.
  std::int64_t rowsOf(const std::string& id) {
    std::int64_t n = count("SELECT 1 FROM tasks WHERE id = ?1 OR parent_id = ?1", {id});
    for (const char* table : {"task_tags", "task_reminders", "task_sessions", "task_comments", "attachments"}) {
      n += count(std::string("SELECT 1 FROM ") + table +
                     " WHERE task_id IN (SELECT id FROM tasks WHERE id = ?1 OR parent_id = ?1) OR task_id = ?1",
                 {id});
    }
    return n;
  }
  std::vector<std::string> listedIds(std::int64_t at) {
    std::vector<std::string> ids;
    for (const auto& item : call("listTrash", {{"now", at}})) ids.push_back(item["task"]["id"]);
    return ids;
  }
};

}  // namespace

TEST_F(Trash, DaysLeftCountDownToTheThirtyDayLineAndOnlyCleanExpiredRowsArePurged) {
  struct Case {
    const char* id;
    std::int64_t age;  // how long before the check it was deleted
    bool pushed;
    bool listed;
    std::int64_t daysLeft;
    bool survivesPurge;
  };
  const std::vector<Case> cases = {
      {"fresh", 0, false, true, 30, true},
      {"half-day", 12 * kHour, false, true, 30, true},
      {"almost", 29 * kDay + 23 * kHour, true, true, 1, true},
      {"exactly", 30 * kDay, true, true, 0, true},
      {"expired-clean", 30 * kDay + 1, true, false, 0, false},
      {"expired-dirty", 31 * kDay, false, false, 0, true},
  };
  const std::int64_t check = kTestNow + 40 * kDay;
  for (const auto& c : cases) {
    insert(c.id);
    childRowsOn({c.id});
  }
  for (const auto& c : cases) deleteAt(c.id, check - c.age);
  for (const auto& c : cases) {
    if (c.pushed) db().execute("UPDATE tasks SET sync_dirty = 0 WHERE id = ?", {c.id});
    for (const char* table : {"task_tags", "task_reminders", "task_sessions", "task_comments"}) {
      if (c.pushed) db().execute(std::string("UPDATE ") + table + " SET sync_dirty = 0 WHERE task_id = ?", {c.id});
    }
  }
  signIn();

  json listed = call("listTrash", {{"now", check}});
  std::map<std::string, json> byId;
  for (const auto& item : listed) byId[item["task"]["id"]] = item;
  EXPECT_EQ(listed.front()["task"]["id"], "fresh");  // newest deletion first
  EXPECT_EQ(listed.back()["task"]["id"], "exactly");
  for (const auto& c : cases) {
    ASSERT_EQ(byId.count(c.id) == 1, c.listed) << c.id;
    if (c.listed) {
      EXPECT_EQ(byId[c.id]["daysLeft"], c.daysLeft) << c.id;
      EXPECT_EQ(byId[c.id]["deletedAt"], check - c.age) << c.id;
      EXPECT_EQ(byId[c.id]["spaceName"], "Personal") << c.id;
    }
  }

  EXPECT_EQ(call("purgeExpired", {{"now", check}}), 1);
  for (const auto& c : cases) EXPECT_EQ(rowsOf(c.id) > 0, c.survivesPurge) << c.id;
  EXPECT_EQ(rowsOf("expired-clean"), 0);
  EXPECT_EQ(rowsOf("expired-dirty"), 5);  // activity, tag link, reminder, session, comment
}

TEST_F(Trash, RestoringAParentBringsBackOnlyWhatWentAtItsInstant) {
  insert("00000000-0000-4000-8000-000000000070");
  insert("s1", {{"parentId", "00000000-0000-4000-8000-000000000070"}});
  insert("s2", {{"parentId", "00000000-0000-4000-8000-000000000070"}});
  childRowsOn({"00000000-0000-4000-8000-000000000070", "s1", "s2"});
  const std::string earlier = std::to_string(kTestNow + kDay);  // a comment deleted a day before its activity
  db().exec(
      "INSERT INTO task_comments (id, task_id, created_at, deleted_at) VALUES ('d39afcf3-7d4e-4613-8000-6f6508930cfb', "
      "'00000000-0000-4000-8000-000000000070', 1, " +
      earlier + ")");
  advance(2 * kDay);
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000070"}});

  json listed = call("listTrash");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["task"]["id"], "00000000-0000-4000-8000-000000000070");
  EXPECT_EQ(listed[0]["subtasks"], 2);
  EXPECT_EQ(listed[0]["task"]["tags"], json::array());

  advance(kHour);
  events_.clear();
  markPushed();
  EXPECT_EQ(call("restoreTask", {{"id", "00000000-0000-4000-8000-000000000070"}}), true);
  EXPECT_THAT(deletedAt("tasks"), ElementsAre("p:live", "s1:live", "s2:live"));
  EXPECT_THAT(deletedAt("task_comments"), ElementsAre("c-early:" + earlier, "c-p:live", "c-s1:live", "c-s2:live"));
  EXPECT_THAT(deletedAt("task_reminders"), ElementsAre("r-p:live", "r-s1:live", "r-s2:live"));
  EXPECT_THAT(deletedAt("task_sessions"), ElementsAre("x-p:live", "x-s1:live", "x-s2:live"));
  EXPECT_EQ(count("SELECT 1 FROM task_tags WHERE deleted_at IS NULL"), 1);
  // Restored rows are changes of their own, to be pushed.
  for (const char* table : {"tasks", "task_tags", "task_reminders", "task_sessions", "task_comments"}) {
    EXPECT_EQ(count(std::string("SELECT 1 FROM ") + table +
                        " WHERE deleted_at IS NULL AND (sync_dirty = 0 OR updated_at <> ?)",
                    {now()}),
              0)
        << table;
  }
  EXPECT_EQ(count("SELECT 1 FROM task_comments WHERE id = 'd39afcf3-7d4e-4613-8000-6f6508930cfb' AND sync_dirty = 0"),
            1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], json({{"name", "activity-change"}, {"payload", {{"tipo", "varias"}}}}));
  EXPECT_EQ(events_[1], json({{"name", "reminders-changed"}, {"payload", nullptr}}));
  EXPECT_EQ(call("listTrash"), json::array());
}

TEST_F(Trash, RestoringWhatTheTrashDoesNotShowDoesNothing) {
  insert("live");
  insert("00000000-0000-4000-8000-000000000070");
  insert("00000000-0000-4000-8000-000000000073", {{"parentId", "00000000-0000-4000-8000-000000000070"}});
  advance(10);
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000073"}});
  advance(10);
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000070"}});  // the subtask went earlier, on its own
  const auto tasksBefore = deletedAt("tasks");
  const auto updatedBefore = count("SELECT 1 FROM tasks WHERE updated_at = ?", {now()});
  events_.clear();
  for (const char* id : {"live", "00000000-0000-4000-8000-0067686f7374", "00000000-0000-4000-8000-000000000073"}) {
    EXPECT_EQ(call("restoreTask", {{"id", id}}), false) << id;
  }
  EXPECT_EQ(deletedAt("tasks"), tasksBefore);
  EXPECT_EQ(count("SELECT 1 FROM tasks WHERE updated_at = ?", {now()}), updatedBefore);
  EXPECT_TRUE(events_.empty());
}

TEST_F(Trash, ASubtaskDeletedAloneIsItsOwnItemOnlyWhileItsParentIsLive) {
  insert("00000000-0000-4000-8000-000000000070");
  insert("00000000-0000-4000-8000-000000000073", {{"parentId", "00000000-0000-4000-8000-000000000070"}});
  advance(1000);
  const std::int64_t alone = now();
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000073"}});
  json listed = call("listTrash");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["task"]["id"], "00000000-0000-4000-8000-000000000073");
  EXPECT_EQ(listed[0]["task"]["parentId"], "00000000-0000-4000-8000-000000000070");

  advance(1000);
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000070"}});
  listed = call("listTrash");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["task"]["id"], "00000000-0000-4000-8000-000000000070");
  EXPECT_EQ(listed[0]["subtasks"], 0);  // the subtask went at another instant

  advance(1000);
  call("restoreTask", {{"id", "00000000-0000-4000-8000-000000000070"}});
  EXPECT_THAT(listedIds(now()), ElementsAre("00000000-0000-4000-8000-000000000073"));
  EXPECT_THAT(deletedAt("tasks"), ElementsAre("p:live", "s:" + std::to_string(alone)));
}

TEST_F(Trash, DeletingForGoodRemovesOnlyDeletionsThatReachedTheServiceUnlessSignedOut) {
  struct Case {
    const char* name;
    bool signedIn;
    bool taskPushed;
    bool childrenPushed;
    bool stillListed;
  };
  const std::vector<Case> cases = {
      {"signed in, deletion not pushed", true, false, false, true},
      // The cascade of the activity row would take the unpushed comment deletions along.
      {"signed in, child deletions not pushed", true, true, false, true},
      {"signed in, everything pushed", true, true, true, false},
      {"signed out, nothing pushed", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("UPDATE sync_state SET user_id = NULL; DELETE FROM tasks; DELETE FROM tags;");
    insert("00000000-0000-4000-8000-000000000070");
    insert("00000000-0000-4000-8000-000000000073", {{"parentId", "00000000-0000-4000-8000-000000000070"}});
    insert("00000000-0000-4000-8000-006f74686572");
    childRowsOn({"00000000-0000-4000-8000-000000000070", "00000000-0000-4000-8000-000000000073",
                 "00000000-0000-4000-8000-006f74686572"});
    db().exec(
        "INSERT INTO attachments (id, task_id, file_name, created_at) VALUES ('00000000-0000-4000-8000-000000006131', "
        "'00000000-0000-4000-8000-000000000070', 'f.pdf', 1)");
    call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000070"}});
    call("deleteTask", {{"id", "00000000-0000-4000-8000-006f74686572"}});
    const std::int64_t whole = rowsOf("00000000-0000-4000-8000-000000000070");
    if (c.taskPushed) db().exec("UPDATE tasks SET sync_dirty = 0");
    if (c.childrenPushed) markPushed();
    if (c.signedIn) signIn();

    EXPECT_EQ(call("deleteForGood",
                   {{"ids", {"00000000-0000-4000-8000-000000000070", "00000000-0000-4000-8000-0067686f7374"}}}),
              json({{"stillListed", c.stillListed}}));
    EXPECT_EQ(rowsOf("00000000-0000-4000-8000-000000000070"), c.stillListed ? whole : 0);
    EXPECT_EQ(count("SELECT 1 FROM attachments WHERE id = '00000000-0000-4000-8000-000000006131'"),
              c.stillListed ? 1 : 0);
    EXPECT_EQ(rowsOf("00000000-0000-4000-8000-006f74686572"), 4);  // not asked for: untouched
    const std::vector<std::string> expected =
        c.stillListed
            ? std::vector<std::string>{"00000000-0000-4000-8000-006f74686572", "00000000-0000-4000-8000-000000000070"}
            : std::vector<std::string>{"00000000-0000-4000-8000-006f74686572"};
    EXPECT_EQ(listedIds(now()), expected);
  }
}

TEST_F(Trash, PurgingALiveOrUnknownActivityRemovesNothing) {
  insert("00000000-0000-4000-8000-000000000070");
  childRowsOn({"00000000-0000-4000-8000-000000000070"});
  db().exec("UPDATE task_comments SET deleted_at = 5 WHERE id = 'c-p'");  // a comment deleted on its own
  EXPECT_EQ(call("purgeTask", {{"id", "00000000-0000-4000-8000-000000000070"}}), false);
  EXPECT_EQ(call("purgeTask", {{"id", "00000000-0000-4000-8000-0067686f7374"}}), false);
  EXPECT_EQ(rowsOf("00000000-0000-4000-8000-000000000070"), 5);
}

TEST_F(Trash, ActivitiesOfADeletedSpaceAreNeverListedButExpireLikeAnyOther) {
  db().execute("INSERT INTO spaces (id, name, created_at) VALUES ('00000000-0000-4000-8000-006f74686572', 'Other', 1)");
  insert("c13bd0b5-329d-4b28-8899-2a49f4065e8d", {{"spaceId", "00000000-0000-4000-8000-006f74686572"}});
  insert("00000000-0000-4000-8000-000068657265");
  childRowsOn({"c13bd0b5-329d-4b28-8899-2a49f4065e8d"});
  call("deleteSpace", {{"ownerId", ""}, {"spaceId", "00000000-0000-4000-8000-006f74686572"}});
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000068657265"}});

  EXPECT_THAT(listedIds(now()), ElementsAre("00000000-0000-4000-8000-000068657265"));
  EXPECT_EQ(call("restoreTask", {{"id", "c13bd0b5-329d-4b28-8899-2a49f4065e8d"}}), false);

  const std::int64_t later = now() + 30 * kDay + 1;
  EXPECT_EQ(call("listTrash", {{"now", later}}), json::array());
  EXPECT_EQ(call("purgeExpired", {{"now", later}}), 2);
  EXPECT_EQ(rowsOf("c13bd0b5-329d-4b28-8899-2a49f4065e8d"), 0);
  EXPECT_EQ(count("SELECT 1 FROM spaces WHERE id = '00000000-0000-4000-8000-006f74686572'"),
            1);  // the space row is not the trash's
}
