/*
 * Rewrites the local store when an account leaves: forget the session, mark the rows for upload,
 * wipe to the seed state, or drop other owners' rows. Each public function opens its own
 * transaction and commits last. Those that need a session reset share one helper, which runs
 * inside the caller's transaction.
 */
#include "session/local_data.h"

#include "store/migrations.h"
#include "sync/tables.h"

namespace pluro::session {

namespace {

// Opens no transaction, so the caller must hold one.
void resetInside(store::Database& db) {
  db.execute("UPDATE sync_state SET user_id = NULL, device_id = NULL, user_email = NULL, last_synced_at = NULL");
  db.execute("DELETE FROM sync_cursors WHERE owner_id <> ''");
  // Insert-or-ignore and then update leaves the own cursor at 0 whether or not its row existed.
  db.execute("INSERT OR IGNORE INTO sync_cursors (owner_id, seq) VALUES ('', 0)");
  db.execute("UPDATE sync_cursors SET seq = 0, synced_at = NULL WHERE owner_id = ''");
}

}  // namespace

void sessionReset(store::Database& db) {
  store::Transaction transaction(db);
  resetInside(db);
  transaction.commit();
}

void releaseForReupload(store::Database& db) {
  store::Transaction transaction(db);
  resetInside(db);
  for (const auto& table : sync::syncTables()) {
    db.execute("UPDATE " + table.name + " SET sync_dirty = 1, server_seq = NULL");
  }
  transaction.commit();
}

void localWipe(store::Database& db, std::int64_t now) {
  store::Transaction transaction(db);
  const auto& tables = sync::syncTables();
  // Walks the tables backwards, children first: with three it visits 2, 1, 0. Testing before the
  // decrement keeps the unsigned index from wrapping, even on an empty list.
  for (std::size_t i = tables.size(); i-- > 0;) db.execute("DELETE FROM " + tables[i].name);
  db.execute("DELETE FROM people");
  db.execute(
      "INSERT INTO spaces (id, owner_id, name, position, created_at, updated_at) "
      "VALUES ('00000000-0000-4000-8000-000000000001', '', 'Personal', 0, ?, 0)",
      {now});
  struct Seed {
    const char* id;
    const char* name;
    const char* color;
    std::int64_t position;
    std::int64_t final;
  };
  for (const Seed& seed : {Seed{"00000000-0000-4000-8000-000000000010", "Inicio", "#64748b", 0, 0},
                           Seed{"00000000-0000-4000-8000-000000000011", "En proceso", "#d97706", 1, 0},
                           Seed{"00000000-0000-4000-8000-000000000012", "Finalizada", "#16a34a", 1000, 1}}) {
    db.execute(
        "INSERT INTO statuses (id, name, color, position, is_final, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, "
        "0)",
        {std::string(seed.id), std::string(seed.name), std::string(seed.color), seed.position, seed.final, now});
  }
  // Runs after the deletes, so it sees the rows that remain.
  store::pruneLocalCounts(db);
  resetInside(db);
  transaction.commit();
}

void sharedDataDrop(store::Database& db) {
  store::Transaction transaction(db);
  const auto& tables = sync::syncTables();
  for (std::size_t i = tables.size(); i-- > 0;) {  // children first
    const auto& table = tables[i];
    // Singletons are skipped, so their rows survive whatever the account.
    if (table.singleton) continue;
    db.execute("DELETE FROM " + table.name + " WHERE owner_id <> ''");
  }
  db.execute("DELETE FROM sync_cursors WHERE owner_id <> ''");
  db.execute("DELETE FROM people");
  store::pruneLocalCounts(db);
  transaction.commit();
}

}  // namespace pluro::session
