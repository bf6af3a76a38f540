/*
 * Holds the database to its schema, its seeds and its upgrades: what a new file contains, how an
 * older one is brought forward and when one is refused. Some tests let a Store open a temporary
 * file, where the first db() call runs the migrations; others open the file directly and run a
 * chosen part of the list, to recreate an older state. The later tests cover the local_… summary
 * tables, which triggers keep in step with the rows: they recount the rows after each write and
 * compare, and reopen files with a trigger missing to see the summaries rebuilt.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "store/migrations.h"
#include "store/store.h"
#include "test_support.h"

using namespace pluro::store;
using pluro::testing::kTestNow;
using pluro::testing::TempDir;
using ::testing::ElementsAre;

namespace {

// Returns the migrations up to and including version `upTo`, in their original order. Running this
// shorter list first and a longer one later on the same file imitates an upgrade. The choice is
// made by version number, not by position.
std::vector<Migration> firstMigrations(int upTo) {
  std::vector<Migration> list;
  for (const auto& m : schemaMigrations()) {
    if (m.version <= upTo) list.push_back(m);
  }
  return list;
}

// Opens the file without a Store, so no migration runs until the test asks for it. Foreign keys
// are a setting of each SQLite connection, not of the file, so they have to be turned on here
// again.
std::unique_ptr<Database> openRaw(const std::string& path) {
  auto db = std::make_unique<Database>(path);
  db->exec("PRAGMA foreign_keys = ON");
  return db;
}

// Gives "<null>" when the column holds no text, so a null can be told from an empty string such as
// the owner of the user's own rows.
std::string text(const Row& row, const char* column) { return asText(row.get(column)).value_or("<null>"); }
// Gives -1 when the column holds no integer, and the tests read that as null.
std::int64_t integer(const Row& row, const char* column) { return asInt(row.get(column)).value_or(-1); }

// "name TYPE [NN] [PKn]" for each column, in table order.
std::string columnsOf(Database& db, const std::string& table) {
  std::string out;
  for (const auto& row : db.query("SELECT name, type, \"notnull\" AS nn, pk FROM pragma_table_info(?)", {table})) {
    if (!out.empty()) out += ", ";
    out += text(row, "name") + " " + text(row, "type");
    if (integer(row, "nn")) out += " NN";
    // pk is 0 outside the primary key, otherwise the column's position in it from 1. A key
    // (owner_id, id) therefore reads PK1 on owner_id and PK2 on id, although id comes first in the
    // table.
    if (integer(row, "pk")) out += " PK" + std::to_string(integer(row, "pk"));
  }
  return out;
}

// Flattens the cursors into pairs of seq and synced_at, ordered by owner, so the empty owner comes
// first. Two cursors that have not synced read 0, -1, 0, -1.
std::vector<std::int64_t> cursorSeqs(Database& db) {
  std::vector<std::int64_t> seqs;
  for (const auto& row : db.query("SELECT seq, synced_at FROM sync_cursors ORDER BY owner_id")) {
    seqs.push_back(integer(row, "seq"));
    seqs.push_back(integer(row, "synced_at"));  // -1 stands for NULL
  }
  return seqs;
}

}  // namespace

// Compares a new database with a written-out copy of the schema, so a migration that changes a
// table must be matched by a change here.
TEST(Migrations, AFreshDatabaseHasExactlyTheSchemaOfTheThirteenVersions) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  Store store(dir.file("mirel.db"), clock);
  Database& db = store.db();

  // Columns are compared as one string, so their order, types, NOT NULL marks and key positions
  // count too. The map is ordered by table name, which is what lets its keys be compared directly
  // with the sorted query below.
  const std::map<std::string, std::string> expected = {
      {"spaces",
       "id TEXT NN PK2, owner_id TEXT NN PK1, name TEXT NN, position INTEGER NN, icon TEXT, color TEXT, "
       "created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"blocks",
       "id TEXT NN PK2, owner_id TEXT NN PK1, space_id TEXT NN, name TEXT NN, color TEXT NN, position INTEGER NN, "
       "created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"tasks",
       "id TEXT NN PK2, owner_id TEXT NN PK1, text TEXT NN, done INTEGER NN, started_at INTEGER, finished_at INTEGER, "
       "elapsed_ms INTEGER NN, running_since INTEGER, status_id TEXT, position REAL NN, timer_ms INTEGER NN, "
       "space_id TEXT NN, block_id TEXT, parent_id TEXT, due_at INTEGER, notes TEXT NN, priority TEXT, created_by "
       "TEXT, "
       "created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER, "
       "pinned INTEGER NN, repeat_rule TEXT"},
      {"task_reminders",
       "id TEXT, owner_id TEXT NN PK1, task_id TEXT NN PK2, lead_amount INTEGER NN PK3, lead_unit TEXT NN PK4, "
       "channel TEXT NN PK5, remind_at INTEGER, created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, "
       "sync_dirty INTEGER NN, server_seq INTEGER"},
      {"task_sessions",
       "id TEXT NN PK2, owner_id TEXT NN PK1, task_id TEXT NN, started_at INTEGER NN, ended_at INTEGER, "
       "created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"attendance",
       "id TEXT NN PK2, owner_id TEXT NN PK1, check_in INTEGER NN, check_out INTEGER, created_at INTEGER NN, "
       "updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"tags",
       "id TEXT NN PK2, owner_id TEXT NN PK1, space_id TEXT NN, name TEXT NN, color TEXT NN, created_at INTEGER NN, "
       "updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"task_tags",
       "id TEXT, owner_id TEXT NN PK1, task_id TEXT NN PK2, tag_id TEXT NN PK3, created_at INTEGER NN, "
       "updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"statuses",
       "id TEXT NN PK2, owner_id TEXT NN PK1, space_id TEXT NN, name TEXT NN, color TEXT NN, position INTEGER NN, "
       "is_final INTEGER NN, created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, "
       "server_seq INTEGER"},
      {"user_profile",
       "id INTEGER PK1, display_name TEXT, notify_email TEXT, avatar TEXT, created_at INTEGER NN, "
       "updated_at INTEGER NN, sync_dirty INTEGER NN, server_seq INTEGER, language TEXT NN, time_zone TEXT"},
      {"mail_config",
       "id INTEGER PK1, host TEXT, port INTEGER, security TEXT, username TEXT, from_name TEXT, from_email TEXT, "
       "is_verified INTEGER NN, last_tested_at INTEGER, created_at INTEGER NN, updated_at INTEGER NN, "
       "sync_dirty INTEGER NN, server_seq INTEGER"},
      {"sync_state",
       "id INTEGER PK1, user_id TEXT, device_id TEXT, user_email TEXT, server_url TEXT NN, last_synced_at INTEGER"},
      {"sync_cursors", "owner_id TEXT PK1, seq INTEGER NN, synced_at INTEGER"},
      {"people", "user_id TEXT PK1, email TEXT, display_name TEXT, avatar TEXT, seen_at INTEGER NN"},
      {"schedule_blocks",
       "id TEXT NN PK2, owner_id TEXT NN PK1, name TEXT NN, color TEXT, icon TEXT, created_at INTEGER NN, "
       "updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER"},
      {"schedule_slots",
       "id TEXT NN PK2, owner_id TEXT NN PK1, block_id TEXT NN, day INTEGER NN, start_minute INTEGER NN, "
       "end_minute INTEGER NN, created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, "
       "sync_dirty INTEGER NN, server_seq INTEGER"},
      {"attachments",
       "id TEXT NN PK2, owner_id TEXT NN PK1, task_id TEXT NN, created_by TEXT, origin_device TEXT, "
       "file_name TEXT NN, mime_type TEXT NN, storage TEXT NN, size_bytes INTEGER NN, object_key TEXT, "
       "local_path TEXT, created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, "
       "server_seq INTEGER"},
      {"task_comments",
       "id TEXT NN PK2, owner_id TEXT NN PK1, task_id TEXT NN, created_by TEXT, body TEXT NN, "
       "attachment_id TEXT, created_at INTEGER NN, updated_at INTEGER NN, deleted_at INTEGER, "
       "sync_dirty INTEGER NN, server_seq INTEGER"},
  };
  std::vector<std::string> tables;
  // The store's own summaries (local_…) are not part of the versions.
  for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'schema_migrations' "
                                  "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'local_%' ORDER BY name")) {
    tables.push_back(text(row, "name"));
  }
  // The names are compared as a whole before the columns, so a table that should not exist is
  // reported as well as one that is missing.
  std::vector<std::string> expectedTables;
  for (const auto& [name, columns] : expected) expectedTables.push_back(name);
  EXPECT_EQ(tables, expectedTables);
  for (const auto& [table, columns] : expected) EXPECT_EQ(columnsOf(db, table), columns) << table;

  // Defaults, collations and keys that the rules of the rows depend on.
  auto sqlOf = [&](const std::string& name) {
    // sqlite_master keeps the text of the CREATE statement. The result is dereferenced without a
    // check, so the name must exist.
    return text(*db.queryOne("SELECT sql FROM sqlite_master WHERE name = ?", {name}), "sql");
  };
  // The collation does not appear in the column list above, so it is looked for in the statement
  // itself, with its exact spacing. NOCASE makes names that differ just in ASCII case compare as
  // equal.
  EXPECT_THAT(sqlOf("tags"), ::testing::HasSubstr("name        TEXT NOT NULL COLLATE NOCASE"));
  EXPECT_THAT(sqlOf("statuses"), ::testing::HasSubstr("name        TEXT NOT NULL COLLATE NOCASE"));
  // These two indexes are partial: they cover just the rows that are not deleted.
  EXPECT_THAT(sqlOf("idx_task_reminders_due"), ::testing::HasSubstr("WHERE deleted_at IS NULL"));
  EXPECT_THAT(sqlOf("idx_task_sessions_started"), ::testing::HasSubstr("WHERE deleted_at IS NULL"));
  // SQLite lists a composite key with one row per column, so the three keys of tasks, each of two
  // columns, give six lines. Here t is the table referred to and f the column of tasks. Removing a
  // space or a parent removes the activity, while a block has another rule.
  std::vector<std::string> fks;
  for (const auto& row :
       db.query("SELECT \"table\" AS t, \"from\" AS f, on_delete FROM pragma_foreign_key_list('tasks') "
                "ORDER BY id, seq")) {
    fks.push_back(text(row, "t") + "." + text(row, "f") + " " + text(row, "on_delete"));
  }
  EXPECT_THAT(fks, ::testing::UnorderedElementsAre("spaces.owner_id CASCADE", "spaces.space_id CASCADE",
                                                   "blocks.owner_id SET NULL", "blocks.block_id SET NULL",
                                                   "tasks.owner_id CASCADE", "tasks.parent_id CASCADE"));
  // The name pattern leaves out the indexes SQLite makes by itself for keys, whose names start
  // with sqlite_autoindex.
  int indexes = static_cast<int>(
      integer(*db.queryOne("SELECT count(*) AS n FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), "n"));
  EXPECT_EQ(indexes, 19);

  // The runner recorded all thirteen versions with their descriptions.
  std::vector<std::string> recorded;
  // Read back from the record the runner keeps, in version order, so a migration that ran without
  // being recorded would show.
  for (const auto& row : db.query("SELECT version, description FROM schema_migrations ORDER BY version")) {
    recorded.push_back(std::to_string(integer(row, "version")) + " " + text(row, "description"));
  }
  EXPECT_THAT(recorded, ElementsAre("1 create_core_tables", "2 create_attendance_table",
                                    "3 create_tags_and_statuses_tables", "4 create_user_settings_tables",
                                    "5 create_sync_state_table", "6 create_schedule_blocks_table", "7 schedule_slots",
                                    "8 attachments", "9 task_pinned", "10 user_profile_language", "11 task_comments",
                                    "12 task_repeat_rule", "13 user_profile_time_zone"));

  EXPECT_EQ(text(*db.queryOne("PRAGMA journal_mode"), "journal_mode"), "wal");
  // Read on the store's own connection, because this setting is not saved in the file as the WAL
  // mode is.
  EXPECT_EQ(integer(*db.queryOne("PRAGMA foreign_keys"), "foreign_keys"), 1);
}

TEST(Migrations, AFreshDatabaseHoldsExactlyTheSeeds) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  Store store(dir.file("sub/dir/mirel.db"), clock);  // the folder is created too
  Database& db = store.db();

  // Asserted to be one row, since the lines below index into it.
  auto spaces = db.query("SELECT * FROM spaces");
  ASSERT_EQ(spaces.size(), 1u);
  EXPECT_EQ(text(spaces[0], "id"), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(text(spaces[0], "owner_id"), "");
  EXPECT_EQ(text(spaces[0], "name"), "Personal");
  EXPECT_EQ(integer(spaces[0], "position"), 0);
  // The seed counts as not changed yet (0) but waits to be uploaded (1), while its creation time
  // is a real one: 1700000000000 is a moment in November 2023, in milliseconds.
  EXPECT_EQ(integer(spaces[0], "updated_at"), 0);
  EXPECT_EQ(integer(spaces[0], "sync_dirty"), 1);
  EXPECT_GT(integer(spaces[0], "created_at"), 1700000000000);
  EXPECT_TRUE(isNull(spaces[0].get("icon")));
  EXPECT_TRUE(isNull(spaces[0].get("color")));

  std::vector<std::string> statuses;
  // Each status becomes one line, so a failure shows the whole row. The gap before the bar is the
  // empty owner. The final status sits at position 1000, far after 0 and 1.
  for (const auto& row : db.query("SELECT * FROM statuses ORDER BY position")) {
    statuses.push_back(text(row, "id") + " " + text(row, "owner_id") + "|" + text(row, "space_id") + " " +
                       text(row, "name") + " " + text(row, "color") + " " + std::to_string(integer(row, "position")) +
                       " final=" + std::to_string(integer(row, "is_final")) +
                       " updated=" + std::to_string(integer(row, "updated_at")) +
                       " dirty=" + std::to_string(integer(row, "sync_dirty")));
  }
  EXPECT_THAT(statuses,
              ElementsAre("00000000-0000-4000-8000-000000000010 |00000000-0000-4000-8000-000000000001 Inicio #64748b 0 "
                          "final=0 updated=0 dirty=1",
                          "00000000-0000-4000-8000-000000000011 |00000000-0000-4000-8000-000000000001 En proceso "
                          "#d97706 1 final=0 updated=0 dirty=1",
                          "00000000-0000-4000-8000-000000000012 |00000000-0000-4000-8000-000000000001 Finalizada "
                          "#16a34a 1000 final=1 updated=0 dirty=1"));

  auto state = db.query("SELECT * FROM sync_state");
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(integer(state[0], "id"), 1);
  EXPECT_TRUE(isNull(state[0].get("user_id")));
  EXPECT_EQ(text(state[0], "server_url"), "https://api.pluro.app");
  // One cursor, for the empty owner, at sequence 0 and with no time of syncing.
  EXPECT_THAT(cursorSeqs(db), ElementsAre(0, -1));

  // The remaining tables start empty, the profile and the mail settings among them: their row is
  // not created in advance.
  for (const char* table :
       {"blocks", "tasks", "task_reminders", "task_sessions", "attendance", "tags", "task_tags", "user_profile",
        "mail_config", "people", "schedule_blocks", "schedule_slots", "attachments", "task_comments"}) {
    EXPECT_EQ(integer(*db.queryOne(std::string("SELECT count(*) AS n FROM ") + table), "n"), 0) << table;
  }
}

// Puts a row with a seed's id in place before the migration that seeds the statuses, and checks
// that the migration leaves it as it was.
TEST(Migrations, SeedsNeverOverwriteARowThatIsAlreadyThere) {
  TempDir dir;
  auto db = openRaw(dir.file("mirel.db"));
  // Stops at version 2 because version 3 is the one that creates and seeds the statuses.
  runMigrations(*db, firstMigrations(2), kTestNow);
  // The table is made by hand in advance, so version 3 must also cope with finding it there.
  db->exec(
      "CREATE TABLE IF NOT EXISTS statuses (id TEXT NOT NULL, owner_id TEXT NOT NULL DEFAULT '', space_id TEXT NOT "
      "NULL "
      "DEFAULT '00000000-0000-4000-8000-000000000001', name TEXT NOT NULL COLLATE NOCASE, color TEXT NOT NULL, "
      "position INTEGER NOT NULL DEFAULT 0, is_final INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, "
      "updated_at INTEGER NOT NULL, deleted_at INTEGER, sync_dirty INTEGER NOT NULL DEFAULT 1, server_seq INTEGER, "
      "PRIMARY KEY (owner_id, id))");
  // It takes the id of the first seed, with values that differ from the seed's in each column
  // checked below, and it is clean and already numbered by the server.
  db->execute(
      "INSERT INTO statuses (id, name, color, position, created_at, updated_at, sync_dirty, server_seq) "
      "VALUES ('00000000-0000-4000-8000-000000000010', 'Backlog', '#123456', 7, 5, 99, 0, 42)");
  runMigrations(*db, schemaMigrations(), kTestNow);

  auto row = db->queryOne("SELECT * FROM statuses WHERE id = '00000000-0000-4000-8000-000000000010'");
  EXPECT_EQ(text(*row, "name"), "Backlog");
  EXPECT_EQ(text(*row, "color"), "#123456");
  EXPECT_EQ(integer(*row, "position"), 7);
  EXPECT_EQ(integer(*row, "updated_at"), 99);
  EXPECT_EQ(integer(*row, "sync_dirty"), 0);
  // The row that was there plus the two other seeds: a taken id must not stop the rest from being
  // inserted.
  EXPECT_EQ(integer(*db->queryOne("SELECT count(*) AS n FROM statuses"), "n"), 3);
}

// Version 7 moves a block's hours out of the block into separate slots, one for each day set in
// its mask.
TEST(Migrations, UpgradingAVersion6ScheduleMakesOneSlotPerDayAndResetsTheCursors) {
  TempDir dir;
  auto db = openRaw(dir.file("mirel.db"));
  runMigrations(*db, firstMigrations(6), kTestNow);
  // The mask 5 is 101 in binary, so bits 0 and 2 are set and days 0 and 2 are expected. The second
  // block has the seven days set (127) but is deleted, so it must give no slot. The two cursors
  // hold values that a reset would visibly change.
  db->exec(
      "INSERT INTO schedule_blocks (id, name, start_minute, end_minute, days_mask, created_at, updated_at, sync_dirty) "
      "VALUES ('b-live', 'Gym', 540, 600, 5, 111, 222, 0);"
      "INSERT INTO schedule_blocks (id, name, start_minute, end_minute, days_mask, created_at, updated_at, deleted_at) "
      "VALUES ('b-gone', 'Old', 60, 120, 127, 1, 2, 3);"
      "UPDATE sync_cursors SET seq = 300, synced_at = 1000;"
      "INSERT INTO sync_cursors (owner_id, seq, synced_at) VALUES ('friend', 40, 2000);");

  // Stops at 12 because the last version does not reset the cursors, which is checked separately
  // at the end.
  runMigrations(*db, firstMigrations(12), kTestNow);

  auto slots = db->query("SELECT * FROM schedule_slots ORDER BY day");
  ASSERT_EQ(slots.size(), 2u);
  // The ids are made during the migration, so just their form can be checked: lower-case
  // hexadecimal, version digit 4 and an "a" where the variant goes.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-a[0-9a-f]{3}-[0-9a-f]{12}");
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(integer(slots[i], "day"), i == 0 ? 0 : 2);
    EXPECT_EQ(text(slots[i], "block_id"), "b-live");
    EXPECT_EQ(text(slots[i], "owner_id"), "");
    EXPECT_EQ(integer(slots[i], "start_minute"), 540);
    EXPECT_EQ(integer(slots[i], "end_minute"), 600);
    // The times are the block's own, 111 and 222, not the moment of the migration.
    EXPECT_EQ(integer(slots[i], "created_at"), 111);
    EXPECT_EQ(integer(slots[i], "updated_at"), 222);
    // The block was clean, but its slots are new rows that the server has not seen, so they must
    // be marked for upload.
    EXPECT_EQ(integer(slots[i], "sync_dirty"), 1);
    EXPECT_TRUE(std::regex_match(text(slots[i], "id"), uuid)) << text(slots[i], "id");
  }
  // Both slots come from the same block, so an id made once per block instead of once per slot
  // would collide here.
  EXPECT_NE(text(slots[0], "id"), text(slots[1], "id"));
  // The hours and the mask are gone from the blocks, as the slots now hold them.
  EXPECT_EQ(columnsOf(*db, "schedule_blocks"),
            "id TEXT NN PK2, owner_id TEXT NN PK1, name TEXT NN, color TEXT, icon TEXT, created_at INTEGER NN, "
            "updated_at INTEGER NN, deleted_at INTEGER, sync_dirty INTEGER NN, server_seq INTEGER");
  // Both owners' cursors, which were at 300 and 40, are back at the state of one that has not
  // synced.
  EXPECT_THAT(cursorSeqs(*db), ElementsAre(0, -1, 0, -1));

  // The last version leaves the cursors alone.
  db->exec("UPDATE sync_cursors SET seq = 5, synced_at = 6");
  // Starts from values other than the reset ones, so a reset by version 13 could not go unnoticed.
  runMigrations(*db, schemaMigrations(), kTestNow);
  EXPECT_THAT(cursorSeqs(*db), ElementsAre(5, 6, 5, 6));
}

// Advances one version at a time, so a single migration that forgets the reset is named in the
// failure.
TEST(Migrations, EachOfVersions6To12ResetsEveryCursor) {
  TempDir dir;
  auto db = openRaw(dir.file("mirel.db"));
  runMigrations(*db, firstMigrations(5), kTestNow);
  // A second owner's cursor, because the reset has to reach the shared data as well as the user's
  // own.
  db->exec("INSERT INTO sync_cursors (owner_id, seq, synced_at) VALUES ('friend', 40, 2000)");
  for (int version = 6; version <= 12; ++version) {
    // Moved away from 0 before each step; otherwise the reset of the version before would still be
    // there and hide a missing one.
    db->exec("UPDATE sync_cursors SET seq = 9, synced_at = 9");
    // The list grows by one in each round. The versions already recorded are not run again, so
    // just the new one acts on the cursors.
    runMigrations(*db, firstMigrations(version), kTestNow);
    EXPECT_THAT(cursorSeqs(*db), ElementsAre(0, -1, 0, -1)) << "version " << version;
  }
}

// The first opening records the migrations as they are. The second is given an altered list and
// must refuse the file rather than work on a schema it cannot vouch for.
TEST(Migrations, ADatabaseWhoseRecordedMigrationChangedOrVanishedIsRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Migration>&)> change;
    const char* message;
  };
  // The positions start at 0, so list[2] is version 3. What is added to it is an SQL comment,
  // which changes nothing in the result, and it is refused all the same: the text is what counts.
  // Removing the last entry gives a database newer than the application that opens it.
  const std::vector<Case> cases = {
      {"changed text", [](auto& list) { list[2].sql += "\n-- edited"; },
       "La migración 3 (create_tags_and_statuses_tables) aplicada en esta base de datos no coincide"},
      {"missing version", [](auto& list) { list.pop_back(); },
       "La base de datos tiene aplicada la migración 13, que esta versión de la aplicación no conoce"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    pluro::base::ManualClock clock(kTestNow);
    { Store(dir.file("mirel.db"), clock).db(); }

    // By now the first store, a temporary object, has closed the file.
    auto list = schemaMigrations();
    c.change(list);
    // Building the store does not fail; the refusal comes from db(), which is why just that call
    // is inside the try.
    Store store(dir.file("mirel.db"), clock, list, [](const std::string&) {});
    try {
      store.db();
      ADD_FAILURE() << c.name << ": the database was accepted";
    } catch (const StoreUnavailable& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message)) << c.name;
    }
  }
}

// A migration either takes effect whole, with its record, or not at all, so that it can be tried
// again once the cause is gone.
TEST(Migrations, AFailedMigrationLeavesNothingBehindAndRunsAgainOnTheNextLoad) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  std::vector<Migration> list = {
      {1, "base", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); CREATE TABLE codes (code TEXT UNIQUE);"},
      // Adds a column, then fails on a data conflict that the user can clear.
      {2, "add_kind", "ALTER TABLE notes ADD COLUMN kind TEXT; INSERT INTO codes (code) VALUES ('k');"},
  };
  {
    auto db = openRaw(dir.file("mirel.db"));
    runMigrations(*db, {list[0]}, kTestNow);
    // This value makes the INSERT of version 2 break the UNIQUE rule, after its ALTER TABLE has
    // already succeeded. The rollback therefore has something to undo.
    db->exec("INSERT INTO codes (code) VALUES ('k')");
  }

  std::vector<std::string> logged;
  // The lines logged are collected to count the attempts.
  Store failing(dir.file("mirel.db"), clock, list, [&](const std::string& line) { logged.push_back(line); });
  EXPECT_THROW(failing.db(), StoreUnavailable);
  // Every later use fails with the same text, without trying again in this run.
  try {
    failing.db();
    ADD_FAILURE();
  } catch (const StoreUnavailable& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("Falló la migración 2 (add_kind)"));
  }
  // Two calls failed but one line was logged: the second repeated the stored failure.
  EXPECT_EQ(logged.size(), 1u);
  {
    // Opened directly, because the failed store no longer gives access to the database.
    auto db = openRaw(dir.file("mirel.db"));
    EXPECT_EQ(integer(*db->queryOne("SELECT max(version) AS v FROM schema_migrations"), "v"), 1);
    // The added column is gone again. SQLite undoes changes to the schema together with the rest
    // of a transaction.
    EXPECT_EQ(columnsOf(*db, "notes"), "id INTEGER PK1, body TEXT");
    // Removes the value that caused the conflict, as the user could do.
    db->exec("DELETE FROM codes");
  }

  // A new store stands for the next start of the application. It picks up at version 2, as version
  // 1 is recorded.
  Store retried(dir.file("mirel.db"), clock, list);
  Database& db = retried.db();
  EXPECT_EQ(columnsOf(db, "notes"), "id INTEGER PK1, body TEXT, kind TEXT");
  EXPECT_EQ(integer(*db.queryOne("SELECT max(version) AS v FROM schema_migrations"), "v"), 2);
}

// Deletes the row itself, not by setting deleted_at, and relies on the foreign keys to remove what
// depends on it.
TEST(Migrations, HardDeletingAnActivityRemovesEverythingThatHangsFromIt) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  Store store(dir.file("mirel.db"), clock);
  Database& db = store.db();
  // Owner and space are left to their defaults, the empty owner and the seeded space, so the
  // composite keys of these rows match.
  db.exec(
      "INSERT INTO tasks (id, text, created_at) VALUES ('t1', 'Parent', 1);"
      "INSERT INTO tasks (id, text, parent_id, created_at) VALUES ('t2', 'Child', 't1', 1);"
      "INSERT INTO task_reminders (id, task_id) VALUES ('r1', 't1');"
      "INSERT INTO task_sessions (id, task_id, started_at) VALUES ('s1', 't1', 1);"
      "INSERT INTO tags (id, name, color, created_at) VALUES ('g1', 'x', '#000000', 1);"
      "INSERT INTO task_tags (id, task_id, tag_id) VALUES ('l1', 't1', 'g1');"
      "INSERT INTO attachments (id, task_id, created_at) VALUES ('a1', 't1', 1);"
      "INSERT INTO task_comments (id, task_id, created_at) VALUES ('c1', 't1', 1);");
  db.exec("DELETE FROM tasks WHERE id = 't1'");
  // tasks is in the list because the child t2 must go with its parent t1.
  for (const char* table : {"tasks", "task_reminders", "task_sessions", "task_tags", "attachments", "task_comments"}) {
    EXPECT_EQ(integer(*db.queryOne(std::string("SELECT count(*) AS n FROM ") + table), "n"), 0) << table;
  }
  // The link between activity and tag is removed, but the tag stays, since other activities may
  // use it.
  EXPECT_EQ(integer(*db.queryOne("SELECT count(*) AS n FROM tags"), "n"), 1);
}

namespace {
// The kept pending counts and the same counts taken from the rows, one line per group.
std::pair<std::string, std::string> keptAndRecounted(Database& db) {
  // Writes each group as owner/space/priority=count. One pending activity of high priority in
  // space a gives "/a/high=1", with nothing before the first slash for the empty owner.
  auto lines = [&](const std::string& sql) {
    std::string out;
    for (const auto& row : db.query(sql)) {
      out +=
          text(row, "o") + "/" + text(row, "s") + "/" + text(row, "p") + "=" + std::to_string(integer(row, "n")) + "\n";
    }
    return out;
  };
  // Pending means not deleted, not done and not a subtask. The kept table may hold groups that
  // have gone down to 0, which a recount does not produce, so they are filtered out. It stores a
  // missing priority as an empty text, which is why the recount turns null into '' before
  // grouping.
  return {lines("SELECT owner_id AS o, space_id AS s, priority AS p, n FROM local_pending_counts WHERE n > 0 "
                "ORDER BY 1, 2, 3"),
          lines("SELECT owner_id AS o, space_id AS s, coalesce(priority, '') AS p, count(*) AS n FROM tasks "
                "WHERE deleted_at IS NULL AND done IS NOT 1 AND parent_id IS NULL GROUP BY 1, 2, 3 ORDER BY 1, 2, 3")};
}
}  // namespace

// The triggers have to handle a row that enters, leaves or changes its group. The writes cover
// each way in and out: creation, completion, deletion and its undoing, becoming a subtask, moving,
// and removal through a foreign key.
TEST(Migrations, ThePendingCountsFollowEveryKindOfWrite) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  Store store(dir.file("mirel.db"), clock);
  Database& db = store.db();
  // Two spaces of the user and one of another owner, so that an activity can change space alone or
  // owner and space together.
  db.exec(
      "INSERT INTO spaces (id, name, created_at) VALUES ('a', 'A', 1), ('b', 'B', 1);"
      "INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('x', 'u-9', 'X', 1);");
  // Applied in order, each on what the ones before left.
  const char* writes[] = {
      "INSERT INTO tasks (id, space_id, text, priority, created_at) VALUES ('t1', 'a', '1', 'high', 1), "
      "('t2', 'a', '2', NULL, 1), ('t3', 'b', '3', 'low', 1)",
      "INSERT INTO tasks (id, space_id, text, parent_id, created_at) VALUES ('s1', 'a', 'sub', 't1', 1)",
      "INSERT INTO tasks (id, space_id, text, done, created_at) VALUES ('d1', 'a', 'done', 1, 1)",
      "INSERT INTO tasks (id, space_id, text, deleted_at, created_at) VALUES ('g1', 'a', 'gone', 5, 1)",
      "UPDATE tasks SET done = 1 WHERE id = 't1'",
      "UPDATE tasks SET done = 0 WHERE id = 't1'",
      "UPDATE tasks SET priority = 'low' WHERE id = 't2'",
      "UPDATE tasks SET priority = NULL WHERE id = 't2'",
      "UPDATE tasks SET space_id = 'b' WHERE id = 't2'",
      "UPDATE tasks SET deleted_at = 9 WHERE id = 't2'",
      "UPDATE tasks SET deleted_at = NULL WHERE id = 't2'",
      "UPDATE tasks SET parent_id = 't3' WHERE id = 't2'",
      "UPDATE tasks SET parent_id = NULL WHERE id = 't2'",
      "UPDATE tasks SET deleted_at = NULL, done = 0 WHERE id IN ('g1', 'd1')",
      "UPDATE tasks SET text = 'renamed', done = done, priority = priority",
      "UPDATE tasks SET owner_id = 'u-9', space_id = 'x' WHERE id = 't3'",
      "DELETE FROM tasks WHERE id = 't1'",  // its subtask goes with it
      "DELETE FROM spaces WHERE id = 'b'",  // and the space's activities with it
      "UPDATE tasks SET done = 1",
  };
  // After the first write both texts read "/a/=1", "/a/high=1" and "/b/low=1", one per line. The
  // subtask, the finished and the deleted activity that follow change neither. Completing t1
  // removes the "high" line and reopening it brings it back. After the last write both are empty.
  for (const char* write : writes) {
    db.exec(write);
    auto [kept, recounted] = keptAndRecounted(db);
    EXPECT_EQ(kept, recounted) << write;
  }
}

// The counts are correct just as long as their triggers exist. When opening finds one missing, it
// has to recount the rows and put the trigger back.
TEST(Migrations, PendingCountsMissingAPartAreRebuiltFromTheRowsOnOpen) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  {
    // The inner block closes this store before the file is opened again.
    Store store(dir.file("mirel.db"), clock);
    Database& db = store.db();
    db.exec("INSERT INTO tasks (id, text, priority, created_at) VALUES ('t1', '1', 'high', 1)");
    // As a migration that rebuilds `tasks` would leave it: the triggers gone, the writes
    // after that not counted.
    db.exec("DROP TRIGGER local_pending_counts_insert");
    db.exec("INSERT INTO tasks (id, text, priority, created_at) VALUES ('t2', '2', 'low', 1)");
    // Confirms that the damage is real: the kept counts lack the "low" activity. Without this, the
    // equality after reopening could hold with nothing rebuilt.
    EXPECT_NE(keptAndRecounted(db).first, keptAndRecounted(db).second);
  }
  Store reopened(dir.file("mirel.db"), clock);
  Database& db = reopened.db();
  auto [kept, recounted] = keptAndRecounted(db);
  EXPECT_EQ(kept, recounted);
  // A write after reopening shows that the trigger is back as well, not just that the numbers were
  // corrected once.
  db.exec("INSERT INTO tasks (id, text, created_at) VALUES ('t3', '3', 1)");
  std::tie(kept, recounted) = keptAndRecounted(db);
  EXPECT_EQ(kept, recounted);
  // Spelled out so that two equally wrong texts cannot pass: t3 without priority, t1 high and t2
  // low, one each in the seeded space.
  EXPECT_EQ(kept,
            "/00000000-0000-4000-8000-000000000001/=1\n"
            "/00000000-0000-4000-8000-000000000001/high=1\n"
            "/00000000-0000-4000-8000-000000000001/low=1\n");
}

namespace {
// The kept open-work counts (by status, priority and block, and by tag) and the same counts
// taken from the rows, one line per group.
std::pair<std::string, std::string> openKeptAndRecounted(Database& db) {
  // The key is already joined in SQL, so one function serves both the counts by status and those
  // by tag. Joining with a null gives null, which would show as "<null>".
  auto lines = [&](const std::string& sql) {
    std::string out;
    for (const auto& row : db.query(sql)) out += text(row, "k") + "=" + std::to_string(integer(row, "n")) + "\n";
    return out;
  };
  // The condition for open work, shared by both recounts. Each must therefore call the tasks table
  // t.
  const std::string open = "t.deleted_at IS NULL AND t.done IS NOT 1 AND t.parent_id IS NULL";
  // First what is kept, then what is recounted, each with the tag lines after the others and
  // marked with '#'. An activity with status s1, priority high and block k1 in space a gives
  // "/a/s1/high/k1=1", and two open activities with tag g1 give "/a/#g1=2". The tag lines take the
  // space of the activity, not of the tag, and leave out deleted links.
  return {
      lines("SELECT owner_id || '/' || space_id || '/' || status_id || '/' || priority || '/' || block_id AS k, n "
            "FROM local_open_counts WHERE n > 0 ORDER BY 1") +
          lines("SELECT owner_id || '/' || space_id || '/#' || tag_id AS k, n FROM local_open_tag_counts "
                "WHERE n > 0 ORDER BY 1"),
      lines("SELECT owner_id || '/' || space_id || '/' || coalesce(status_id, '') || '/' || "
            "coalesce(priority, '') || '/' || coalesce(block_id, '') AS k, count(*) AS n FROM tasks AS t WHERE " +
            open + " GROUP BY 1 ORDER BY 1") +
          lines("SELECT t.owner_id || '/' || t.space_id || '/#' || l.tag_id AS k, count(*) AS n FROM task_tags AS l "
                "JOIN tasks AS t ON t.owner_id = l.owner_id AND t.id = l.task_id WHERE l.deleted_at IS NULL AND " +
                open + " GROUP BY 1 ORDER BY 1")};
}
}  // namespace

// The counts by tag depend on two tables, so they must follow changes of the activity and changes
// of its links, whichever comes first.
TEST(Migrations, TheOpenWorkCountsFollowEveryKindOfWrite) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  Store store(dir.file("mirel.db"), clock);
  Database& db = store.db();
  // The block and the tags are needed as targets of foreign keys. The statuses used below have no
  // rows, which works because tasks has no foreign key to them.
  db.exec(
      "INSERT INTO spaces (id, name, created_at) VALUES ('a', 'A', 1), ('b', 'B', 1);"
      "INSERT INTO blocks (id, space_id, name, color, created_at) VALUES ('k1', 'a', 'K', '#000000', 1);"
      "INSERT INTO tags (id, space_id, name, color, created_at) VALUES ('g1', 'a', 'x', '#000000', 1), "
      "('g2', 'a', 'y', '#000000', 1), ('g3', 'b', 'z', '#000000', 1);");
  // Applied in order, each on what the ones before left.
  const char* writes[] = {
      "INSERT INTO tasks (id, space_id, text, status_id, priority, block_id, created_at) VALUES "
      "('t1', 'a', '1', 's1', 'high', 'k1', 1), ('t2', 'a', '2', NULL, NULL, NULL, 1), "
      "('t3', 'b', '3', 's2', 'low', NULL, 1)",
      "INSERT INTO task_tags (id, task_id, tag_id) VALUES ('l1', 't1', 'g1'), ('l2', 't1', 'g2'), "
      "('l3', 't2', 'g1'), ('l4', 't3', 'g3')",
      "INSERT INTO tasks (id, space_id, text, parent_id, created_at) VALUES ('c1', 'a', 'sub', 't1', 1)",
      "INSERT INTO task_tags (id, task_id, tag_id) VALUES ('l5', 'c1', 'g1')",
      "INSERT INTO tasks (id, space_id, text, done, created_at) VALUES ('d1', 'a', 'done', 1, 1)",
      "INSERT INTO task_tags (id, task_id, tag_id, deleted_at) VALUES ('l6', 'd1', 'g2', NULL), "
      "('l7', 't2', 'g2', 5)",
      "UPDATE tasks SET done = 1 WHERE id = 't1'",  // completed
      "UPDATE tasks SET done = 0 WHERE id = 't1'",  // and reopened
      "UPDATE tasks SET status_id = 's9', priority = 'urgent' WHERE id = 't2'",
      "UPDATE tasks SET status_id = 's4' WHERE id = 't3'",  // from one open status to another, alone
      "UPDATE tasks SET space_id = 'b' WHERE id = 't2'",
      "UPDATE tasks SET deleted_at = 9 WHERE id = 't1'",     // deleted
      "UPDATE tasks SET deleted_at = NULL WHERE id = 't1'",  // and the deletion undone
      "UPDATE task_tags SET deleted_at = 9 WHERE id = 'l2'",
      "UPDATE task_tags SET deleted_at = NULL WHERE id = 'l7'",
      "UPDATE task_tags SET tag_id = 'g3' WHERE id = 'l3'",
      "UPDATE tasks SET parent_id = 't3' WHERE id = 't2'",
      "UPDATE tasks SET parent_id = NULL WHERE id = 't2'",
      "UPDATE tasks SET done = 0 WHERE id = 'd1'",
      "UPDATE tasks SET text = 'renamed', done = done, status_id = status_id",
      "UPDATE tasks SET block_id = NULL WHERE id = 't1'",
      "DELETE FROM task_tags WHERE id = 'l1'",  // a link alone
      "DELETE FROM tags WHERE id = 'g2'",       // a tag and its links
      "DELETE FROM tasks WHERE id = 't1'",      // an activity, its links and its subtask
      "DELETE FROM spaces WHERE id = 'b'",      // a space and its activities
      "UPDATE tasks SET done = 1",
  };
  // After the second write the tag lines are "/a/#g1=2", "/a/#g2=1" and "/b/#g3=1". The links of
  // the subtask and of the finished activity add nothing. Moving t2 to space b takes one from
  // "/a/#g1" and starts "/b/#g1", though the tag itself stays in a. Each write is compared at
  // once, so a failure names the statement that broke the counts.
  for (const char* write : writes) {
    db.exec(write);
    auto [kept, recounted] = openKeptAndRecounted(db);
    EXPECT_EQ(kept, recounted) << write;
  }
}

TEST(Migrations, OpenWorkCountsMissingAPartAreRebuiltFromTheRowsOnOpen) {
  TempDir dir;
  pluro::base::ManualClock clock(kTestNow);
  // One trigger of the counts by status, one that reacts to a deleted activity and one that reacts
  // to a new link. Each is tried separately, as the loss of a single one must be enough to cause a
  // rebuild.
  const char* dropped[] = {"local_open_counts_update", "local_open_tag_counts_task_delete",
                           "local_open_tag_counts_link_insert"};
  for (const char* trigger : dropped) {
    // A separate file for each trigger, so that the rows and the repairs of one round do not reach
    // the next.
    const std::string file = dir.file(std::string(trigger) + ".db");
    {
      Store store(file, clock);
      Database& db = store.db();
      db.exec(
          "INSERT INTO tags (id, name, color, created_at) VALUES ('g1', 'x', '#000000', 1);"
          "INSERT INTO tasks (id, text, priority, created_at) VALUES ('t1', '1', 'high', 1), ('t2', '2', NULL, 1);"
          "INSERT INTO task_tags (id, task_id, tag_id) VALUES ('l1', 't1', 'g1');");
      // As a migration that rebuilds a table would leave it: a trigger gone, the writes after
      // that not counted.
      db.exec(std::string("DROP TRIGGER ") + trigger);
      // These writes give each of the three triggers something to miss: the changed priority of
      // t2, the deleted t1 with its tag, and the new link of t3.
      db.exec(
          "UPDATE tasks SET priority = 'low' WHERE id = 't2';"
          "DELETE FROM tasks WHERE id = 't1';"
          "INSERT INTO tasks (id, text, created_at) VALUES ('t3', '3', 1);"
          "INSERT INTO task_tags (id, task_id, tag_id) VALUES ('l3', 't3', 'g1');");
      // Makes sure that the missing trigger did leave the counts wrong, so the equality after
      // reopening is the work of the rebuild.
      EXPECT_NE(openKeptAndRecounted(db).first, openKeptAndRecounted(db).second) << trigger;
    }
    Store reopened(file, clock);
    Database& db = reopened.db();
    auto [kept, recounted] = openKeptAndRecounted(db);
    EXPECT_EQ(kept, recounted) << trigger;
    // Completing t3 must lower both its own group and the count of its tag g1, which requires
    // working triggers again.
    db.exec("UPDATE tasks SET done = 1 WHERE id = 't3'");
    std::tie(kept, recounted) = openKeptAndRecounted(db);
    EXPECT_EQ(kept, recounted) << trigger;
    // Just t2 is still open. Its line reads empty owner, seeded space, no status, priority low and
    // no block, and there is no tag line because the remaining link belongs to the finished t3.
    EXPECT_EQ(kept, "/00000000-0000-4000-8000-000000000001//low/=1\n") << trigger;
  }
}
