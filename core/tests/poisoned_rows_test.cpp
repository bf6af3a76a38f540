// A computer against a service whose stream holds rows no client could have pushed through
// today's service (an older version of it, another implementation, rows stored before the
// protocol's limits): the sync keeps succeeding, run after run, and nothing out of limits is
// stored on the computer; a row set aside is taken in once what it needs has arrived.
#include <gtest/gtest.h>

#include <string>

#include "protocol/limits.h"
#include "store/database.h"
#include "sync_world.h"

namespace pluro::testing {
namespace {

// Planted activities, the planted status and the activity added at the end all share this space,
// so the space is never what makes one row differ from another.
constexpr const char* kSeedSpace = "00000000-0000-4000-8000-000000000001";

// The number fills the last twelve digits, so uuid(7) ends in 000000000007. The text is 36
// characters plus the terminator, which fits the 40 reserved. Equal numbers give equal ids, which
// is how a child can name a parent that is planted only later.
std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "aaaaaaaa-0000-4000-8000-%012d", n);
  return text;
}

// A plain activity with ordinary values, so that a planted variant is out of limits only in the
// members laid over it. It has no owner_id; the caller adds it, since the account exists only once
// the fixture has signed up.
json task(const std::string& id, std::int64_t updatedAt) {
  return {{"id", id},
          {"space_id", kSeedSpace},
          {"block_id", nullptr},
          {"status_id", nullptr},
          {"parent_id", nullptr},
          {"text", "Bien"},
          {"notes", ""},
          {"done", false},
          {"pinned", false},
          {"priority", nullptr},
          {"position", 1},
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

// Joins one service and one computer signed in to it. Tests plant rows straight into the service's
// storage, sync through the replica's commands, and then read the replica's database file.
class PoisonedRows : public ::testing::Test {
 protected:
  PoisonedRows() : folder_("pluro-poisoned-") {}

  // The order matters: the replica needs the service's address, and plant() needs the userId_ that
  // signing up returns. The first sync is done before anything is planted, so the bad rows reach a
  // computer that has already synced.
  void SetUp() override {
    service_ = std::make_unique<LocalService>();
    clock_ = std::make_shared<base::ManualClock>(1773489600000);
    replica_ = std::make_unique<Replica>(folder_.path() / "owner", service_->address(), clock_);
    userId_ = replica_->call("signUp", {{"email", "ana@example.com"}, {"password", "correct horse battery"}})["userId"];
    replica_->call("syncNow");
  }

  // Stores a row in the owner's stream as it is, past every check of the push.
  void plant(const std::string& table, const std::string& rowKey, json data,
             std::optional<std::string> spaceId = kSeedSpace) {
    auto& storage = service_->storage();
    server::StoredRow row;
    row.ownerId = userId_;
    row.table = table;
    row.rowKey = rowKey;
    // Each planted row takes the owner's next sequence number, so the order of the plant() calls
    // is the order in the stream.
    row.seq = storage.nextSeq(userId_);
    row.spaceId = spaceId;
    // Of the rows planted here only the reminder carries a task_id; the others leave taskId unset.
    if (data.contains("task_id") && data["task_id"].is_string()) row.taskId = data["task_id"].get<std::string>();
    // A missing or non-integer updated_at becomes 0 here, while an integer is kept however large:
    // the planted 1 << 62 goes into this field as well as into the data.
    row.updatedAt = data.value("updated_at", json(0)).is_number_integer() ? data["updated_at"].get<std::int64_t>() : 0;
    row.data = data.dump();
    storage.upsertRow(row);
  }

  // Reads the file through its own connection, so it sees what was stored rather than what a
  // command chooses to answer. The query must name its result n; a value that is not an integer
  // gives -1, which no expectation here accepts.
  std::int64_t count(const std::string& sql) {
    store::Database db(replica_->databasePath());
    return store::asInt(db.queryOne(sql)->get("n")).value_or(-1);
  }

  // Members are destroyed in reverse order, so the replica goes before the service it talks to,
  // and the folder holding its files goes last.
  ScratchFolder folder_;
  std::unique_ptr<LocalService> service_;
  std::shared_ptr<base::ManualClock> clock_;
  std::unique_ptr<Replica> replica_;
  std::string userId_;
};

TEST_F(PoisonedRows, TheSyncKeepsSucceedingAndNothingOutOfLimitsIsStored) {
  // The same instant as the fixture's clock, so only the rows that change a time are out of place
  // in the calendar.
  const std::int64_t now = 1773489600000;
  struct Plant {
    const char* what;
    std::string id;
    json change;  // members over a good activity
  };
  // Each entry breaks one kind of rule. The title with a NUL needs its explicit length of 5,
  // because without it the string would end at "ab". The row uuid(8) is well formed in itself: it
  // only names uuid(99), which is not planted until later.
  const std::vector<Plant> plants = {
      {"a title past the limit", uuid(1), {{"text", std::string(protocol::limits::kMaxNameLength + 5000, 'a')}}},
      {"a title with a NUL", uuid(2), {{"text", std::string("ab\0cd", 5)}}},
      {"its own parent", uuid(3), {{"parent_id", uuid(3)}}},
      {"an unknown priority", uuid(4), {{"priority", "ultra"}}},
      {"a repeat rule that does not parse", uuid(5), {{"repeat_rule", "garbage{\"x\":"}}},
      {"times far outside the calendar",
       uuid(6),
       {{"due_at", 9'000'000'000'000'000'000LL}, {"started_at", -9'000'000'000'000'000'000LL}}},
      {"a null in a column that may not be null", uuid(7), {{"elapsed_ms", nullptr}, {"notes", nullptr}}},
      {"a missing parent", uuid(8), {{"parent_id", uuid(99)}}},
      {"an updated_at past the calendar", uuid(9), {{"updated_at", std::int64_t{1} << 62}}},
      {"a text where a number goes", uuid(10), {{"timer_ms", "mucho"}}},
  };
  for (const auto& p : plants) {
    json row = task(p.id, now);
    // Replaces members by name and leaves the others as task() made them; for uuid(3) the id stays
    // and parent_id becomes that same id.
    for (const auto& [name, value] : p.change.items()) row[name] = value;
    row["owner_id"] = userId_;
    plant("tasks", p.id, row);
  }
  json reminder = {{"task_id", uuid(1)},  {"lead_amount", 5},      {"lead_unit", "minute"},
                   {"channel", "pigeon"}, {"remind_at", now},      {"created_at", now},
                   {"updated_at", now},   {"deleted_at", nullptr}, {"owner_id", userId_}};
  // The key joins task, amount, unit and channel with the byte 1F. The literal is split before the
  // 5 because a hex escape takes every hex digit that follows, so "\x1f5" would be read as a
  // single escape.
  plant("task_reminders",
        uuid(1) +
            "\x1f"
            "5\x1fminute\x1fpigeon",
        reminder);
  json status = {{"id", uuid(20)},     {"space_id", kSeedSpace}, {"name", std::string(1'000'000, 's')},
                 {"color", "#fff"},    {"position", 5},          {"is_final", false},
                 {"created_at", now},  {"updated_at", now},      {"deleted_at", nullptr},
                 {"owner_id", userId_}};
  plant("statuses", uuid(20), status);

  // The second run shows that the first left nothing behind that makes the next one fail.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    EXPECT_NO_THROW(replica_->call("syncNow"));
  }

  // SQLite's length() stops counting at a NUL, so a text holding one could look short; instr()
  // looks for it separately.
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE length(text) > 10000 OR instr(text, char(0)) > 0"), 0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE parent_id = id"), 0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE priority IS NOT NULL AND priority NOT IN "
                  "('low','medium','high','urgent')"),
            0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE repeat_rule = 'garbage{\"x\":'"), 0);
  // SQLite can keep a text in an integer column, hence the question about the type of the stored
  // value. Null dates compare as null and are not counted.
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE due_at < 0 OR due_at > 7258118400000 OR started_at < 0 "
                  "OR updated_at > 7258118400000 OR typeof(timer_ms) <> 'integer'"),
            0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM task_reminders WHERE channel NOT IN ('native','email')"), 0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM statuses WHERE length(name) > 10000"), 0);
  // The rows that could be brought within the limits are there; the null columns took neutral values.
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE id = '" + uuid(7) + "' AND elapsed_ms = 0 AND notes = ''"), 1);
  // The title was 5000 characters too long; finding exactly 10000 shows it was cut, not dropped or
  // emptied.
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE id = '" + uuid(1) + "' AND length(text) = 10000"), 1);

  // The subtask whose parent was missing comes in once the parent does.
  json parent = task(uuid(99), now + 1);
  parent["owner_id"] = userId_;
  // The parent gets a later place in the stream than its child, so the child had already gone by
  // in the earlier runs.
  plant("tasks", uuid(99), parent);
  EXPECT_NO_THROW(replica_->call("syncNow"));
  // Asking for the parent_id too rules out a child that was taken in with its parent cleared.
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE id = '" + uuid(8) + "' AND parent_id = '" + uuid(99) + "'"),
            1);

  // The owner's own edits still travel both ways.
  const json added = replica_->call("addTask", {{"ownerId", ""}, {"text", "Después"}, {"spaceId", kSeedSpace}});
  EXPECT_NO_THROW(replica_->call("syncNow"));
  // Counts every activity, not just the new one, so a row that was repaired on arrival may not
  // stay waiting for upload either.
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE sync_dirty = 1"), 0);
  (void)added;
}

}  // namespace
}  // namespace pluro::testing
