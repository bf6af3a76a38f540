/*
 * Keeps a table of stored file objects, one row per object key, in SQLite, or hands the work to a
 * Postgres ledger when the database string is a Postgres address. A row goes in with its size and
 * expiry, can be marked complete later, and leaves when its key is removed. The public calls take
 * the mutex, prepare a Statement on the one shared connection, bind its values and step it. Errors
 * reported while preparing or stepping come out as exceptions, and a full disk or an I/O error has
 * a type of its own.
 */
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "files/ledger.h"
#include "pg_storage.h"

namespace pluro::server::files {

std::unique_ptr<FileLedger> openPostgresFileLedger(const std::string& conninfo);

namespace {

// One connection of its own, serialised by a mutex: file calls are few (one per upload or
// download), so one connection is plenty and never holds up the sync's writer for long.
class SqliteFileLedger final : public FileLedger {
 public:
  explicit SqliteFileLedger(const std::string& path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so every use of db_ after
    // construction has to happen under mutex_.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // A failed open usually still leaves a handle, which holds the message and must be closed;
      // it is null only when SQLite could not allocate it. The text is copied first because it
      // belongs to the handle.
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open the file ledger: " + why);
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    exec("PRAGMA busy_timeout = 5000");
    // IF NOT EXISTS leaves an existing table as it is, so a column added here would not reach a
    // database that already has the table.
    exec(
        "CREATE TABLE IF NOT EXISTS file_objects ("
        " object_key TEXT PRIMARY KEY, account_id TEXT NOT NULL, owner_id TEXT NOT NULL,"
        " attachment_id TEXT NOT NULL, size_bytes INTEGER NOT NULL, complete INTEGER NOT NULL DEFAULT 0,"
        " created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL)");
    // Serves the lookups by owner and attachment, and also objectsInStream, which uses only the
    // leading owner_id column.
    exec("CREATE INDEX IF NOT EXISTS file_objects_attachment ON file_objects (owner_id, attachment_id)");
    exec("CREATE INDEX IF NOT EXISTS file_objects_account ON file_objects (account_id)");
    // Matches abandoned(): complete is compared for equality, then expires_at gives both the range
    // and the order, so no separate sort is needed.
    exec("CREATE INDEX IF NOT EXISTS file_objects_pending ON file_objects (complete, expires_at)");
  }
  ~SqliteFileLedger() override { sqlite3_close(db_); }
  SqliteFileLedger(const SqliteFileLedger&) = delete;
  SqliteFileLedger& operator=(const SqliteFileLedger&) = delete;

  // A key already in the table breaks the primary key, so the insert throws and the old row stays
  // unchanged.
  void insert(const StoredObject& o) override {
    std::lock_guard lock(mutex_);
    // Declared after the lock, so it is destroyed first and the statement is finalised while the
    // mutex is still held. The other methods rely on the same order.
    Statement s(*this,
                "INSERT INTO file_objects (object_key, account_id, owner_id, attachment_id, size_bytes, complete,"
                " created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    s.text(1, o.key).text(2, o.accountId).text(3, o.ownerId).text(4, o.attachmentId).integer(5, o.sizeBytes);
    s.integer(6, o.complete ? 1 : 0).integer(7, o.createdAt).integer(8, o.expiresAt);
    s.run();
  }

  // Returns pending objects as well as complete ones, newest first; object_key settles the order
  // of rows created at the same time.
  std::vector<StoredObject> objectsOf(const std::string& ownerId, const std::string& attachmentId) override {
    std::lock_guard lock(mutex_);
    Statement s(*this, std::string(kSelect) +
                           " WHERE owner_id = ? AND attachment_id = ? ORDER BY created_at DESC, object_key DESC");
    s.text(1, ownerId).text(2, attachmentId);
    return s.objects();
  }

  // Prepares the query once and runs it again for each id. An id with no complete object is simply
  // absent from the map, and an empty list gives an empty map.
  std::map<std::string, StoredObject> completeOf(const std::string& ownerId,
                                                 const std::vector<std::string>& ids) override {
    std::lock_guard lock(mutex_);
    std::map<std::string, StoredObject> found;
    Statement s(*this, std::string(kSelect) + " WHERE owner_id = ? AND attachment_id = ? AND complete = 1");
    for (const auto& id : ids) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // must come before the values of the next id.
      s.reset();
      s.text(1, ownerId).text(2, id);
      for (auto& object : s.objects()) found[id] = std::move(object);
    }
    return found;
  }

  // An unknown key changes no row and still finishes normally, so it is not an error; remove()
  // behaves the same way.
  void markComplete(const std::string& key) override {
    std::lock_guard lock(mutex_);
    Statement s(*this, "UPDATE file_objects SET complete = 1 WHERE object_key = ?");
    s.text(1, key).run();
  }

  void remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    Statement s(*this, "DELETE FROM file_objects WHERE object_key = ?");
    s.text(1, key).run();
  }

  // Counts complete objects whatever their expiry, and pending ones only while they have not
  // expired. With now = 1000, a complete object of 300 bytes, a pending one of 200 expiring at
  // 1500 and a pending one of 50 expiring at 1000 add up to 500. The owner and attachment pair in
  // `except` is left out of the sum.
  std::int64_t bytesHeldBy(const std::string& accountId, std::int64_t now,
                           const std::optional<std::pair<std::string, std::string>>& except) override {
    std::lock_guard lock(mutex_);
    // SUM over no rows is NULL; COALESCE turns that into 0.
    Statement s(*this,
                "SELECT COALESCE(SUM(size_bytes), 0) FROM file_objects WHERE account_id = ?"
                " AND (complete = 1 OR expires_at > ?) AND NOT (owner_id = ? AND attachment_id = ?)");
    s.text(1, accountId).integer(2, now).text(3, except ? except->first : "").text(4, except ? except->second : "");
    return s.single();
  }

  std::int64_t bytesStoredBy(const std::string& accountId) override {
    std::lock_guard lock(mutex_);
    Statement s(*this, "SELECT COALESCE(SUM(size_bytes), 0) FROM file_objects WHERE account_id = ? AND complete = 1");
    s.text(1, accountId);
    return s.single();
  }

  std::vector<StoredObject> objectsInStream(const std::string& ownerId) override {
    std::lock_guard lock(mutex_);
    Statement s(*this, std::string(kSelect) + " WHERE owner_id = ?");
    s.text(1, ownerId);
    return s.objects();
  }

  // Lists pending objects whose expiry lies strictly before `before`, the longest expired first.
  // SQLite reads a negative LIMIT as no limit at all.
  std::vector<StoredObject> abandoned(std::int64_t before, int limit) override {
    std::lock_guard lock(mutex_);
    Statement s(*this, std::string(kSelect) + " WHERE complete = 0 AND expires_at < ? ORDER BY expires_at LIMIT ?");
    s.integer(1, before).integer(2, limit);
    return s.objects();
  }

 private:
  // Statement::objects() reads these columns by position, so the order here and the indexes there
  // must change together.
  static constexpr const char* kSelect =
      "SELECT object_key, account_id, owner_id, attachment_id, size_bytes, complete, created_at, expires_at"
      " FROM file_objects";

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error("file ledger: " + why);
    }
  }

  // Owns one prepared statement: bind the values, then call run(), single() or objects(). If
  // preparing fails the destructor does not run, but SQLite leaves stmt_ null then, so nothing
  // needs freeing.
  class Statement {
   public:
    Statement(SqliteFileLedger& ledger, const std::string& sql) : db_(ledger.db_) {
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& text(int at, const std::string& value) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed, as
      // bytesHeldBy does. Parameters count from 1, result columns from 0.
      sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      return *this;
    }
    Statement& integer(int at, std::int64_t value) {
      sqlite3_bind_int64(stmt_, at, value);
      return *this;
    }
    void reset() {
      sqlite3_reset(stmt_);
      // A reset alone keeps the old values bound.
      sqlite3_clear_bindings(stmt_);
    }
    void run() {
      if (sqlite3_step(stmt_) != SQLITE_DONE) fail();
    }
    std::int64_t single() {
      // Meant for aggregate queries without GROUP BY, which yield exactly one row even when
      // nothing matches.
      if (sqlite3_step(stmt_) != SQLITE_ROW) fail();
      return sqlite3_column_int64(stmt_, 0);
    }
    std::vector<StoredObject> objects() {
      std::vector<StoredObject> out;
      for (;;) {
        const int step = sqlite3_step(stmt_);
        if (step == SQLITE_DONE) break;
        // An error halfway throws, so a caller never takes a partial list for the whole one.
        if (step != SQLITE_ROW) fail();
        StoredObject o;
        o.key = column(0);
        o.accountId = column(1);
        o.ownerId = column(2);
        o.attachmentId = column(3);
        o.sizeBytes = sqlite3_column_int64(stmt_, 4);
        o.complete = sqlite3_column_int64(stmt_, 5) != 0;
        o.createdAt = sqlite3_column_int64(stmt_, 6);
        o.expiresAt = sqlite3_column_int64(stmt_, 7);
        out.push_back(std::move(o));
      }
      return out;
    }

   private:
    std::string column(int at) {
      // The text is fetched before its length, because fetching it may convert the value and
      // change the byte count. NULL becomes an empty string.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, at));
      return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, at))) : std::string();
    }
    [[noreturn]] void fail() {
      const int code = sqlite3_extended_errcode(db_);
      const std::string why = sqlite3_errmsg(db_);
      if (code == SQLITE_FULL) throw StorageFull("file ledger: " + why);
      // Extended codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778, or 0x30A,
      // and masking leaves 10, which is SQLITE_IOERR.
      if ((code & 0xff) == SQLITE_IOERR) throw StorageUnavailable("file ledger: " + why);
      throw std::runtime_error("file ledger: " + why);
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
  };

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<FileLedger> openFileLedger(const std::string& database) {
  if (isPostgresAddress(database)) return openPostgresFileLedger(database);
  return std::make_unique<SqliteFileLedger>(database);
}

}  // namespace pluro::server::files
