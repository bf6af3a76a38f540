/*
 * Checks the conventions that the row helpers keep when they write: time stamps, the dirty mark
 * for syncing, soft deletion, and revival of rows with a natural key. These tests run on a store
 * in a temporary directory with a fixed clock, first putting rows in a known clean state and then
 * looking at what one helper changed. The rest cover nested transactions, readers that turn odd
 * stored values into fallbacks, and statements kept for reuse by a connection.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "store/read.h"
#include "store/rows.h"
#include "store/store.h"
#include "test_support.h"
#include "work/spaces/icons.h"

using namespace pluro::store;
using pluro::testing::kTestNow;
using pluro::testing::TempDir;

namespace {

// Gives each test a new store, with shortcuts to read single columns and to place rows that look
// already synced.
class RowConventions : public ::testing::Test {
 protected:
  RowConventions() : clock_(kTestNow), store_(dir_.file("mirel.db"), clock_) {}

  Database& db() { return store_.db(); }
  // Finds the link whether it is live or deleted, since a revived row has to be compared with its
  // former self. The link must exist: the result is dereferenced unchecked.
  Row tagLink(const std::string& task, const std::string& tag) {
    return *db().queryOne("SELECT * FROM task_tags WHERE task_id = ? AND tag_id = ?", {task, tag});
  }
  // A null or a value that is not an integer reads as -1, which no test expects, so a missing
  // stamp shows up as a failure.
  std::int64_t num(const Row& row, const char* column) { return asInt(row.get(column)).value_or(-1); }

  // An activity that the service has already acknowledged (clean, old updated_at).
  void cleanTask(const std::string& id) {
    db().execute("INSERT INTO tasks (id, text, created_at, updated_at, sync_dirty) VALUES (?, 'T', 5, 5, 0)", {id});
  }

  // The order of these members matters. The store is built last, from the directory and the clock,
  // and is destroyed first, so its database is closed while both still exist.
  TempDir dir_;
  pluro::base::ManualClock clock_;
  Store store_;
};

}  // namespace

TEST(NewId, IsALowerCaseVersion4UuidAndNeverRepeats) {
  // Pins the two fixed places of a random UUID, the version digit 4 and a variant digit from 8 to
  // b. Capital letters would fail, as the whole text has to match.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = newId();
    ASSERT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(RowConventions, InsertStampsBothTimesWithOneInstantAndMarksTheRowDirty) {
  std::string id = newId();
  // The caller passes its own columns and one instant. Stamps and dirty mark are added by the
  // helper, so no caller can forget them.
  insertRow(db(), "tasks", {{"id", id}, {"text", "Write"}}, kTestNow);
  auto row = *db().queryOne("SELECT * FROM tasks WHERE id = ?", {id});
  EXPECT_EQ(num(row, "created_at"), kTestNow);
  EXPECT_EQ(num(row, "updated_at"), kTestNow);
  EXPECT_EQ(num(row, "sync_dirty"), 1);
}

TEST_F(RowConventions, UpdateBumpsUpdatedAtAndDirtiesOnlyTheMatchingRows) {
  cleanTask("a");
  cleanTask("b");
  // Every condition must match, and the result is the number of rows changed. The empty owner
  // matches because cleanTask leaves that column at its default.
  EXPECT_EQ(updateRows(db(), "tasks", {{"text", "Renamed"}}, {{"owner_id", ""}, {"id", "a"}}, kTestNow), 1);
  auto a = *db().queryOne("SELECT * FROM tasks WHERE id = 'a'");
  auto b = *db().queryOne("SELECT * FROM tasks WHERE id = 'b'");
  EXPECT_EQ(asText(a.get("text")), "Renamed");
  EXPECT_EQ(num(a, "updated_at"), kTestNow);
  EXPECT_EQ(num(a, "sync_dirty"), 1);
  // The other row keeps the old stamp of 5 and stays clean; touching it would send an unchanged
  // row to the service.
  EXPECT_EQ(num(b, "updated_at"), 5);
  EXPECT_EQ(num(b, "sync_dirty"), 0);
}

TEST_F(RowConventions, SoftDeleteTouchesOnlyLiveRowsAndRestoreBringsBackExactlyThoseOfOneInstant) {
  cleanTask("a");
  cleanTask("b");
  db().exec("UPDATE tasks SET deleted_at = 77 WHERE id = 'b'");  // deleted earlier, in another operation

  // No conditions means all rows, yet the count is 1: a row already in the trash keeps its first
  // deletion time of 77.
  EXPECT_EQ(softDeleteRows(db(), "tasks", {}, kTestNow), 1);
  auto a = *db().queryOne("SELECT * FROM tasks WHERE id = 'a'");
  EXPECT_EQ(num(a, "deleted_at"), kTestNow);
  EXPECT_EQ(num(a, "updated_at"), kTestNow);
  EXPECT_EQ(num(a, "sync_dirty"), 1);
  EXPECT_EQ(num(*db().queryOne("SELECT * FROM tasks WHERE id = 'b'"), "deleted_at"), 77);

  const std::int64_t later = kTestNow + 1000;
  // The deletion instant identifies the operation to undo. Rows deleted together share it, so b,
  // deleted at 77, stays in the trash. The restored row gets a new updated_at, because the undo is
  // a change that must be synced too.
  EXPECT_EQ(restoreRows(db(), "tasks", {{"deleted_at", kTestNow}}, later), 1);
  a = *db().queryOne("SELECT * FROM tasks WHERE id = 'a'");
  EXPECT_TRUE(isNull(a.get("deleted_at")));
  EXPECT_EQ(num(a, "updated_at"), later);
  EXPECT_EQ(num(*db().queryOne("SELECT * FROM tasks WHERE id = 'b'"), "deleted_at"), 77);
}

TEST_F(RowConventions, ReAddingANaturalKeyRowRevivesItInsteadOfColliding) {
  cleanTask("t");
  db().exec("INSERT INTO tags (id, name, color, created_at) VALUES ('g', 'x', '#000000', 1)");
  db().exec(
      "INSERT INTO task_tags (id, task_id, tag_id, created_at, updated_at, deleted_at, sync_dirty) "
      "VALUES ('link', 't', 'g', 1, 2, 3, 0)");

  const std::int64_t later = kTestNow + 60000;
  // The first set of columns is the key to look for; the second holds values for the row and is
  // empty here. The result is true when something was written.
  EXPECT_TRUE(reviveRow(db(), "task_tags", {{"owner_id", ""}, {"task_id", "t"}, {"tag_id", "g"}}, {}, later));
  auto link = tagLink("t", "g");
  EXPECT_TRUE(isNull(link.get("deleted_at")));
  // A second row for the same task and tag would break the key, so the old one is used again with
  // its id and creation time. The stamps of the change are new.
  EXPECT_EQ(asText(link.get("id")), "link");  // the row keeps its identity
  EXPECT_EQ(num(link, "created_at"), 1);
  EXPECT_EQ(num(link, "updated_at"), later);
  EXPECT_EQ(num(link, "sync_dirty"), 1);

  // Re-adding a link that is already live changes nothing.
  db().exec("UPDATE task_tags SET sync_dirty = 0");
  // The mark was cleared just before, so a needless write would be seen. The instant passed is a
  // millisecond later for the same reason.
  EXPECT_FALSE(reviveRow(db(), "task_tags", {{"owner_id", ""}, {"task_id", "t"}, {"tag_id", "g"}}, {}, later + 1));
  EXPECT_EQ(num(tagLink("t", "g"), "updated_at"), later);
  EXPECT_EQ(num(tagLink("t", "g"), "sync_dirty"), 0);

  // A new key is inserted.
  db().exec("INSERT INTO tags (id, name, color, created_at) VALUES ('h', 'y', '#000000', 1)");
  // When the key is not found the row is inserted, and here the extra column supplies its id.
  EXPECT_TRUE(
      reviveRow(db(), "task_tags", {{"owner_id", ""}, {"task_id", "t"}, {"tag_id", "h"}}, {{"id", "new-link"}}, later));
  EXPECT_EQ(asText(tagLink("t", "h").get("id")), "new-link");
}

TEST_F(RowConventions, SingletonUpsertCreatesRowOneThenUpdatesIt) {
  upsertSingleton(db(), "user_profile", {{"display_name", "Ana"}}, kTestNow);
  // Cleared between the two calls, so the mark found at the end must come from the second.
  db().exec("UPDATE user_profile SET sync_dirty = 0");
  // Names one column alone. The display name written earlier has to survive, so the second call
  // must update the row and not replace it.
  upsertSingleton(db(), "user_profile", {{"language", "en"}}, kTestNow + 5);
  auto rows = db().query("SELECT * FROM user_profile");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(num(rows[0], "id"), 1);
  EXPECT_EQ(asText(rows[0].get("display_name")), "Ana");
  EXPECT_EQ(asText(rows[0].get("language")), "en");
  EXPECT_EQ(num(rows[0], "updated_at"), kTestNow + 5);
  EXPECT_EQ(num(rows[0], "sync_dirty"), 1);
}

// A transaction that goes out of scope without commit() is rolled back, and the braces decide when
// that happens. An inner one undoes just what was written since it began, which leaves the outer
// one usable. Committing the inner one is not final, since the outer one still has to commit.
TEST_F(RowConventions, ATransactionInsideAnotherUndoesOnlyItsOwnWritesWhenAbandoned) {
  {
    Transaction outer(db());
    cleanTask("kept");
    {
      Transaction inner(db());
      cleanTask("undone");
    }  // abandoned: rolled back to its start
    {
      Transaction inner(db());
      cleanTask("committed");
      inner.commit();
    }
    outer.commit();
  }
  {
    Transaction abandoned(db());
    cleanTask("never");
  }
  std::vector<std::string> ids;
  for (const auto& r : db().query("SELECT id FROM tasks ORDER BY id")) ids.push_back(*asText(r.get("id")));
  // "undone" and "never" are missing, each lost with the transaction that wrote it.
  EXPECT_EQ(ids, (std::vector<std::string>{"committed", "kept"}));
}

TEST_F(RowConventions, SettingAnAttachmentsLocalPathDoesNotMakeItDirty) {
  cleanTask("t");
  db().exec("INSERT INTO attachments (id, task_id, created_at, updated_at, sync_dirty) VALUES ('a', 't', 1, 2, 0)");
  // Unlike the helpers above, this one changes neither updated_at nor the dirty mark, so recording
  // where a file lies on this machine causes no sync.
  setAttachmentLocalPath(db(), "a", std::string("/tmp/a.pdf"));
  auto row = *db().queryOne("SELECT * FROM attachments WHERE id = 'a'");
  EXPECT_EQ(asText(row.get("local_path")), "/tmp/a.pdf");
  EXPECT_EQ(num(row, "updated_at"), 2);
  EXPECT_EQ(num(row, "sync_dirty"), 0);
}

TEST(TolerantReading, StrangeStoredValuesReadAsTheirFallbacks) {
  Database db(":memory:");
  struct Case {
    const char* stored;  // SQL literal
    const char* reads;   // what the reader yields, "null" for nothing
  };
  // Puts the literal straight into a SELECT. With no table there is no column type to convert it,
  // and the reader meets exactly the storage class written: text, integer, real or null.
  auto read = [&](const char* literal, auto reader) {
    auto row = *db.queryOne(std::string("SELECT ") + literal + " AS v");
    return reader(row);
  };
  auto shown = [](const std::optional<std::string>& v) { return v ? *v : std::string("null"); };

  // A colour is a # and exactly six hexadecimal digits, returned in the case it was stored. An
  // integer is no colour and is not turned into text.
  const std::vector<Case> colors = {
      {"'#ABCDEF'", "#ABCDEF"}, {"'#2563eb'", "#2563eb"}, {"'blue'", "null"}, {"'#12345'", "null"},
      {"'#1234567'", "null"},   {"'#12345g'", "null"},    {"NULL", "null"},   {"12", "null"},
  };
  for (const auto& c : colors) {
    EXPECT_EQ(read(c.stored, [&](const Row& r) { return shown(readColor(r, "v")); }), c.reads) << c.stored;
  }

  // Names must match the icon set exactly, capitals included. Anything else reads as no icon.
  const std::vector<Case> icons = {
      {"'graduation-cap'", "graduation-cap"},
      {"'wallet'", "wallet"},
      {"'Wallet'", "null"},
      {"'e900'", "null"},
      {"NULL", "null"},
  };
  for (const auto& c : icons) {
    EXPECT_EQ(read(c.stored, [&](const Row& r) { return shown(readOptionalEnum(r, "v", pluro::work::iconSet())); }),
              c.reads)
        << c.stored;
  }

  const std::vector<std::string_view> priorities = {"low", "medium", "high", "urgent"};
  // The optional reader gives nothing for an unknown word, while readEnum below takes a fallback
  // and always yields a usable value.
  const std::vector<Case> priority = {{"'high'", "high"}, {"'critical'", "null"}, {"'HIGH'", "null"}, {"NULL", "null"}};
  for (const auto& c : priority) {
    EXPECT_EQ(read(c.stored, [&](const Row& r) { return shown(readOptionalEnum(r, "v", priorities)); }), c.reads)
        << c.stored;
  }
  const std::vector<std::string_view> units = {"minute", "hour", "day", "week", "month"};
  EXPECT_EQ(read("'fortnight'", [&](const Row& r) { return readEnum(r, "v", units, "day"); }), "day");
  EXPECT_EQ(read("'week'", [&](const Row& r) { return readEnum(r, "v", units, "day"); }), "week");

  // True means the number 1, also when stored as 1.0. Neither 2 nor the text '1' counts, so this
  // is stricter than the usual test for non-zero.
  const std::vector<std::pair<const char*, bool>> booleans = {{"1", true},     {"0", false},  {"2", false},
                                                              {"NULL", false}, {"1.0", true}, {"'1'", false}};
  for (const auto& [stored, expected] : booleans) {
    EXPECT_EQ(read(stored, [](const Row& r) { return readBool(r, "v"); }), expected) << stored;
  }
  EXPECT_EQ(read("NULL", [](const Row& r) { return readInt(r, "v"); }), 0);
  EXPECT_EQ(read("NULL", [](const Row& r) { return readText(r, "v", "fallback"); }), "fallback");
  // Pins the size of the set, so adding or removing an icon has to be matched here.
  EXPECT_EQ(pluro::work::iconSet().size(), 61u);
}

TEST(KeptStatements, ARunLeavesNothingBehindForTheNextOneOrForOtherConnections) {
  TempDir dir;
  // A file and not :memory:, because a second connection has to open the same database further
  // down.
  Database db(dir.file("kept.db"));
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
  db.execute("INSERT INTO t (id, name) VALUES (?, ?)", {std::int64_t{1}, std::string("a")});
  // A run that fails is reset with its values cleared: the same text runs again.
  EXPECT_THROW(db.execute("INSERT INTO t (id, name) VALUES (?, ?)", {std::int64_t{1}, std::string("b")}),
               DatabaseError);
  // The second value is missing on purpose. If "b" from the failed run were still bound, this
  // insert would succeed; it throws because the unset place is null and the column does not allow
  // that.
  EXPECT_THROW(db.execute("INSERT INTO t (id, name) VALUES (?, ?)", {std::int64_t{2}}), DatabaseError);  // name NULL
  EXPECT_EQ(db.execute("INSERT INTO t (id, name) VALUES (?, ?)", {std::int64_t{2}, std::string("b")}), 1);
  // A read that returned holds no lock: the table can be dropped and another connection write.
  EXPECT_EQ(db.query("SELECT id FROM t ORDER BY id").size(), 2u);
  Database other(dir.file("kept.db"));
  // With no waiting time, a lock still held by the first connection makes the write fail at once
  // instead of stalling the test.
  other.exec("PRAGMA busy_timeout = 0");
  EXPECT_NO_THROW(other.execute("INSERT INTO t (id, name) VALUES (3, 'c')"));
  // SQLite refuses to drop a table while a statement is still reading from it, so this also shows
  // that the query above was reset.
  EXPECT_NO_THROW(db.exec("DROP TABLE t"));
  // More texts than the cache keeps (values written into the SQL) still run, each alike.
  db.exec("CREATE TABLE u (n INTEGER)");
  Transaction transaction(db);
  // Each number is part of the SQL, which makes 600 different texts. Statements pushed out of the
  // cache must not disturb those that follow.
  for (int i = 0; i < 600; ++i) db.execute("INSERT INTO u (n) VALUES (" + std::to_string(i) + ")");
  transaction.commit();
  // Column 1 is the sum. The numbers 0 to 599 add up to 179700, so a lost or repeated insert would
  // show.
  EXPECT_EQ(asInt(db.queryOne("SELECT count(*), sum(n) FROM u")->values()[1]), std::int64_t{599 * 600 / 2});
}
