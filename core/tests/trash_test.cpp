/*
 * Exercises the trash from deletion through listing, restoring and purging, by sending commands to
 * a core on a temporary database and then checking the rows left in its tables. The fixture builds
 * activities with child rows, and the tests advance the manual clock or pass an explicit `now` to
 * place deletions on either side of the thirty-day line. Besides age, two pieces of state decide
 * what may be removed: the `sync_dirty` flags of the rows and whether `sync_state` holds a user.
 * Flags are cleared after the deletions, because a deletion leaves its rows waiting to be pushed.
 * The last test drives the periodic runner alone, without a database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "work/activities/trash_expiry.h"
#include "work_fixture.h"

using namespace pluro;
using pluro::testing::kTestNow;
using pluro::testing::label;
using pluro::testing::uid;
using ::testing::ElementsAre;
using json = nlohmann::json;

namespace {

constexpr std::int64_t kHour = 3'600'000;
// Times here are in milliseconds, so a day is 24 * 3,600,000 = 86,400,000.
constexpr std::int64_t kDay = 24 * kHour;

// Activities are named by labels; their ids are `uid(label)`.
class Trash : public pluro::testing::WorkFixture {
 protected:
  void insert(const std::string& id, json extra = json::object()) {
    json task = {{"id", uid(id)}, {"ownerId", ""}, {"text", "Task " + id}, {"spaceId", kSeed}};
    task.update(extra);
    call("insertTask", {{"task", task}});
  }
  // Deletes at an explicit instant.
  void deleteAt(const std::string& id, std::int64_t at) {
    ASSERT_EQ(call("deleteTask", {{"id", uid(id)}, {"now", at}}), true);
  }
  // A reminder, a session and a comment on each activity, and a tag link on the first.
  void childRowsOn(const std::vector<std::string>& ids) {
    // The tag is shared, so a second call in the same test finds it already there and OR IGNORE
    // lets it stand. `ids` must not be empty, since the link goes on its front element.
    db().execute("INSERT OR IGNORE INTO tags (id, name, color, created_at) VALUES (?, 'tag', '#2563eb', 1)",
                 {uid("g")});
    call("setTaskTags", {{"taskId", uid(ids.front())}, {"tagIds", {uid("g")}}});
    for (const auto& id : ids) {
      db().execute("INSERT INTO task_reminders (id, task_id) VALUES (?1, ?2)", {"r-" + id, uid(id)});
      db().execute("INSERT INTO task_sessions (id, task_id, started_at) VALUES (?1, ?2, 1)", {"x-" + id, uid(id)});
      db().execute("INSERT INTO task_comments (id, task_id, created_at) VALUES (?1, ?2, 1)", {"c-" + id, uid(id)});
    }
  }
  // With a user in `sync_state`, unpushed rows hold back a purge; with NULL there, dirty rows can
  // be removed too.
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
  std::int64_t rowsOf(const std::string& name) {
    const std::string id = uid(name);
    std::int64_t n = count("SELECT 1 FROM tasks WHERE id = ?1 OR parent_id = ?1", {id});
    for (const char* table : {"task_tags", "task_reminders", "task_sessions", "task_comments", "attachments"}) {
      // The second condition still finds rows pointing at the activity once its own row is gone
      // and the inner SELECT yields nothing. A row that meets both conditions counts once.
      // `deleted_at` is not looked at, so rows merely marked as deleted still count.
      n += count(std::string("SELECT 1 FROM ") + table +
                     " WHERE task_id IN (SELECT id FROM tasks WHERE id = ?1 OR parent_id = ?1) OR task_id = ?1",
                 {id});
    }
    return n;
  }
  std::vector<std::string> listedIds(std::int64_t at) {
    std::vector<std::string> ids;
    for (const auto& item : call("listTrash", {{"now", at}})) ids.push_back(label(item["task"]["id"]));
    return ids;
  }
};

}  // namespace

// Each case is placed by its age at one fixed instant. Days left round up: an age of 12 hours
// leaves 29.5 days and reads 30, while 29 days and 23 hours leaves one hour and reads 1. At
// exactly 30 days the activity is still listed with 0, and one millisecond later it is not.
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
  // Forty days on, even the oldest deletion, 31 days before the check, falls nine days after the
  // activities were inserted.
  const std::int64_t check = kTestNow + 40 * kDay;
  for (const auto& c : cases) {
    insert(c.id);
    childRowsOn({c.id});
  }
  for (const auto& c : cases) deleteAt(c.id, check - c.age);
  for (const auto& c : cases) {
    if (c.pushed) db().execute("UPDATE tasks SET sync_dirty = 0 WHERE id = ?", {uid(c.id)});
    for (const char* table : {"task_tags", "task_reminders", "task_sessions", "task_comments"}) {
      if (c.pushed) db().execute(std::string("UPDATE ") + table + " SET sync_dirty = 0 WHERE task_id = ?", {uid(c.id)});
    }
  }
  signIn();

  json listed = call("listTrash", {{"now", check}});
  std::map<std::string, json> byId;
  for (const auto& item : listed) byId[label(item["task"]["id"])] = item;
  EXPECT_EQ(listed.front()["task"]["id"], uid("fresh"));  // newest deletion first
  EXPECT_EQ(listed.back()["task"]["id"], uid("exactly"));
  for (const auto& c : cases) {
    // Uses `count` because `[]` would add an empty entry for a case that is not listed.
    ASSERT_EQ(byId.count(c.id) == 1, c.listed) << c.id;
    if (c.listed) {
      EXPECT_EQ(byId[c.id]["daysLeft"], c.daysLeft) << c.id;
      EXPECT_EQ(byId[c.id]["deletedAt"], check - c.age) << c.id;
      EXPECT_EQ(byId[c.id]["spaceName"], "Personal") << c.id;
    }
  }

  // Only `expired-clean` qualifies: four cases have not passed the line, and `expired-dirty` is
  // still to be pushed while a user is signed in.
  EXPECT_EQ(call("purgeExpired", {{"now", check}}), 1);
  for (const auto& c : cases) EXPECT_EQ(rowsOf(c.id) > 0, c.survivesPurge) << c.id;
  EXPECT_EQ(rowsOf("expired-clean"), 0);
  EXPECT_EQ(rowsOf("expired-dirty"), 5);  // activity, tag link, reminder, session, comment
}

// One deletion stamps the activity, its subtasks and their child rows with the same `deleted_at`.
// Restoring must bring back just the rows with that value, so the comment deleted a day earlier
// stays deleted.
TEST_F(Trash, RestoringAParentBringsBackOnlyWhatWentAtItsInstant) {
  insert("p");
  insert("s1", {{"parentId", uid("p")}});
  insert("s2", {{"parentId", uid("p")}});
  childRowsOn({"p", "s1", "s2"});
  const std::string earlier = std::to_string(kTestNow + kDay);  // a comment deleted a day before its activity
  db().execute(
      "INSERT INTO task_comments (id, task_id, created_at, deleted_at) VALUES ('c-early', ?, 1, " + earlier + ")",
      {uid("p")});
  advance(2 * kDay);
  call("deleteTask", {{"id", uid("p")}});

  json listed = call("listTrash");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["task"]["id"], uid("p"));
  EXPECT_EQ(listed[0]["subtasks"], 2);
  EXPECT_EQ(listed[0]["task"]["tags"], json::array());

  // The hour makes the restore instant differ from the deletion instant, and with the flags
  // cleared first, a dirty row afterwards was written by the restore.
  advance(kHour);
  events_.clear();
  markPushed();
  EXPECT_EQ(call("restoreTask", {{"id", uid("p")}}), true);
  EXPECT_THAT(deletedAt("tasks"), ElementsAre("p:live", "s1:live", "s2:live"));
  EXPECT_THAT(deletedAt("task_comments"), ElementsAre("c-early:" + earlier, "c-p:live", "c-s1:live", "c-s2:live"));
  EXPECT_THAT(deletedAt("task_reminders"), ElementsAre("r-p:live", "r-s1:live", "r-s2:live"));
  EXPECT_THAT(deletedAt("task_sessions"), ElementsAre("x-p:live", "x-s1:live", "x-s2:live"));
  EXPECT_EQ(count("SELECT 1 FROM task_tags WHERE deleted_at IS NULL"), 1);
  // Restored rows are changes of their own, to be pushed.
  for (const char* table : {"tasks", "task_tags", "task_reminders", "task_sessions", "task_comments"}) {
    // Looks for live rows that break the rule, so zero means that each one is dirty and carries
    // the restore instant.
    EXPECT_EQ(count(std::string("SELECT 1 FROM ") + table +
                        " WHERE deleted_at IS NULL AND (sync_dirty = 0 OR updated_at <> ?)",
                    {now()}),
              0)
        << table;
  }
  EXPECT_EQ(count("SELECT 1 FROM task_comments WHERE id = 'c-early' AND sync_dirty = 0"), 1);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], json({{"name", "activity-change"}, {"payload", {{"tipo", "varias"}}}}));
  EXPECT_EQ(events_[1], json({{"name", "reminders-changed"}, {"payload", nullptr}}));
  EXPECT_EQ(call("listTrash"), json::array());
}

// `live` was not deleted, `ghost` does not exist, and `s` is hidden because its parent is deleted
// too. Each gets the answer false, not an error.
TEST_F(Trash, RestoringWhatTheTrashDoesNotShowDoesNothing) {
  insert("live");
  insert("p");
  insert("s", {{"parentId", uid("p")}});
  advance(10);
  call("deleteTask", {{"id", uid("s")}});
  advance(10);
  call("deleteTask", {{"id", uid("p")}});  // the subtask went earlier, on its own
  const auto tasksBefore = deletedAt("tasks");
  // The clock stays still from here on, so a write to `live` or `s` would stamp this same instant
  // and raise the count.
  const auto updatedBefore = count("SELECT 1 FROM tasks WHERE updated_at = ?", {now()});
  events_.clear();
  for (const char* id : {"live", "ghost", "s"}) {
    EXPECT_EQ(call("restoreTask", {{"id", uid(id)}}), false) << id;
  }
  EXPECT_EQ(deletedAt("tasks"), tasksBefore);
  EXPECT_EQ(count("SELECT 1 FROM tasks WHERE updated_at = ?", {now()}), updatedBefore);
  EXPECT_TRUE(events_.empty());
}

// The subtask is first an item of its own, then hidden while its parent is in the trash, then an
// item again once the parent is restored. Its `deleted_at` keeps the first instant throughout.
TEST_F(Trash, ASubtaskDeletedAloneIsItsOwnItemOnlyWhileItsParentIsLive) {
  insert("p");
  insert("s", {{"parentId", uid("p")}});
  advance(1000);
  const std::int64_t alone = now();
  call("deleteTask", {{"id", uid("s")}});
  json listed = call("listTrash");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["task"]["id"], uid("s"));
  EXPECT_EQ(listed[0]["task"]["parentId"], uid("p"));

  advance(1000);
  call("deleteTask", {{"id", uid("p")}});
  listed = call("listTrash");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["task"]["id"], uid("p"));
  EXPECT_EQ(listed[0]["subtasks"], 0);  // the subtask went at another instant

  advance(1000);
  call("restoreTask", {{"id", uid("p")}});
  EXPECT_THAT(listedIds(now()), ElementsAre("s"));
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
    // Each case starts with no user and no activities. The child ids, such as `c-p`, are the same
    // in each round, so the earlier rows must go first; they go with their activities.
    db().exec("UPDATE sync_state SET user_id = NULL; DELETE FROM tasks; DELETE FROM tags;");
    insert("p");
    insert("s", {{"parentId", uid("p")}});
    insert("other");
    childRowsOn({"p", "s", "other"});
    db().execute("INSERT INTO attachments (id, task_id, file_name, created_at) VALUES ('a1', ?, 'f.pdf', 1)",
                 {uid("p")});
    call("deleteTask", {{"id", uid("p")}});
    call("deleteTask", {{"id", uid("other")}});
    // Counted after the deletion, which only marks rows: two activities, one tag link, two
    // reminders, two sessions, two comments and one attachment make 10.
    const std::int64_t whole = rowsOf("p");
    if (c.taskPushed) db().exec("UPDATE tasks SET sync_dirty = 0");
    if (c.childrenPushed) markPushed();
    if (c.signedIn) signIn();

    EXPECT_EQ(call("deleteForGood", {{"ids", {uid("p"), uid("ghost")}}}), json({{"stillListed", c.stillListed}}));
    EXPECT_EQ(rowsOf("p"), c.stillListed ? whole : 0);
    EXPECT_EQ(count("SELECT 1 FROM attachments WHERE id = 'a1'"), c.stillListed ? 1 : 0);
    // Four, not five, because `childRowsOn` links the tag to its first id only, here `p`.
    EXPECT_EQ(rowsOf("other"), 4);  // not asked for: untouched
    const std::vector<std::string> expected =
        c.stillListed ? std::vector<std::string>{"other", "p"} : std::vector<std::string>{"other"};
    EXPECT_EQ(listedIds(now()), expected);
  }
}

// What counts is the activity's own deletion: a deleted comment on a live activity does not make
// it removable, and all five rows stay.
TEST_F(Trash, PurgingALiveOrUnknownActivityRemovesNothing) {
  insert("p");
  childRowsOn({"p"});
  db().exec("UPDATE task_comments SET deleted_at = 5 WHERE id = 'c-p'");  // a comment deleted on its own
  EXPECT_EQ(call("purgeTask", {{"id", uid("p")}}), false);
  EXPECT_EQ(call("purgeTask", {{"id", uid("ghost")}}), false);
  EXPECT_EQ(rowsOf("p"), 5);
}

// Deleting the space puts its activity out of reach of listing and restoring, yet its rows still
// expire. Nobody is signed in, so unpushed rows do not hold the purge back and it removes both
// activities.
TEST_F(Trash, ActivitiesOfADeletedSpaceAreNeverListedButExpireLikeAnyOther) {
  db().execute("INSERT INTO spaces (id, name, created_at) VALUES (?, 'Other', 1)", {uid("other")});
  insert("in-other", {{"spaceId", uid("other")}});
  insert("here");
  childRowsOn({"in-other"});
  call("deleteSpace", {{"ownerId", ""}, {"spaceId", uid("other")}});
  call("deleteTask", {{"id", uid("here")}});

  EXPECT_THAT(listedIds(now()), ElementsAre("here"));
  EXPECT_EQ(call("restoreTask", {{"id", uid("in-other")}}), false);

  const std::int64_t later = now() + 30 * kDay + 1;
  EXPECT_EQ(call("listTrash", {{"now", later}}), json::array());
  EXPECT_EQ(call("purgeExpired", {{"now", later}}), 2);
  EXPECT_EQ(rowsOf("in-other"), 0);
  EXPECT_EQ(count("SELECT 1 FROM spaces WHERE id = ?", {uid("other")}), 1);  // the space row is not the trash's
}

TEST_F(Trash, StartingTheRunningAppRemovesExpiredTrashBeforeAnythingElseReadsIt) {
  insert("old");
  insert("recent");
  childRowsOn({"old", "recent"});
  deleteAt("old", kTestNow);
  deleteAt("recent", kTestNow + 20 * kDay);
  // Now `old` was deleted 31 days ago and `recent` 11 days ago, so only the first is past the
  // line.
  advance(31 * kDay);  // signed out: nothing waits to be pushed

  // The rows are checked right after this call without waiting, so the first purge must be
  // finished when it returns.
  core_.startTrashExpiry();
  EXPECT_EQ(rowsOf("old"), 0);
  EXPECT_GT(rowsOf("recent"), 0);
  // Listing everything ever deleted shows only what has not expired.
  json all = call("listTrash", {{"cutoff", 0}});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["task"]["id"], uid("recent"));
}

TEST(TrashExpiry, PurgesAtStartThenEveryPeriodUntilDestroyed) {
  std::mutex mutex;
  std::condition_variable purged;
  int runs = 0;
  auto expiry = std::make_unique<work::TrashExpiry>(
      [&] {
        std::lock_guard lock(mutex);
        ++runs;
        purged.notify_all();
      },
      std::chrono::milliseconds(5));
  {
    // The wait releases the lock while it sleeps, so that further runs can count. With a 5 ms
    // period the third run is due after about 10 ms; the ten seconds are only an upper limit.
    std::unique_lock lock(mutex);
    EXPECT_GE(runs, 1);  // the first run is done before the constructor returns
    EXPECT_TRUE(purged.wait_for(lock, std::chrono::seconds(10), [&] { return runs >= 3; }));
  }
  // The block above has released the lock, so a run in progress can finish while the object is
  // destroyed.
  expiry.reset();
  std::lock_guard lock(mutex);
  const int afterStop = runs;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(runs, afterStop);
}
