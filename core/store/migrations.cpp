/*
 * Brings an SQLite store up to the current schema and keeps derived counts of open tasks beside
 * it. runMigrations compares the migrations a store has recorded with the list from
 * schemaMigrations, by version and checksum, then applies the outstanding ones in version order,
 * each with its bookkeeping row in one transaction. Summaries and local indexes live outside that
 * list and are found by name in sqlite_master. ensureLocalSummaries and ensureLocalIndexes need
 * the migrated tables to exist first, and skip what has no table. Once built, the summaries are
 * maintained by triggers on tasks and task_tags, whose SQL comes from the small string builders
 * below.
 */
#include "store/migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace pluro::store {

namespace {

// Migration texts. Frozen: see the header.

const char* const kCoreTables = R"SQL(
CREATE TABLE IF NOT EXISTS spaces (
    id          TEXT NOT NULL,
    owner_id    TEXT NOT NULL DEFAULT '',
    name        TEXT NOT NULL,
    position    INTEGER NOT NULL DEFAULT 0,
    icon        TEXT,
    color       TEXT,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, id)
);

CREATE TABLE IF NOT EXISTS blocks (
    id          TEXT NOT NULL,
    owner_id    TEXT NOT NULL DEFAULT '',
    space_id    TEXT NOT NULL,
    name        TEXT NOT NULL,
    color       TEXT NOT NULL,
    position    INTEGER NOT NULL DEFAULT 0,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, space_id) REFERENCES spaces (owner_id, id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS tasks (
    id            TEXT NOT NULL,
    owner_id      TEXT NOT NULL DEFAULT '',
    text          TEXT NOT NULL,
    done          INTEGER NOT NULL DEFAULT 0,
    started_at    INTEGER,
    finished_at   INTEGER,
    elapsed_ms    INTEGER NOT NULL DEFAULT 0,
    running_since INTEGER,
    status_id     TEXT,
    position      REAL NOT NULL DEFAULT 0,
    timer_ms      INTEGER NOT NULL DEFAULT 0,
    space_id      TEXT NOT NULL DEFAULT '00000000-0000-4000-8000-000000000001',
    block_id      TEXT,
    parent_id     TEXT,
    due_at        INTEGER,
    notes         TEXT NOT NULL DEFAULT '',
    priority      TEXT,
    created_by    TEXT,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at    INTEGER,
    sync_dirty    INTEGER NOT NULL DEFAULT 1,
    server_seq    INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, space_id) REFERENCES spaces (owner_id, id) ON DELETE CASCADE,
    FOREIGN KEY (owner_id, block_id) REFERENCES blocks (owner_id, id) ON DELETE SET NULL,
    FOREIGN KEY (owner_id, parent_id) REFERENCES tasks (owner_id, id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS task_reminders (
    id          TEXT,
    owner_id    TEXT NOT NULL DEFAULT '',
    task_id     TEXT NOT NULL,
    lead_amount INTEGER NOT NULL DEFAULT 0,
    lead_unit   TEXT NOT NULL DEFAULT 'day',
    channel     TEXT NOT NULL DEFAULT 'native',
    remind_at   INTEGER,
    created_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, task_id, lead_amount, lead_unit, channel),
    FOREIGN KEY (owner_id, task_id) REFERENCES tasks (owner_id, id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS task_sessions (
    id          TEXT NOT NULL,
    owner_id    TEXT NOT NULL DEFAULT '',
    task_id     TEXT NOT NULL,
    started_at  INTEGER NOT NULL,
    ended_at    INTEGER,
    created_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, task_id) REFERENCES tasks (owner_id, id) ON DELETE CASCADE
);

INSERT OR IGNORE INTO spaces (id, owner_id, name, position, created_at, updated_at)
VALUES ('00000000-0000-4000-8000-000000000001', '', 'Personal', 0,
        CAST(strftime('%s','now') AS INTEGER) * 1000, 0);

CREATE INDEX IF NOT EXISTS idx_tasks_space ON tasks (space_id);
CREATE INDEX IF NOT EXISTS idx_task_sessions_task ON task_sessions (task_id);
CREATE INDEX IF NOT EXISTS idx_task_sessions_started ON task_sessions (started_at) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_task_reminders_due ON task_reminders (remind_at) WHERE deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_tasks_parent ON tasks (parent_id);
CREATE INDEX IF NOT EXISTS idx_blocks_space ON blocks (space_id);
CREATE INDEX IF NOT EXISTS idx_tasks_dirty ON tasks (sync_dirty);
CREATE INDEX IF NOT EXISTS idx_spaces_dirty ON spaces (sync_dirty);
CREATE INDEX IF NOT EXISTS idx_blocks_dirty ON blocks (sync_dirty);
)SQL";

// Has no foreign key, so rows here do not depend on any space or task. check_out may be NULL,
// while check_in is required. Rows can be marked through deleted_at instead of being removed, and
// the local index on check_in skips the marked ones.
const char* const kAttendance = R"SQL(
CREATE TABLE IF NOT EXISTS attendance (
    id          TEXT NOT NULL,
    owner_id    TEXT NOT NULL DEFAULT '',
    check_in    INTEGER NOT NULL,
    check_out   INTEGER,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, id)
);

CREATE INDEX IF NOT EXISTS idx_attendance_dirty ON attendance (sync_dirty);
)SQL";

// Needs migration 1 first: space_id defaults to the id of the space seeded there, and the seeded
// statuses rely on that default and on owner ''. A soft-deleted row in task_tags still holds its
// (owner, task, tag) key, so a plain second INSERT of the same pair fails until that row is
// revived or removed. NOCASE makes 'Casa' equal 'casa' in comparisons, but nothing makes names
// unique. The seeded rows carry updated_at 0, older than any row stamped with a real time.
const char* const kTagsAndStatuses = R"SQL(
CREATE TABLE IF NOT EXISTS tags (
    id          TEXT NOT NULL,
    owner_id    TEXT NOT NULL DEFAULT '',
    space_id    TEXT NOT NULL DEFAULT '00000000-0000-4000-8000-000000000001',
    name        TEXT NOT NULL COLLATE NOCASE,
    color       TEXT NOT NULL,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, space_id) REFERENCES spaces (owner_id, id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_tags_space ON tags (space_id);

CREATE TABLE IF NOT EXISTS task_tags (
    id          TEXT,
    owner_id    TEXT NOT NULL DEFAULT '',
    task_id     TEXT NOT NULL,
    tag_id      TEXT NOT NULL,
    created_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, task_id, tag_id),
    FOREIGN KEY (owner_id, task_id) REFERENCES tasks (owner_id, id) ON DELETE CASCADE,
    FOREIGN KEY (owner_id, tag_id) REFERENCES tags (owner_id, id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS statuses (
    id          TEXT NOT NULL,
    owner_id    TEXT NOT NULL DEFAULT '',
    space_id    TEXT NOT NULL DEFAULT '00000000-0000-4000-8000-000000000001',
    name        TEXT NOT NULL COLLATE NOCASE,
    color       TEXT NOT NULL,
    position    INTEGER NOT NULL DEFAULT 0,
    is_final    INTEGER NOT NULL DEFAULT 0,
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at  INTEGER,
    sync_dirty  INTEGER NOT NULL DEFAULT 1,
    server_seq  INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, space_id) REFERENCES spaces (owner_id, id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_statuses_space ON statuses (space_id);

INSERT OR IGNORE INTO statuses (id, name, color, position, is_final, created_at, updated_at)
VALUES ('00000000-0000-4000-8000-000000000010', 'Inicio', '#64748b', 0, 0,
        CAST(strftime('%s','now') AS INTEGER) * 1000, 0);
INSERT OR IGNORE INTO statuses (id, name, color, position, is_final, created_at, updated_at)
VALUES ('00000000-0000-4000-8000-000000000011', 'En proceso', '#d97706', 1, 0,
        CAST(strftime('%s','now') AS INTEGER) * 1000, 0);
INSERT OR IGNORE INTO statuses (id, name, color, position, is_final, created_at, updated_at)
VALUES ('00000000-0000-4000-8000-000000000012', 'Finalizada', '#16a34a', 1000, 1,
        CAST(strftime('%s','now') AS INTEGER) * 1000, 0);
)SQL";

// CHECK (id = 1) limits each table to a single row. Neither row is created here, and updated_at
// has no default, so whoever inserts the row first has to supply it. There is no deleted_at, since
// these rows are not soft-deleted.
const char* const kUserSettings = R"SQL(
CREATE TABLE IF NOT EXISTS user_profile (
    id            INTEGER PRIMARY KEY CHECK (id = 1),
    display_name  TEXT,
    notify_email  TEXT,
    avatar        TEXT,
    created_at    INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    updated_at    INTEGER NOT NULL,
    sync_dirty    INTEGER NOT NULL DEFAULT 1,
    server_seq    INTEGER
);

CREATE TABLE IF NOT EXISTS mail_config (
    id              INTEGER PRIMARY KEY CHECK (id = 1),
    host            TEXT,
    port            INTEGER,
    security        TEXT,
    username        TEXT,
    from_name       TEXT,
    from_email      TEXT,
    is_verified     INTEGER NOT NULL DEFAULT 0,
    last_tested_at  INTEGER,
    created_at      INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    updated_at      INTEGER NOT NULL,
    sync_dirty      INTEGER NOT NULL DEFAULT 1,
    server_seq      INTEGER
);
)SQL";

// The default of `server_url` is a fixed text rather than the build setting: the column is
// never read, and a build setting inside a migration would change its checksum per build.
const char* const kSyncState = R"SQL(
CREATE TABLE IF NOT EXISTS sync_state (
    id              INTEGER PRIMARY KEY CHECK (id = 1),
    user_id         TEXT,
    device_id       TEXT,
    user_email      TEXT,
    server_url      TEXT NOT NULL DEFAULT 'https://api.pluro.app',
    last_synced_at  INTEGER
);

INSERT OR IGNORE INTO sync_state (id) VALUES (1);

CREATE TABLE IF NOT EXISTS sync_cursors (
    owner_id    TEXT PRIMARY KEY,
    seq         INTEGER NOT NULL DEFAULT 0,
    synced_at   INTEGER
);

INSERT OR IGNORE INTO sync_cursors (owner_id, seq) VALUES ('', 0);

CREATE TABLE IF NOT EXISTS people (
    user_id       TEXT PRIMARY KEY,
    email         TEXT,
    display_name  TEXT,
    avatar        TEXT,
    seen_at       INTEGER NOT NULL
);
)SQL";

// days_mask holds one bit per day, numbered 0 to 6. The next migration turns each set bit of a
// live block into a slot row: mask 5 (binary 101) gives slots for days 0 and 2, and mask 0 gives
// none. It then drops the mask and both minute columns, so code written against the final schema
// must read times from schedule_slots. The closing UPDATE puts every cursor back at 0, the value a
// new store starts with.
const char* const kScheduleBlocks = R"SQL(
CREATE TABLE IF NOT EXISTS schedule_blocks (
    id            TEXT NOT NULL,
    owner_id      TEXT NOT NULL DEFAULT '',
    name          TEXT NOT NULL,
    color         TEXT,
    icon          TEXT,
    start_minute  INTEGER NOT NULL,
    end_minute    INTEGER NOT NULL,
    days_mask     INTEGER NOT NULL DEFAULT 0,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at    INTEGER,
    sync_dirty    INTEGER NOT NULL DEFAULT 1,
    server_seq    INTEGER,
    PRIMARY KEY (owner_id, id)
);

CREATE INDEX IF NOT EXISTS idx_schedule_blocks_dirty ON schedule_blocks (sync_dirty);

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// Converts the weekly schedule from one time range with a day mask per block to one slot
// row per day. Slot ids are version-4 UUIDs built from random bytes (variant digit `a`).
const char* const kScheduleSlots = R"SQL(
CREATE TABLE IF NOT EXISTS schedule_slots (
    id            TEXT NOT NULL,
    owner_id      TEXT NOT NULL DEFAULT '',
    block_id      TEXT NOT NULL,
    day           INTEGER NOT NULL,
    start_minute  INTEGER NOT NULL,
    end_minute    INTEGER NOT NULL,
    created_at    INTEGER NOT NULL,
    updated_at    INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at    INTEGER,
    sync_dirty    INTEGER NOT NULL DEFAULT 1,
    server_seq    INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, block_id) REFERENCES schedule_blocks (owner_id, id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_schedule_slots_dirty ON schedule_slots (sync_dirty);
CREATE INDEX IF NOT EXISTS idx_schedule_slots_bloque ON schedule_slots (owner_id, block_id);

WITH RECURSIVE week_days (d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM week_days WHERE d < 6)
INSERT INTO schedule_slots
    (id, owner_id, block_id, day, start_minute, end_minute, created_at, updated_at, sync_dirty)
SELECT lower(hex(randomblob(4))) || '-' ||
       lower(hex(randomblob(2))) || '-4' ||
       substr(lower(hex(randomblob(2))), 2) || '-a' ||
       substr(lower(hex(randomblob(2))), 2) || '-' ||
       lower(hex(randomblob(6))),
       b.owner_id, b.id, week_days.d, b.start_minute, b.end_minute, b.created_at, b.updated_at, 1
FROM schedule_blocks AS b
JOIN week_days ON (b.days_mask & (1 << week_days.d)) != 0
WHERE b.deleted_at IS NULL
ORDER BY b.owner_id, b.id, week_days.d;

ALTER TABLE schedule_blocks DROP COLUMN start_minute;
ALTER TABLE schedule_blocks DROP COLUMN end_minute;
ALTER TABLE schedule_blocks DROP COLUMN days_mask;

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// object_key and local_path may both be NULL, so a reader has to handle a row with neither.
// storage starts as 'local' unless the writer says otherwise. Removing the task row removes its
// attachment rows through the cascade, but that reaches only the rows and not a file that
// local_path may name.
const char* const kAttachments = R"SQL(
CREATE TABLE IF NOT EXISTS attachments (
    id             TEXT NOT NULL,
    owner_id       TEXT NOT NULL DEFAULT '',
    task_id        TEXT NOT NULL,
    created_by     TEXT,
    origin_device  TEXT,
    file_name      TEXT NOT NULL DEFAULT '',
    mime_type      TEXT NOT NULL DEFAULT '',
    storage        TEXT NOT NULL DEFAULT 'local',
    size_bytes     INTEGER NOT NULL DEFAULT 0,
    object_key     TEXT,
    local_path     TEXT,
    created_at     INTEGER NOT NULL,
    updated_at     INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at     INTEGER,
    sync_dirty     INTEGER NOT NULL DEFAULT 1,
    server_seq     INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, task_id) REFERENCES tasks (owner_id, id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_attachments_dirty ON attachments (sync_dirty);
CREATE INDEX IF NOT EXISTS idx_attachments_tarea ON attachments (owner_id, task_id);

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// ADD COLUMN has no IF NOT EXISTS in SQLite, so running this text twice fails on a duplicate
// column. What prevents that is runMigrations recording the version in the same transaction. NOT
// NULL needs the non-null default, because existing rows take their value from it.
const char* const kTaskPinned = R"SQL(
ALTER TABLE tasks ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// A profile that already exists reads as 'es' after this, the same as one inserted later without a
// language.
const char* const kProfileLanguage = R"SQL(
ALTER TABLE user_profile ADD COLUMN language TEXT NOT NULL DEFAULT 'es';

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// attachment_id carries no foreign key, so a comment may name an attachment that has no row here,
// and removing an attachment leaves the comment's id in place. Readers must cope with an id that
// finds nothing. The link to the task is enforced and cascades.
const char* const kTaskComments = R"SQL(
CREATE TABLE IF NOT EXISTS task_comments (
    id             TEXT NOT NULL,
    owner_id       TEXT NOT NULL DEFAULT '',
    task_id        TEXT NOT NULL,
    created_by     TEXT,
    body           TEXT NOT NULL DEFAULT '',
    attachment_id  TEXT,
    created_at     INTEGER NOT NULL,
    updated_at     INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER) * 1000),
    deleted_at     INTEGER,
    sync_dirty     INTEGER NOT NULL DEFAULT 1,
    server_seq     INTEGER,
    PRIMARY KEY (owner_id, id),
    FOREIGN KEY (owner_id, task_id) REFERENCES tasks (owner_id, id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_task_comments_dirty ON task_comments (sync_dirty);
CREATE INDEX IF NOT EXISTS idx_task_comments_tarea ON task_comments (owner_id, task_id);

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// Existing tasks get NULL, meaning no rule. The local_tasks_repeating index refers to this column,
// so ensureLocalIndexes can only run on a tasks table that has passed this migration.
const char* const kTaskRepeatRule = R"SQL(
ALTER TABLE tasks ADD COLUMN repeat_rule TEXT;

UPDATE sync_cursors SET seq = 0, synced_at = NULL;
)SQL";

// NULL stands for no zone recorded, and existing profiles start that way. Unlike the column
// additions before it, this one leaves the sync cursors where they are.
const char* const kProfileTimeZone = R"SQL(
ALTER TABLE user_profile ADD COLUMN time_zone TEXT;
)SQL";

// Bookkeeping of the runner: one row per applied version.
const char* const kBookkeeping = R"SQL(
CREATE TABLE IF NOT EXISTS schema_migrations (
    version      INTEGER PRIMARY KEY,
    description  TEXT NOT NULL,
    checksum     TEXT NOT NULL,
    applied_at   INTEGER NOT NULL
);
)SQL";

// Names a migration in error messages, for example "12 (task_repeat_rule)".
std::string label(int version, const std::string& description) {
  return std::to_string(version) + " (" + description + ")";
}

}  // namespace

// The ordered history of the schema. A change to the schema goes in as a new entry with the next
// number: editing a text that some store has already applied changes its checksum, and
// runMigrations then refuses that store. Later entries build on earlier ones, as version 7 reads
// and then drops columns that version 6 created.
const std::vector<Migration>& schemaMigrations() {
  // Built once on first use and kept until the program ends, so the returned reference, and
  // pointers to its elements, stay valid between calls.
  static const std::vector<Migration> list = {
      {1, "create_core_tables", kCoreTables},
      {2, "create_attendance_table", kAttendance},
      {3, "create_tags_and_statuses_tables", kTagsAndStatuses},
      {4, "create_user_settings_tables", kUserSettings},
      {5, "create_sync_state_table", kSyncState},
      {6, "create_schedule_blocks_table", kScheduleBlocks},
      {7, "schedule_slots", kScheduleSlots},
      {8, "attachments", kAttachments},
      {9, "task_pinned", kTaskPinned},
      {10, "user_profile_language", kProfileLanguage},
      {11, "task_comments", kTaskComments},
      {12, "task_repeat_rule", kTaskRepeatRule},
      {13, "user_profile_time_zone", kProfileTimeZone},
  };
  return list;
}

// SHA-256 over the exact bytes of the text, as 64 lowercase hex digits. Whitespace and SQL
// comments count too, so even reformatting a migration gives a different result. The value is
// stored in schema_migrations and compared as a string, so the output format must stay as it is.
std::string migrationChecksum(const std::string& sql) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. On anything else the digest buffer cannot be used, and
  // throwing keeps a meaningless checksum from being stored or compared.
  if (EVP_Digest(sql.data(), sql.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw MigrationError("No se pudo calcular la suma de control de una migración");
  }
  std::string hex;
  hex.reserve(static_cast<std::size_t>(length) * 2);
  // Two hex digits and the terminating zero that snprintf writes.
  char buffer[3];
  for (unsigned int i = 0; i < length; ++i) {
    // The zero padding keeps every byte two digits wide: byte 10 becomes "0a", not "a". Without it
    // different digests could give the same text.
    std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
    hex += buffer;
  }
  return hex;
}

// Checks everything already applied before changing any application table, so a store that does
// not match the list is refused before a pending migration runs. `now` is stored as applied_at for
// every migration of this call. Each migration commits on its own: if 9 fails after 8 succeeded, 8
// stays recorded and the next call starts at 9. With nothing pending, the call only reads, apart
// from making sure the bookkeeping table exists.
void runMigrations(Database& db, const std::vector<Migration>& list, std::int64_t now) {
  // Has to come first, since the query below reads this table and a new store does not have it
  // yet.
  db.exec(kBookkeeping);

  // The map sorts by version, so the pending migrations run in numeric order whatever the order of
  // `list`. If two entries share a version, the later one replaces the earlier. The pointers refer
  // into `list`, which outlives them because they are used only during this call.
  std::map<int, const Migration*> known;
  for (const auto& migration : list) known[migration.version] = &migration;

  std::map<int, std::string> applied;
  for (const auto& row : db.query("SELECT version, checksum FROM schema_migrations ORDER BY version")) {
    int version = static_cast<int>(asInt(row.get("version")).value_or(0));
    applied[version] = asText(row.get("checksum")).value_or("");
    // A recorded version that the list lacks means the store's schema was changed by a migration
    // this build cannot describe, so its tables may not be what the code expects. It stops here
    // instead of running on an unknown schema.
    auto it = known.find(version);
    if (it == known.end()) {
      throw MigrationError("La base de datos tiene aplicada la migración " + std::to_string(version) +
                           ", que esta versión de la aplicación no conoce");
    }
    // Recomputes the checksum from the text in the list, so any difference between what the store
    // ran and what the list now holds is caught, even when version and description agree. A NULL
    // stored checksum reads as an empty string and fails this test too.
    if (migrationChecksum(it->second->sql) != applied[version]) {
      throw MigrationError("La migración " + label(version, it->second->description) +
                           " aplicada en esta base de datos no coincide con la de esta versión");
    }
  }

  // Collects by absence, not by comparing with the highest applied version, so gaps are filled:
  // with 1, 2 and 4 applied and 1 to 4 known, version 3 still runs.
  std::vector<const Migration*> pending;
  for (const auto& [version, migration] : known) {
    if (!applied.count(version)) pending.push_back(migration);
  }
  for (const Migration* migration : pending) {
    try {
      // The migration's SQL and its bookkeeping row belong to one transaction. If they could be
      // committed apart, a store might hold the change without the record, and the next start
      // would run the same ALTER TABLE again and fail. For the same reason a migration text must
      // not contain its own BEGIN or COMMIT.
      Transaction transaction(db);
      db.exec(migration->sql);
      db.execute("INSERT INTO schema_migrations (version, description, checksum, applied_at) VALUES (?, ?, ?, ?)",
                 {static_cast<std::int64_t>(migration->version), migration->description,
                  migrationChecksum(migration->sql), now});
      transaction.commit();
    } catch (const DatabaseError& error) {
      throw MigrationError("Falló la migración " + label(migration->version, migration->description) + ": " +
                           error.what());
    }
  }
}

namespace {

// An activity that counts as pending, said of the row `row` (old or new in a trigger).
std::string pending(const char* row) {
  // Built from IS tests only, so the result is 0 or 1 and never NULL, and a NULL done counts as
  // open. The first fill, the increments, the decrements and the trigger conditions all take their
  // test from here. If one of them used another, a row could be added under one rule and
  // subtracted under another, and the counts would drift.
  const std::string r(row);
  return "(" + r + ".deleted_at IS NULL AND " + r + ".done IS NOT 1 AND " + r + ".parent_id IS NULL)";
}

// The key of the row's group in local_pending_counts.
std::string pendingKey(const char* row) {
  // The unqualified columns belong to the count table being updated, the prefixed ones to the
  // task. A task without priority is counted under '', because priority = NULL matches no row and
  // the key column is NOT NULL.
  const std::string r(row);
  return "owner_id = " + r + ".owner_id AND space_id = " + r + ".space_id AND priority = coalesce(" + r +
         ".priority, '')";
}

// Adds one to the row's group, creating the group on first use. The SELECT gives no row when the
// task is not pending, so the whole statement then does nothing. With no group yet, the first
// pending task inserts n = 1, and a second one in the same group hits the conflict and makes it 2.
std::string countUp(const char* row) {
  const std::string r(row);
  return "INSERT INTO local_pending_counts (owner_id, space_id, priority, n) SELECT " + r + ".owner_id, " + r +
         ".space_id, coalesce(" + r + ".priority, ''), 1 WHERE " + pending(row) +
         " ON CONFLICT (owner_id, space_id, priority) DO UPDATE SET n = n + 1;";
}

// The counterpart of countUp, and likewise without effect for a task that is not pending. A group
// that falls to 0 keeps its row, so readers can meet zeros until pruneLocalCounts removes them. A
// group without a row is left missing.
std::string countDown(const char* row) {
  return "UPDATE local_pending_counts SET n = n - 1 WHERE " + pending(row) + " AND " + pendingKey(row) + ";";
}

// local_open_counts: the open activities by owner, space, status, priority and block.
std::string openUp(const char* row) {
  // Works as countUp does, with status and block added to the key. The coalesce calls here must
  // match those in openDown and in the first fill, or a task would be added to one group and taken
  // from another.
  const std::string r(row);
  return "INSERT INTO local_open_counts (owner_id, space_id, status_id, priority, block_id, n) SELECT " + r +
         ".owner_id, " + r + ".space_id, coalesce(" + r + ".status_id, ''), coalesce(" + r +
         ".priority, ''), coalesce(" + r + ".block_id, ''), 1 WHERE " + pending(row) +
         " ON CONFLICT (owner_id, space_id, status_id, priority, block_id) DO UPDATE SET n = n + 1;";
}

// Repeats the five-part key of openUp, so the subtraction reaches exactly the group that the same
// row was added to.
std::string openDown(const char* row) {
  const std::string r(row);
  return "UPDATE local_open_counts SET n = n - 1 WHERE " + pending(row) + " AND owner_id = " + r +
         ".owner_id AND space_id = " + r + ".space_id AND status_id = coalesce(" + r +
         ".status_id, '') AND priority = coalesce(" + r + ".priority, '') AND block_id = coalesce(" + r +
         ".block_id, '');";
}

// local_open_tag_counts: the live tag links of open activities, by the activity's owner and
// space and the tag. From a link's side (the activity looked up) and from an activity's side
// (its live links looked up).
std::string linkUp(const char* link) {
  // A link has no space of its own, so the space comes from its task. When the task is missing,
  // done, deleted or a subtask, the join finds nothing and the link is not counted.
  const std::string l(link);
  return "INSERT INTO local_open_tag_counts (owner_id, space_id, tag_id, n) SELECT t.owner_id, t.space_id, " + l +
         ".tag_id, 1 FROM tasks AS t WHERE t.owner_id = " + l + ".owner_id AND t.id = " + l + ".task_id AND " + l +
         ".deleted_at IS NULL AND " + pending("t") +
         " ON CONFLICT (owner_id, space_id, tag_id) DO UPDATE SET n = n + 1;";
}

// Looks at the task as it stands now. If it is no longer pending, or is gone, the subquery gives
// NULL, space_id equals nothing, and no count changes. That is right because linksDown already
// took the links out when the task stopped being pending, and subtracting here again would count
// them twice.
std::string linkDown(const char* link) {
  const std::string l(link);
  return "UPDATE local_open_tag_counts SET n = n - 1 WHERE " + l + ".deleted_at IS NULL AND owner_id = " + l +
         ".owner_id AND tag_id = " + l +
         ".tag_id AND space_id = (SELECT t.space_id FROM tasks AS t WHERE t.owner_id = " + l +
         ".owner_id AND t.id = " + l + ".task_id AND " + pending("t") + ");";
}

// Adds all live links of one task at once, for when the task itself becomes pending or changes
// space. Reopening a task tagged 'casa' and 'urgente' adds one to each of those two tags in the
// task's space. The WHERE clause also keeps the parser from taking ON CONFLICT for a join
// condition after the FROM.
std::string linksUp(const char* row) {
  const std::string r(row);
  return "INSERT INTO local_open_tag_counts (owner_id, space_id, tag_id, n) SELECT " + r + ".owner_id, " + r +
         ".space_id, l.tag_id, 1 FROM task_tags AS l WHERE l.owner_id = " + r + ".owner_id AND l.task_id = " + r +
         ".id AND l.deleted_at IS NULL AND " + pending(row) +
         " ON CONFLICT (owner_id, space_id, tag_id) DO UPDATE SET n = n + 1;";
}

// IN subtracts one per tag, however many links match. That equals the number of links because the
// primary key of task_tags allows one link per task and tag.
std::string linksDown(const char* row) {
  const std::string r(row);
  return "UPDATE local_open_tag_counts SET n = n - 1 WHERE " + pending(row) + " AND owner_id = " + r +
         ".owner_id AND space_id = " + r + ".space_id AND tag_id IN (SELECT l.tag_id FROM task_tags AS l WHERE " +
         "l.owner_id = " + r + ".owner_id AND l.task_id = " + r + ".id AND l.deleted_at IS NULL);";
}

// The kept summaries (see ensureLocalSummaries). Besides the pending counts:
// local_open_counts holds, per owner, space, status, priority and block ('' for none), how
// many open top-level activities there are, and local_open_tag_counts the live tag links of
// those activities per owner, the activity's space and tag. The reports' snapshot of open
// work reads these few hundred rows instead of every activity and tag link.
//
// A kept summary: its table (first) and triggers, and how to make them all from the rows.
struct Summary {
  // ensureLocalSummaries treats the first name as a table and the rest as triggers. Each trigger
  // created in `build` has to be listed here: one left out would neither be noticed when missing
  // nor dropped before a rebuild, where its CREATE would then fail.
  std::vector<std::string> objects;
  std::vector<std::string> tables;  // the ones it reads; a store without them gets none
  std::vector<std::string> build;   // statements, run in order
};

// These tables are not part of any migration, so their text can change without touching a
// checksum. The key columns are NOT NULL, which is why '' replaces a missing value. WITHOUT ROWID
// stores the rows in the key itself, so finding a group takes a single lookup.
const char* const kPendingTable =
    "CREATE TABLE local_pending_counts (owner_id TEXT NOT NULL, space_id TEXT NOT NULL, priority TEXT NOT NULL, "
    "n INTEGER NOT NULL, PRIMARY KEY (owner_id, space_id, priority)) WITHOUT ROWID";
const char* const kOpenTable =
    "CREATE TABLE local_open_counts (owner_id TEXT NOT NULL, space_id TEXT NOT NULL, status_id TEXT NOT NULL, "
    "priority TEXT NOT NULL, block_id TEXT NOT NULL, n INTEGER NOT NULL, "
    "PRIMARY KEY (owner_id, space_id, status_id, priority, block_id)) WITHOUT ROWID";
const char* const kOpenTagTable =
    "CREATE TABLE local_open_tag_counts (owner_id TEXT NOT NULL, space_id TEXT NOT NULL, tag_id TEXT NOT NULL, "
    "n INTEGER NOT NULL, PRIMARY KEY (owner_id, space_id, tag_id)) WITHOUT ROWID";

// Within each build list the table comes first, then the fill from existing rows, then the
// triggers. Each fill groups by the same key and uses the same pending test as its triggers, so a
// rebuilt table equals what the triggers would have reached by themselves.
std::vector<Summary> summaries() {
  std::vector<Summary> list;
  // The index that answered the pending counts before this table did only slows every write now.
  list.push_back(
      {{"local_pending_counts", "local_pending_counts_insert", "local_pending_counts_update",
        "local_pending_counts_delete"},
       {"tasks"},
       {"DROP INDEX IF EXISTS local_tasks_pending", kPendingTable,
        "INSERT INTO local_pending_counts (owner_id, space_id, priority, n) "
        "SELECT owner_id, space_id, coalesce(priority, ''), count(*) FROM tasks AS t WHERE " +
            pending("t") + " GROUP BY 1, 2, 3",
        "CREATE TRIGGER local_pending_counts_insert AFTER INSERT ON tasks BEGIN " + countUp("new") + " END",
        "CREATE TRIGGER local_pending_counts_delete AFTER DELETE ON tasks BEGIN " + countDown("old") + " END",
        // Only when the row enters or leaves the pending ones, or moves between groups while
        // pending: most saves change neither and cost one check.
        "CREATE TRIGGER local_pending_counts_update AFTER UPDATE OF owner_id, space_id, priority, deleted_at, "
        "done, parent_id ON tasks WHEN " +
            pending("old") + " IS NOT " + pending("new") + " OR (" + pending("new") +
            " AND (old.owner_id IS NOT new.owner_id OR old.space_id IS NOT new.space_id OR "
            "old.priority IS NOT new.priority)) BEGIN " +
            countDown("old") + " " + countUp("new") + " END"}});
  // As above, but status and block are part of the key, so changes to them must fire the trigger
  // too. Moving an open task from status 'Inicio' to 'En proceso' takes one from the first group
  // and adds one to the second. An update that names none of the listed columns does not fire it
  // at all.
  list.push_back(
      {{"local_open_counts", "local_open_counts_insert", "local_open_counts_update", "local_open_counts_delete"},
       {"tasks"},
       {kOpenTable,
        "INSERT INTO local_open_counts (owner_id, space_id, status_id, priority, block_id, n) "
        "SELECT owner_id, space_id, coalesce(status_id, ''), coalesce(priority, ''), coalesce(block_id, ''), count(*) "
        "FROM tasks AS t WHERE " +
            pending("t") + " GROUP BY 1, 2, 3, 4, 5",
        "CREATE TRIGGER local_open_counts_insert AFTER INSERT ON tasks BEGIN " + openUp("new") + " END",
        "CREATE TRIGGER local_open_counts_delete AFTER DELETE ON tasks BEGIN " + openDown("old") + " END",
        "CREATE TRIGGER local_open_counts_update AFTER UPDATE OF owner_id, space_id, status_id, priority, block_id, "
        "deleted_at, done, parent_id ON tasks WHEN " +
            pending("old") + " IS NOT " + pending("new") + " OR (" + pending("new") +
            " AND (old.owner_id IS NOT new.owner_id OR old.space_id IS NOT new.space_id OR "
            "old.status_id IS NOT new.status_id OR old.priority IS NOT new.priority OR "
            "old.block_id IS NOT new.block_id)) BEGIN " +
            openDown("old") + " " + openUp("new") + " END"}});
  // These counts depend on two tables, so both carry triggers: the link ones handle a tag being
  // added, removed or restored, the task ones handle a task opening, closing or changing space. On
  // links, replacing one deletion time with another leaves both IS NULL tests equal and fires
  // nothing. The task trigger also watches id, because links find their task by it.
  list.push_back(
      {{"local_open_tag_counts", "local_open_tag_counts_link_insert", "local_open_tag_counts_link_update",
        "local_open_tag_counts_link_delete", "local_open_tag_counts_task_insert", "local_open_tag_counts_task_update",
        "local_open_tag_counts_task_delete"},
       {"tasks", "task_tags"},
       {kOpenTagTable,
        "INSERT INTO local_open_tag_counts (owner_id, space_id, tag_id, n) "
        "SELECT t.owner_id, t.space_id, l.tag_id, count(*) FROM task_tags AS l JOIN tasks AS t "
        "ON t.owner_id = l.owner_id AND t.id = l.task_id WHERE l.deleted_at IS NULL AND " +
            pending("t") + " GROUP BY 1, 2, 3",
        "CREATE TRIGGER local_open_tag_counts_link_insert AFTER INSERT ON task_tags BEGIN " + linkUp("new") + " END",
        "CREATE TRIGGER local_open_tag_counts_link_delete AFTER DELETE ON task_tags BEGIN " + linkDown("old") + " END",
        "CREATE TRIGGER local_open_tag_counts_link_update AFTER UPDATE OF owner_id, task_id, tag_id, deleted_at "
        "ON task_tags WHEN (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL) OR "
        "old.owner_id IS NOT new.owner_id OR old.task_id IS NOT new.task_id OR old.tag_id IS NOT new.tag_id BEGIN " +
            linkDown("old") + " " + linkUp("new") + " END",
        "CREATE TRIGGER local_open_tag_counts_task_insert AFTER INSERT ON tasks BEGIN " + linksUp("new") + " END",
        // Before the row goes: deleting an activity deletes its links first (the foreign key's
        // cascade runs before any AFTER trigger), and a link whose activity is gone no longer
        // says which space it counted under.
        "CREATE TRIGGER local_open_tag_counts_task_delete BEFORE DELETE ON tasks BEGIN " + linksDown("old") + " END",
        "CREATE TRIGGER local_open_tag_counts_task_update AFTER UPDATE OF owner_id, id, space_id, deleted_at, done, "
        "parent_id ON tasks WHEN " +
            pending("old") + " IS NOT " + pending("new") + " OR (" + pending("new") +
            " AND (old.owner_id IS NOT new.owner_id OR old.id IS NOT new.id OR old.space_id IS NOT new.space_id)) "
            "BEGIN " +
            linksDown("old") + " " + linksUp("new") + " END"}});
  return list;
}

}  // namespace

// Builds each missing or incomplete summary from the rows and leaves complete ones alone. Presence
// is judged by name only, so a store that has all the objects keeps its definitions even if the
// SQL text here changes under the same names. Run it after the migrations, since the summaries
// read columns of tasks and task_tags.
void ensureLocalSummaries(Database& db) {
  for (const Summary& summary : summaries()) {
    // Every object has to be there: with three of four found, the summary counts as absent and is
    // built again from scratch, since a missing trigger means some changes were not counted. The
    // names are joined into the SQL directly, which works because they are constants without
    // quotes.
    auto present = [&] {
      std::string names;
      for (const auto& name : summary.objects) names += (names.empty() ? "'" : ", '") + name + "'";
      auto row = db.queryOne("SELECT count(*) FROM sqlite_master WHERE name IN (" + names + ")");
      return row && asInt(row->values().front()).value_or(0) == static_cast<std::int64_t>(summary.objects.size());
    };
    // Checked before the transaction opens, so the usual start, with everything built, does no
    // writing.
    if (present()) continue;
    // A store of other migrations (the tests') has no activities to count.
    bool tables = true;
    // One missing source table is enough to skip the summary, as creating a trigger on a table
    // that does not exist would fail.
    for (const auto& table : summary.tables) {
      if (!db.queryOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table})) tables = false;
    }
    if (!tables) continue;
    Transaction transaction(db);
    // The first check ran outside the transaction, so its answer may be out of date by now.
    // Leaving here ends the transaction without a commit, and nothing has been changed in it.
    if (present()) continue;  // another connection built them meanwhile
    // Walks the triggers from last to first and stops before index 0, the table: with four objects
    // it visits 3, 2 and 1. They need dropping by name because they are attached to tasks and
    // task_tags, so dropping the count table would leave them behind.
    for (std::size_t i = summary.objects.size(); i-- > 1;) db.exec("DROP TRIGGER IF EXISTS " + summary.objects[i]);
    db.exec("DROP TABLE IF EXISTS " + summary.objects.front());
    // The fill and the triggers commit together. Otherwise a task saved after the fill and before
    // its trigger existed would be missing from the counts.
    for (const auto& statement : summary.build) db.exec(statement);
    transaction.commit();
  }
}

namespace {

// Must name the same tables as the first object of each summary. The functions below depend on all
// of them having owner_id, space_id and n.
const char* const kCountTables[] = {"local_pending_counts", "local_open_counts", "local_open_tag_counts"};

// The count tables can be absent, since ensureLocalSummaries skips a store without the tables they
// read. Asking first keeps the DELETE statements from failing there.
bool hasTable(Database& db, const char* name) {
  return db.queryOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(name)}).has_value();
}

}  // namespace

// Removes an owner's groups from every count table: all of them without keptSpaces, otherwise
// those of spaces not listed. An empty list keeps nothing, the same as no list. The tasks behind
// the counts are not touched, and ensureLocalSummaries will not refill the groups because the
// tables still exist. A later decrement for a dropped group finds no row and changes nothing.
void dropCountsOf(Database& db, const std::string& owner, const std::optional<std::vector<std::string>>& keptSpaces) {
  for (const char* table : kCountTables) {
    if (!hasTable(db, table)) continue;
    // The ids travel as one JSON array, such as ["a","b"], which json_each turns back into rows.
    // One bound parameter therefore serves a list of any length, and no id becomes part of the SQL
    // text.
    if (keptSpaces) {
      db.execute(std::string("DELETE FROM ") + table +
                     " WHERE owner_id = ?1 AND space_id NOT IN (SELECT value FROM json_each(?2))",
                 {owner, nlohmann::json(*keptSpaces).dump()});
    } else {
      db.execute(std::string("DELETE FROM ") + table + " WHERE owner_id = ?", {owner});
    }
  }
}

// Groups emptied by the decrement triggers stay behind as rows with n = 0. Dropping them loses
// nothing, since a missing group also means no open work and the next increment creates it again
// at 1.
void pruneLocalCounts(Database& db) {
  for (const char* table : kCountTables) {
    if (hasTable(db, table)) db.exec(std::string("DELETE FROM ") + table + " WHERE n <= 0");
  }
}

// Creates indexes outside the migrations, so one can be added here without a new version or
// checksum. IF NOT EXISTS compares names only: a changed definition under an old name does not
// reach stores that already have it. SQLite uses a partial index only when the query's own WHERE
// implies the index's, so queries must repeat conditions such as deleted_at IS NULL.
void ensureLocalIndexes(Database& db) {
  auto has = [&](const char* table) {
    return db.queryOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)})
        .has_value();
  };
  if (has("tasks")) {
    // The columns after due_at add nothing to the search by date, but let a query that needs only
    // these fields be answered without reading the task rows.
    db.exec(
        "CREATE INDEX IF NOT EXISTS local_tasks_due ON tasks (due_at, created_at, done, parent_id) "
        "WHERE deleted_at IS NULL");
    // The due-date index within one space: the agenda and the reports of one space read only
    // that space's stretch, and its counts are answered from the index alone.
    db.exec(
        "CREATE INDEX IF NOT EXISTS local_tasks_space_due ON tasks (space_id, owner_id, due_at, created_at, done, "
        "parent_id) WHERE deleted_at IS NULL");
    // Holds only live tasks with a repeat rule, so it stays small when few tasks repeat.
    db.exec(
        "CREATE INDEX IF NOT EXISTS local_tasks_repeating ON tasks (due_at) "
        "WHERE deleted_at IS NULL AND repeat_rule IS NOT NULL");
    // A range such as finished_at >= ? already implies that the column is not NULL, so such
    // queries can use this index without repeating the condition. Deleted tasks are included.
    db.exec("CREATE INDEX IF NOT EXISTS local_tasks_finished ON tasks (finished_at) WHERE finished_at IS NOT NULL");
    // Not partial, so it also serves queries that have to see deleted tasks.
    db.exec("CREATE INDEX IF NOT EXISTS local_tasks_updated ON tasks (updated_at)");
    // For the reports: the live top-level activities by creation time (with whether they are
    // done and their space, so the period's creations and the ages of open work come from the
    // index alone), and the open ones by last change (the untouched ones, oldest first).
    db.exec(
        "CREATE INDEX IF NOT EXISTS local_tasks_created ON tasks (created_at, done, space_id, owner_id) "
        "WHERE deleted_at IS NULL AND parent_id IS NULL");
    // The same test as pending() above, written out. A query has to use done IS NOT 1 to match it:
    // done = 0 is a different condition, and SQLite would not choose this index for it.
    db.exec(
        "CREATE INDEX IF NOT EXISTS local_tasks_open_updated ON tasks (updated_at) "
        "WHERE deleted_at IS NULL AND done IS NOT 1 AND parent_id IS NULL");
  }
  // Checked apart from tasks, so a store that has only one of the two tables still gets the
  // indexes for that one.
  if (has("attendance")) {
    db.exec("CREATE INDEX IF NOT EXISTS local_attendance_check_in ON attendance (check_in) WHERE deleted_at IS NULL");
  }
}

}  // namespace pluro::store
