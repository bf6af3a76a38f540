// SQLite back end of the service's storage. One writer connection serialises every write: a
// transaction holds it from BEGIN to COMMIT, so every push is atomic and each owner's stream
// positions are committed in the order they were taken, and a pull never skips a row that
// commits later with a lower position. Reads run beside it on a small pool of read-only
// connections (WAL: each reads the last committed state, never waiting for the writer), so the
// pulls of many clients go on while a push is being written.
//
// A read made while the thread holds the writer (inside a transaction, or inside a write that
// reads) goes to the writer's connection, the only one that sees the transaction's own rows.
// That is decided by the leases below from a per-thread mark, not by each caller.
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage.h"

namespace pluro::server {
namespace {

// A failed SQLite call as the exception the service answers by: a full disk and an I/O error
// have their own types (507 and 503), everything else is an internal error.
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  // The message is built first, because a later call on the same connection may replace what
  // sqlite3_errmsg returns. Without a connection only the general text for the code is available.
  const std::string text = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  // The low byte is the primary result code; the higher bits hold an extended one. For example
  // SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, which is SQLITE_IOERR, so detailed I/O errors
  // reach the right case.
  switch (rc & 0xff) {
    case SQLITE_FULL: throw StorageFull(text);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: throw StorageUnavailable(text);
    default: throw std::runtime_error(text);
  }
}

// Column lists shared by the readers below (macros, so that they join the literal SQL text).
#define kSelectRow \
  "SELECT owner_id, tbl, row_key, seq, space_id, task_id, created_by, origin_device, updated_at, data FROM sync_rows"
// invites() reads these columns by position, so their order here and the indexes there must change
// together.
#define kSelectInvite "SELECT id, owner_id, space_id, email, state, created_at FROM invites"
// The LEFT JOIN keeps users that have no pending deletion: their purge_at comes back as NULL,
// which readUser turns into an empty optional. An inner join would make those accounts look
// absent.
#define kSelectUser                                                                                       \
  "SELECT users.id, users.email, users.password_hash, users.created_at, pending_deletions.purge_at FROM " \
  "users LEFT JOIN pending_deletions ON pending_deletions.user_id = users.id"

// Prepared statements, kept for the life of the connection: a push runs a handful of statements per
// row, and preparing each of them again would cost more than running it.
class StatementCache {
 public:
  // Holds a reference to the owner's pointer, not a copy, because the cache is constructed while
  // that pointer is still null and has to see the value that open() sets later.
  explicit StatementCache(sqlite3*& db) : db_(db) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }
  // Has to run before the connection is closed. The emptied map makes a second call harmless,
  // which happens when Connection's destructor clears the cache and the cache's own destructor
  // follows.
  void clear() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
  }
  sqlite3* db() const { return db_; }
  // Returns the one prepared statement for this SQL text, preparing it on first use. Two live
  // Statement objects with the same text on one connection would share bindings and cursor, so the
  // first must be gone before the second is made.
  sqlite3_stmt* get(const char* sql) {
    // The map is keyed by the text, not by the pointer, so equal literals from different places
    // share an entry. The reference also stays valid if other entries are added later.
    auto& stmt = statements_[sql];
    if (!stmt) {
      // The flag tells SQLite that the statement will be kept for long. If preparation fails, the
      // entry stays null and the next call with the same text tries again.
      const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) fail(db_, rc, "SQL preparation failed");
    }
    return stmt;
  }

 private:
  sqlite3*& db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// One use of a cached statement: bound, stepped, then reset for the next use.
class Statement {
 public:
  // Takes the statement out of the cache without owning it. A Statement must be declared after the
  // lease it reads through, so that it is reset before the connection goes back to other threads.
  Statement(StatementCache& cache, const char* sql) : db_(cache.db()), stmt_(cache.get(sql)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    // The reset ends the statement's read, so an unfinished SELECT does not hold an old snapshot
    // open. It runs during exceptions too, which leaves the cached statement usable after a failed
    // step.
    sqlite3_reset(stmt_);
    // A reset keeps the bound values, so they are cleared separately. This frees the copied text
    // and lets a placeholder left unbound next time read as NULL instead of an old value.
    sqlite3_clear_bindings(stmt_);
  }

  // Values go to the placeholders in call order: the counter starts at 0 and SQLite numbers
  // parameters from 1, so the first bind fills parameter 1. Chained calls must therefore follow
  // the order of the question marks.
  Statement& bind(const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary string may be bound. An
    // empty string is stored as empty text, not as NULL.
    check(sqlite3_bind_text(stmt_, ++index_, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // Settles the overload for literals, which could otherwise convert to a string or to an optional
  // string equally well.
  Statement& bind(const char* value) { return bind(std::string(value)); }
  Statement& bind(std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, ++index_, value));
    return *this;
  }
  // An empty optional becomes SQL NULL. That suits values being stored; in a comparison with = a
  // NULL matches no row.
  Statement& bind(const std::optional<std::string>& value) {
    if (value) return bind(*value);
    check(sqlite3_bind_null(stmt_, ++index_));
    return *this;
  }
  Statement& bind(const std::optional<std::int64_t>& value) {
    if (value) return bind(*value);
    check(sqlite3_bind_null(stmt_, ++index_));
    return *this;
  }

  // Advances to the next row; false when there is none.
  bool step() {
    // Any code other than a row or the end becomes an exception, a lock still busy after the
    // timeout included, so callers can read false as "no more rows".
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, "SQL step failed");
  }
  // Steps to the end and ignores rows, so it also completes a statement with a RETURNING clause.
  void run() {
    while (step()) {
    }
  }

  // A NULL column reads as an empty string; where the difference matters, optText is the one to
  // use. The pointer is fetched before the length because the length then refers to the converted
  // text, and an explicit length keeps embedded zero bytes.
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, col)) : std::string();
  }
  std::optional<std::string> optText(int col) const {
    // The type is asked before the value is read, since a conversion made by reading could change
    // what SQLite reports.
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return text(col);
  }
  // A NULL column reads as 0, so nullable numbers go through optInteger.
  std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::optional<std::int64_t> optInteger(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return integer(col);
  }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) fail(db_, rc, "SQL binding failed");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  // Number of the last parameter bound; it lives as long as this one use, so the next Statement
  // starts again at the first placeholder.
  int index_ = 0;
};

// Runs at each start, which is why the statements all say IF NOT EXISTS. A table that already
// exists is left as it is, so a column added to the text here does not appear in an existing
// database. The unique index on owner_id and seq allows one row per stream position and serves the
// ordered pulls; users.last_seq is the counter behind those positions.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT, "
    "created_at BIGINT NOT NULL, last_seq BIGINT NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), "
    "name TEXT NOT NULL, created_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
    "users(id), device_id TEXT NOT NULL, family TEXT NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT "
    "NULL, used_at BIGINT, revoked_at BIGINT)",
    "CREATE INDEX IF NOT EXISTS refresh_tokens_family ON refresh_tokens (family)",
    "CREATE INDEX IF NOT EXISTS refresh_tokens_user ON refresh_tokens (user_id)",
    "CREATE TABLE IF NOT EXISTS sync_rows (owner_id TEXT NOT NULL REFERENCES users(id), tbl TEXT NOT NULL, "
    "row_key TEXT NOT NULL, seq BIGINT NOT NULL, space_id TEXT, task_id TEXT, created_by TEXT, origin_device TEXT, "
    "updated_at BIGINT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (owner_id, tbl, row_key))",
    "CREATE UNIQUE INDEX IF NOT EXISTS sync_rows_stream ON sync_rows (owner_id, seq)",
    "CREATE INDEX IF NOT EXISTS sync_rows_task ON sync_rows (owner_id, task_id)",
    "CREATE INDEX IF NOT EXISTS sync_rows_space ON sync_rows (owner_id, space_id)",
    "CREATE TABLE IF NOT EXISTS space_members (owner_id TEXT NOT NULL REFERENCES users(id), space_id TEXT NOT "
    "NULL, member_id TEXT NOT NULL REFERENCES users(id), created_at BIGINT NOT NULL, PRIMARY KEY (owner_id, "
    "space_id, member_id))",
    "CREATE INDEX IF NOT EXISTS space_members_member ON space_members (member_id)",
    "CREATE TABLE IF NOT EXISTS invites (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id), "
    "space_id TEXT NOT NULL, email TEXT NOT NULL, state TEXT NOT NULL, created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS invites_email ON invites (email, state)",
    "CREATE TABLE IF NOT EXISTS pending_deletions (user_id TEXT PRIMARY KEY REFERENCES users(id), purge_at BIGINT "
    "NOT NULL, requested_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS pending_deletions_purge ON pending_deletions (purge_at)",
    "CREATE TABLE IF NOT EXISTS restore_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES "
    "users(id), created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, used_at BIGINT)",
    "CREATE INDEX IF NOT EXISTS restore_tokens_user ON restore_tokens (user_id)",
    "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), "
    "device_id TEXT NOT NULL, created_at BIGINT NOT NULL, revoked_at BIGINT)",
    "CREATE INDEX IF NOT EXISTS sessions_user ON sessions (user_id)",
    "CREATE TABLE IF NOT EXISTS rate_windows (key TEXT PRIMARY KEY, window_start BIGINT NOT NULL, count BIGINT NOT "
    "NULL, strikes BIGINT NOT NULL, blocked_until BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS rate_windows_expiry ON rate_windows (expires_at)",
    "CREATE TABLE IF NOT EXISTS calendar_feeds (user_id TEXT PRIMARY KEY REFERENCES users(id), token_hash TEXT NOT "
    "NULL UNIQUE, created_at BIGINT NOT NULL)",
};

// One connection with its prepared statements.
struct Connection {
  // A connection cannot be copied or moved: its cache refers to its own db member, and idle_ holds
  // raw pointers to the readers.
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // Statements are finalized first because sqlite3_close refuses to close a connection that
    // still has prepared statements.
    cache.clear();
    sqlite3_close(db);
  }
  void open(const std::string& path, int flags) {
    // NOMUTEX turns off SQLite's own lock on the connection, so one thread at a time may use it.
    // The leases provide that: the writer is guarded by its mutex, and a reader leaves the idle
    // list while in use.
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle that carries the message. The text is copied
      // before the close, which destroys it, and the pointer is then nulled so that the destructor
      // does not close it again.
      const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      db = nullptr;
      throw std::runtime_error("Cannot open the database " + path + ": " + why);
    }
  }
  void exec(const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, std::string("SQL failed (") + sql + ")");
  }
  // Declared before the cache, which keeps a reference to it.
  sqlite3* db = nullptr;
  StatementCache cache{db};
};

// The storages whose writer connection this thread holds.
thread_local std::vector<const void*> heldWriters;

// Read-only connections beside the writer: one for each of the service's workers (one per
// processor, from 2 to 16), so that no read waits for a connection.
int readerCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u)); }

// Public methods take a lease first and then run statements on the connection the lease gives.
// Leases nest freely on the thread that holds the writer, so a write can call a read, and several
// calls can be joined into one atomic unit by transaction(). Outside a transaction each writing
// statement commits on its own.
class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(const std::string& path) {
    // The writer opens first because it may create the file, which the read-only connections
    // cannot do.
    writer_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    writer_.exec("PRAGMA journal_mode = WAL");
    // Waits up to 5000 ms for a lock held by another connection before the call fails as busy.
    writer_.exec("PRAGMA busy_timeout = 5000");
    // SQLite enforces foreign keys per connection. The readers do without the setting because they
    // cannot write.
    writer_.exec("PRAGMA foreign_keys = ON");
    // A push of thousands of rows touches many pages in one transaction; a 64 MB page cache keeps
    // them in memory instead of spilling and re-reading them.
    writer_.exec("PRAGMA cache_size = -65536");
    // One transaction for the whole schema, so a failure part way leaves none of the new tables
    // behind. It is committed before the readers open.
    transaction([&] {
      for (const char* sql : kSchema) writer_.exec(sql);
    });
    // A database only in memory is one connection's own: its reads stay on the writer.
    if (path.empty() || path == ":memory:" || path.rfind("file::memory:", 0) == 0) return;
    // With readers_ left empty by the return above, ReadLease falls back to the writer; otherwise
    // this loop fills the pool once, and its size stays fixed for the life of the storage.
    for (int i = 0; i < readerCount(); ++i) {
      auto reader = std::make_unique<Connection>();
      reader->open(path, SQLITE_OPEN_READONLY);
      reader->exec("PRAGMA busy_timeout = 5000");
      // A negative size is in KiB, so 16384 is 16 MB for each reader. With the largest pool of 16
      // readers the caches may grow to 256 MB, besides the writer's 64 MB.
      reader->exec("PRAGMA cache_size = -16384");
      // The raw pointer stays valid after the move below, because the connection itself stays
      // where it is on the heap.
      idle_.push_back(reader.get());
      readers_.push_back(std::move(reader));
    }
  }
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;
  ~SqliteStorage() override = default;

  // Runs the work between BEGIN and COMMIT on this thread while holding the writer. Any exception
  // from the work, the saving of positions or the commit rolls back and is passed on. The work
  // must stay on the calling thread: another thread lacks the lease mark and would wait for the
  // writer.
  void transaction(const std::function<void()>& work) override {
    WriteLease c(*this);
    // A nested call only counts: the outer one has depth 1, the inner raises it to 2 and puts it
    // back to 1. There is no savepoint, so if the outer work catches an inner exception, the
    // writes made before it stay in the transaction and are committed with the rest.
    if (depth_ > 0) {  // already inside one: the outer transaction decides
      ++depth_;
      try {
        work();
      } catch (...) {
        --depth_;
        throw;
      }
      --depth_;
      return;
    }
    // IMMEDIATE takes the database's write lock now rather than at the first write, so a conflict
    // shows before any work is done. If it fails, the exception leaves with depth_ still 0 and
    // nothing to roll back.
    c->exec("BEGIN IMMEDIATE");
    depth_ = 1;
    try {
      work();
      // The counters are written before the commit, so the rows and the positions they use become
      // visible together.
      saveSeqs(c);
      depth_ = 0;
      c->exec("COMMIT");
    } catch (...) {
      // The state is reset before the rollback so that the next transaction starts clean. If
      // last_seq was 40 and this one took 41 and 42, keeping them would make the next start at 43,
      // while the database is back at 40.
      depth_ = 0;
      seqs_.clear();
      // The result is ignored on purpose: after some errors, a full disk for one, SQLite may
      // already have rolled back, and a failure here must not replace the original exception. The
      // lease is still held, so no other thread gets in between.
      sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::optional<std::string> setting(const std::string& key) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT value FROM settings WHERE key = ?");
    s.bind(key);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }

  // Keeps the value stored first and returns it, so callers racing with different values all
  // receive the same one.
  std::string settingOrInsert(const std::string& key, const std::string& value) override {
    WriteLease c(*this);
    Statement(c.cache(), "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING")
        .bind(key)
        .bind(value)
        .run();
    // The write lease is still held, so this read goes to the writer and sees the insert above.
    return setting(key).value_or(value);
  }

  bool insertUser(const User& user) override {
    WriteLease c(*this);
    // The check and the insert run under one lease, so no other thread using this storage can add
    // the address in between. A taken email gives false, while a duplicate id still throws. The
    // comparison is exact, letter case included.
    if (userByEmail(user.email)) return false;
    Statement(c.cache(), "INSERT INTO users (id, email, password_hash, created_at) VALUES (?, ?, ?, ?)")
        .bind(user.id)
        .bind(user.email)
        .bind(user.passwordHash)
        .bind(user.createdAt)
        .run();
    return true;
  }

  // The result's purge time is set when the account is waiting for deletion; such an account is
  // still found here and by email.
  std::optional<User> userById(const std::string& id) override {
    return readUser(kSelectUser " WHERE users.id = ?", id);
  }
  std::optional<User> userByEmail(const std::string& email) override {
    return readUser(kSelectUser " WHERE users.email = ?", email);
  }

  void setPasswordHash(const std::string& userId, const std::string& hash) override {
    WriteLease c(*this);
    Statement(c.cache(), "UPDATE users SET password_hash = ? WHERE id = ?").bind(hash).bind(userId).run();
  }

  // A repeated request keeps the first dates: marked with purge_at 100 and again with 200, the
  // account is still due at 100. To set a new date, the mark has to be cleared first.
  void markPendingDeletion(const std::string& userId, std::int64_t purgeAt, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO pending_deletions (user_id, purge_at, requested_at) VALUES (?, ?, ?) ON CONFLICT "
              "(user_id) DO NOTHING")
        .bind(userId)
        .bind(purgeAt)
        .bind(now)
        .run();
  }

  void clearPendingDeletion(const std::string& userId) override {
    WriteLease c(*this);
    Statement(c.cache(), "DELETE FROM pending_deletions WHERE user_id = ?").bind(userId).run();
  }

  // An account is due from the very moment of purge_at, equality included, and the longest overdue
  // come first.
  std::vector<std::string> accountsDueForPurge(std::int64_t now) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT user_id FROM pending_deletions WHERE purge_at <= ? ORDER BY purge_at");
    s.bind(now);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  // Deletes the account and all that hangs on it, and returns owner, table and key of the rows it
  // created in other owners' streams. Those rows stay, without a creator, and their stream
  // positions are not changed here. The steps are separate statements, so they are atomic only
  // inside a transaction() opened by the caller.
  std::vector<std::tuple<std::string, std::string, std::string>> purgeAccount(const std::string& userId) override {
    WriteLease c(*this);
    std::vector<std::tuple<std::string, std::string, std::string>> orphaned;
    {
      // Collected before the update below, which clears the very column this query searches by.
      Statement s(c.cache(), "SELECT owner_id, tbl, row_key FROM sync_rows WHERE created_by = ? AND owner_id <> ?");
      s.bind(userId).bind(userId);
      while (s.step()) orphaned.emplace_back(s.text(0), s.text(1), s.text(2));
    }
    Statement(c.cache(), "UPDATE sync_rows SET created_by = NULL WHERE created_by = ? AND owner_id <> ?")
        .bind(userId)
        .bind(userId)
        .run();
    // Children before the account row, which the others reference.
    for (const char* sql :
         {"DELETE FROM restore_tokens WHERE user_id = ?", "DELETE FROM pending_deletions WHERE user_id = ?",
          "DELETE FROM calendar_feeds WHERE user_id = ?", "DELETE FROM refresh_tokens WHERE user_id = ?",
          "DELETE FROM sessions WHERE user_id = ?", "DELETE FROM invites WHERE owner_id = ?",
          "DELETE FROM sync_rows WHERE owner_id = ?", "DELETE FROM devices WHERE user_id = ?"}) {
      Statement(c.cache(), sql).bind(userId).run();
    }
    // Removes both sides: the members of this account's spaces, and this account's place in the
    // spaces of others.
    Statement(c.cache(), "DELETE FROM space_members WHERE owner_id = ? OR member_id = ?")
        .bind(userId)
        .bind(userId)
        .run();
    Statement(c.cache(), "DELETE FROM users WHERE id = ?").bind(userId).run();
    return orphaned;
  }

  // A second token with the same hash violates the primary key and throws.
  void insertRestoreToken(const RestoreToken& t) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO restore_tokens (token_hash, user_id, created_at, expires_at, used_at) VALUES (?, ?, ?, ?, "
              "?)")
        .bind(t.hash)
        .bind(t.userId)
        .bind(t.createdAt)
        .bind(t.expiresAt)
        .bind(t.usedAt)
        .run();
  }

  // Used and expired tokens are returned as well; the caller tells them apart by the fields.
  std::optional<RestoreToken> restoreTokenByHash(const std::string& hash) override {
    ReadLease c(*this);
    Statement s(c.cache(),
                "SELECT token_hash, user_id, created_at, expires_at, used_at FROM restore_tokens WHERE token_hash = ?");
    s.bind(hash);
    if (!s.step()) return std::nullopt;
    return RestoreToken{s.text(0), s.text(1), s.integer(2), s.integer(3), s.optInteger(4)};
  }

  // The test and the mark are one UPDATE, so of two callers with the same token only one gets
  // true. The expiry is exclusive: a token with expires_at 100 is refused when now is 100.
  bool consumeRestoreToken(const std::string& hash, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "UPDATE restore_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL AND expires_at > ?")
        .bind(now)
        .bind(hash)
        .bind(now)
        .run();
    // The count belongs to the connection's latest write, so it must be read before the lease ends
    // and another thread writes.
    return sqlite3_changes(c.db()) == 1;
  }

  void deleteRestoreTokens(const std::string& userId) override {
    WriteLease c(*this);
    Statement(c.cache(), "DELETE FROM restore_tokens WHERE user_id = ?").bind(userId).run();
  }

  void insertDevice(const std::string& id, const std::string& userId, const std::string& name,
                    std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(), "INSERT INTO devices (id, user_id, name, created_at) VALUES (?, ?, ?, ?)")
        .bind(id)
        .bind(userId)
        .bind(name)
        .bind(now)
        .run();
  }

  bool deviceBelongsTo(const std::string& deviceId, const std::string& userId) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT 1 FROM devices WHERE id = ? AND user_id = ?");
    s.bind(deviceId).bind(userId);
    return s.step();
  }

  // If the session exists already, its row is left alone, so repeating the insert does not bring a
  // revoked session back to life.
  void insertSession(const std::string& id, const std::string& userId, const std::string& deviceId,
                     std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO sessions (id, user_id, device_id, created_at) VALUES (?, ?, ?, ?) ON CONFLICT (id) DO "
              "NOTHING")
        .bind(id)
        .bind(userId)
        .bind(deviceId)
        .bind(now)
        .run();
  }

  // A revoked session and an unknown id both give false.
  bool sessionActive(const std::string& id) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT 1 FROM sessions WHERE id = ? AND revoked_at IS NULL");
    s.bind(id);
    return s.step();
  }

  void insertRefreshToken(const RefreshToken& t) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO refresh_tokens (token_hash, user_id, device_id, family, created_at, expires_at, used_at, "
              "revoked_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(t.hash)
        .bind(t.userId)
        .bind(t.deviceId)
        .bind(t.family)
        .bind(t.createdAt)
        .bind(t.expiresAt)
        .bind(t.usedAt)
        .bind(t.revokedAt)
        .run();
  }

  // The row is returned whatever its state, so a token that was already used or revoked can be
  // told from an unknown one.
  std::optional<RefreshToken> refreshTokenByHash(const std::string& hash) override {
    ReadLease c(*this);
    Statement s(c.cache(),
                "SELECT token_hash, user_id, device_id, family, created_at, expires_at, used_at, revoked_at FROM "
                "refresh_tokens WHERE token_hash = ?");
    s.bind(hash);
    if (!s.step()) return std::nullopt;
    return RefreshToken{s.text(0),    s.text(1),    s.text(2),       s.text(3),
                        s.integer(4), s.integer(5), s.optInteger(6), s.optInteger(7)};
  }

  // Marks the token as used in one statement, so it succeeds once. Unlike consumeRestoreToken, the
  // condition does not look at the expiry; false means unknown, used or revoked.
  bool consumeRefreshToken(const std::string& hash, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL AND revoked_at IS NULL")
        .bind(now)
        .bind(hash)
        .run();
    return sqlite3_changes(c.db()) == 1;
  }

  // The family value also serves as the session id, so the tokens and their session are revoked by
  // the same key. Both updates skip rows already revoked, which preserves the time of the first
  // revocation.
  void revokeFamily(const std::string& family, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(), "UPDATE refresh_tokens SET revoked_at = ? WHERE family = ? AND revoked_at IS NULL")
        .bind(now)
        .bind(family)
        .run();
    Statement(c.cache(), "UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL")
        .bind(now)
        .bind(family)
        .run();
  }

  void revokeUserTokens(const std::string& userId, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(), "UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL")
        .bind(now)
        .bind(userId)
        .run();
    Statement(c.cache(), "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL")
        .bind(now)
        .bind(userId)
        .run();
  }

  // The same two updates as revokeUserTokens, but rows of the given device are left untouched, so
  // that device stays signed in.
  void revokeUserTokensExceptDevice(const std::string& userId, const std::string& deviceId, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND device_id <> ? AND revoked_at IS NULL")
        .bind(now)
        .bind(userId)
        .bind(deviceId)
        .run();
    Statement(c.cache(),
              "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND device_id <> ? AND revoked_at IS NULL")
        .bind(now)
        .bind(userId)
        .bind(deviceId)
        .run();
  }

  // A window past its expiry is still returned until pruneRateWindows removes it.
  std::optional<RateWindow> rateWindow(const std::string& key) override {
    ReadLease c(*this);
    Statement s(c.cache(),
                "SELECT key, window_start, count, strikes, blocked_until, expires_at FROM rate_windows WHERE key = ?");
    s.bind(key);
    if (!s.step()) return std::nullopt;
    return RateWindow{s.text(0), s.integer(1), s.integer(2), s.integer(3), s.integer(4), s.integer(5)};
  }

  // Replaces the whole window, all counters included. A caller that reads a window, adds to it and
  // saves it needs both calls in one transaction, or two threads could overwrite each other's
  // count.
  void saveRateWindow(const RateWindow& w) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO rate_windows (key, window_start, count, strikes, blocked_until, expires_at) VALUES (?, ?, "
              "?, ?, ?, ?) ON CONFLICT (key) DO UPDATE SET window_start = excluded.window_start, count = "
              "excluded.count, strikes = excluded.strikes, blocked_until = excluded.blocked_until, expires_at = "
              "excluded.expires_at")
        .bind(w.key)
        .bind(w.windowStart)
        .bind(w.count)
        .bind(w.strikes)
        .bind(w.blockedUntil)
        .bind(w.expiresAt)
        .run();
  }

  void deleteRateWindow(const std::string& key) override {
    WriteLease c(*this);
    Statement(c.cache(), "DELETE FROM rate_windows WHERE key = ?").bind(key).run();
  }

  // A window whose expires_at equals now is removed too.
  void pruneRateWindows(std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(), "DELETE FROM rate_windows WHERE expires_at <= ?").bind(now).run();
  }

  // Takes the owner's next stream position. Both paths give the old counter plus one and throw if
  // the owner does not exist.
  std::int64_t nextSeq(const std::string& ownerId) override {
    WriteLease c(*this);
    if (depth_ == 0) {
      // Outside a transaction the increment is one statement that commits by itself: with last_seq
      // 41 it stores and returns 42.
      Statement s(c.cache(), "UPDATE users SET last_seq = last_seq + 1 WHERE id = ? RETURNING last_seq");
      s.bind(ownerId);
      if (!s.step()) throw std::runtime_error("unknown stream owner");
      // Read before run() steps on, because the column is gone once the statement moves past its
      // row.
      const std::int64_t seq = s.integer(0);
      s.run();  // RETURNING finishes its update only when stepped to the end
      return seq;
    }
    // Inside a transaction the positions are counted here and written once at its commit: a
    // push of thousands of rows takes thousands of them, and nothing else reads the counter
    // while this connection holds the writer.
    auto found = seqs_.find(ownerId);
    // The first position an owner takes in this transaction loads the committed counter. With
    // last_seq 40 the calls return 41 and 42, and saveSeqs then writes 42 in a single update.
    // Several owners may be counted side by side.
    if (found == seqs_.end()) {
      Statement s(c.cache(), "SELECT last_seq FROM users WHERE id = ?");
      s.bind(ownerId);
      if (!s.step()) throw std::runtime_error("unknown stream owner");
      found = seqs_.emplace(ownerId, s.integer(0)).first;
    }
    return ++found->second;
  }

  std::optional<StoredRow> row(const std::string& ownerId, const std::string& table,
                               const std::string& rowKey) override {
    ReadLease c(*this);
    Statement s(c.cache(), kSelectRow " WHERE owner_id = ? AND tbl = ? AND row_key = ?");
    s.bind(ownerId).bind(table).bind(rowKey);
    if (!s.step()) return std::nullopt;
    return readRow(s);
  }

  // Inserts the row or overwrites everything but its key. The conflict clause covers the primary
  // key alone, so a seq that another row of this owner already has violates the unique stream
  // index and throws; callers should pass a position fresh from nextSeq.
  void upsertRow(const StoredRow& r) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO sync_rows (owner_id, tbl, row_key, seq, space_id, task_id, created_by, origin_device, "
              "updated_at, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (owner_id, tbl, row_key) DO "
              "UPDATE SET seq = excluded.seq, space_id = excluded.space_id, task_id = excluded.task_id, created_by "
              "= excluded.created_by, origin_device = excluded.origin_device, updated_at = excluded.updated_at, "
              "data = excluded.data")
        .bind(r.ownerId)
        .bind(r.table)
        .bind(r.rowKey)
        .bind(r.seq)
        .bind(r.spaceId)
        .bind(r.taskId)
        .bind(r.createdBy)
        .bind(r.originDevice)
        .bind(r.updatedAt)
        .bind(r.data)
        .run();
  }

  // Moves an unchanged row to another stream position. Given a new, higher one, it is delivered
  // again to clients whose pull had already gone past it.
  void setRowSeq(const std::string& ownerId, const std::string& table, const std::string& rowKey,
                 std::int64_t seq) override {
    WriteLease c(*this);
    Statement(c.cache(), "UPDATE sync_rows SET seq = ? WHERE owner_id = ? AND tbl = ? AND row_key = ?")
        .bind(seq)
        .bind(ownerId)
        .bind(table)
        .bind(rowKey)
        .run();
  }

  // The seq column is selected for keys(), which sorts by it and drops it from the result.
  std::vector<std::pair<std::string, std::string>> rowsOfTask(const std::string& ownerId,
                                                              const std::string& taskId) override {
    return keys("SELECT tbl, row_key, seq FROM sync_rows WHERE owner_id = ? AND task_id = ?", ownerId, taskId);
  }
  bool hasSubtasks(const std::string& ownerId, const std::string& taskId) override {
    // Asked only when an activity that exists becomes a subtask, which is rare: a scan of the
    // owner's activities is cheaper than an index every push would keep up to date.
    ReadLease c(*this);
    // A missing JSON field and a JSON null both extract as SQL NULL, so a subtask without
    // deleted_at counts as live. LIMIT 1 ends the scan at the first match.
    Statement s(
        c.cache(),
        "SELECT 1 FROM sync_rows WHERE owner_id = ? AND tbl = 'tasks' AND json_extract(data, '$.parent_id') = ? "
        "AND json_extract(data, '$.deleted_at') IS NULL LIMIT 1");
    s.bind(ownerId).bind(taskId);
    return s.step();
  }
  std::vector<std::pair<std::string, std::string>> rowsOfSpace(const std::string& ownerId,
                                                               const std::string& spaceId) override {
    return keys("SELECT tbl, row_key, seq FROM sync_rows WHERE owner_id = ? AND space_id = ?", ownerId, spaceId);
  }

  // An empty space id stores NULL, which takes the row out of its space. The stream position stays
  // as it was, so clients already past it see the move only if the row also gets a new seq.
  void setRowSpace(const std::string& ownerId, const std::string& table, const std::string& rowKey,
                   const std::optional<std::string>& spaceId) override {
    WriteLease c(*this);
    Statement(c.cache(), "UPDATE sync_rows SET space_id = ? WHERE owner_id = ? AND tbl = ? AND row_key = ?")
        .bind(spaceId)
        .bind(ownerId)
        .bind(table)
        .bind(rowKey)
        .run();
  }

  // One page of an owner's stream, in order, after the given position. With rows at 11, 13 and 14,
  // since 10 and limit 2 give 11 and 13, and since 13 then gives 14. Gaps are normal, because a
  // rewritten row leaves its old position empty. With a viewer the page holds only rows in spaces
  // shared with that member.
  std::vector<StoredRow> rowsSince(const std::string& ownerId, std::int64_t since, int limit,
                                   const std::optional<std::string>& viewerId) override {
    ReadLease c(*this);
    std::vector<StoredRow> rows;
    if (viewerId) {
      // The limit applies after the membership filter, so hidden rows do not shorten a page. Rows
      // without a space have a NULL space_id, which IN does not match, so a member does not
      // receive them.
      Statement s(c.cache(), kSelectRow
                  " WHERE owner_id = ? AND seq > ? AND space_id IN (SELECT space_id FROM space_members WHERE "
                  "owner_id = ? AND member_id = ?) ORDER BY seq LIMIT ?");
      s.bind(ownerId).bind(since).bind(ownerId).bind(*viewerId).bind(static_cast<std::int64_t>(limit));
      while (s.step()) rows.push_back(readRow(s));
    } else {
      Statement s(c.cache(), kSelectRow " WHERE owner_id = ? AND seq > ? ORDER BY seq LIMIT ?");
      s.bind(ownerId).bind(since).bind(static_cast<std::int64_t>(limit));
      while (s.step()) rows.push_back(readRow(s));
    }
    return rows;
  }

  bool isMember(const std::string& ownerId, const std::string& spaceId, const std::string& memberId) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT 1 FROM space_members WHERE owner_id = ? AND space_id = ? AND member_id = ?");
    s.bind(ownerId).bind(spaceId).bind(memberId);
    return s.step();
  }

  // Adding an existing member changes nothing, so the original created_at and with it the place in
  // membersOf are kept.
  void insertMember(const Membership& m, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO space_members (owner_id, space_id, member_id, created_at) VALUES (?, ?, ?, ?) ON "
              "CONFLICT (owner_id, space_id, member_id) DO NOTHING")
        .bind(m.ownerId)
        .bind(m.spaceId)
        .bind(m.memberId)
        .bind(now)
        .run();
  }

  // True if the membership existed, false if there was nothing to delete.
  bool deleteMember(const Membership& m) override {
    WriteLease c(*this);
    Statement(c.cache(), "DELETE FROM space_members WHERE owner_id = ? AND space_id = ? AND member_id = ?")
        .bind(m.ownerId)
        .bind(m.spaceId)
        .bind(m.memberId)
        .run();
    return sqlite3_changes(c.db()) > 0;
  }

  std::vector<Membership> sharedWith(const std::string& memberId) override {
    ReadLease c(*this);
    // The owner and space ids break ties between memberships created at the same time, which keeps
    // the order stable.
    Statement s(c.cache(),
                "SELECT owner_id, space_id, member_id FROM space_members WHERE member_id = ? ORDER BY created_at, "
                "owner_id, space_id");
    s.bind(memberId);
    std::vector<Membership> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2)});
    return out;
  }

  // A space is listed while it has at least one member row; DISTINCT folds several members into
  // one entry.
  std::vector<std::string> spacesSharedBy(const std::string& ownerId) override {
    return texts("SELECT DISTINCT space_id FROM space_members WHERE owner_id = ? ORDER BY space_id", {ownerId});
  }

  std::vector<std::string> membersOf(const std::string& ownerId, const std::string& spaceId) override {
    return texts("SELECT member_id FROM space_members WHERE owner_id = ? AND space_id = ? ORDER BY created_at",
                 {ownerId, spaceId});
  }

  void insertInvite(const Invite& i) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO invites (id, owner_id, space_id, email, state, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(i.id)
        .bind(i.ownerId)
        .bind(i.spaceId)
        .bind(i.email)
        .bind(i.state)
        .bind(i.createdAt)
        .run();
  }

  std::optional<Invite> inviteById(const std::string& id) override {
    // The id is the primary key, so the list holds one invite at most.
    auto found = invites(kSelectInvite " WHERE id = ?", {id});
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  // An unknown id changes nothing. Once the state is anything but 'pending', both lists of pending
  // invites leave the invite out.
  void setInviteState(const std::string& id, const std::string& state) override {
    WriteLease c(*this);
    Statement(c.cache(), "UPDATE invites SET state = ? WHERE id = ?").bind(state).bind(id).run();
  }

  std::vector<Invite> pendingInvitesFor(const std::string& email) override {
    return invites(kSelectInvite " WHERE email = ? AND state = 'pending' ORDER BY created_at", {email});
  }
  std::vector<Invite> pendingInvitesOf(const std::string& ownerId, const std::string& spaceId) override {
    return invites(kSelectInvite " WHERE owner_id = ? AND space_id = ? AND state = 'pending' ORDER BY created_at",
                   {ownerId, spaceId});
  }

  // A user has one feed: setting it again replaces the hash, so the previous token no longer finds
  // its owner. A hash that already belongs to another user violates the unique constraint and
  // throws.
  void setCalendarFeed(const std::string& userId, const std::string& tokenHash, std::int64_t now) override {
    WriteLease c(*this);
    Statement(c.cache(),
              "INSERT INTO calendar_feeds (user_id, token_hash, created_at) VALUES (?, ?, ?) ON CONFLICT (user_id) DO "
              "UPDATE SET token_hash = excluded.token_hash, created_at = excluded.created_at")
        .bind(userId)
        .bind(tokenHash)
        .bind(now)
        .run();
  }

  std::optional<std::int64_t> calendarFeedCreatedAt(const std::string& userId) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT created_at FROM calendar_feeds WHERE user_id = ?");
    s.bind(userId);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
  }

  std::optional<std::string> calendarFeedOwner(const std::string& tokenHash) override {
    ReadLease c(*this);
    Statement s(c.cache(), "SELECT user_id FROM calendar_feeds WHERE token_hash = ?");
    s.bind(tokenHash);
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }

  void deleteCalendarFeed(const std::string& userId) override {
    WriteLease c(*this);
    Statement(c.cache(), "DELETE FROM calendar_feeds WHERE user_id = ?").bind(userId).run();
  }

 private:
  // Exclusive use of the writer connection for one call or transaction; nothing when this thread
  // already holds it (a write that reads, or any call inside a transaction).
  class WriteLease {
   public:
    // The mutex is not recursive, so a thread that already holds it must not lock again; the lease
    // then keeps an empty lock_ and releases nothing. The mark is added after locking, so it
    // exists only while the mutex is held.
    explicit WriteLease(SqliteStorage& storage) : storage_(storage) {
      if (storage.holdsWriter()) return;
      lock_ = std::unique_lock(storage.writerMutex_);
      heldWriters.push_back(&storage);
    }
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;
    ~WriteLease() {
      // An owned lock identifies the outermost lease on this thread. The mark goes first, and the
      // mutex is released afterwards, when lock_ is destroyed as a member.
      if (lock_.owns_lock()) heldWriters.erase(std::find(heldWriters.begin(), heldWriters.end(), &storage_));
    }
    Connection* operator->() const { return &storage_.writer_; }
    StatementCache& cache() const { return storage_.writer_.cache; }
    sqlite3* db() const { return storage_.writer_.db; }

   private:
    SqliteStorage& storage_;
    std::unique_lock<std::mutex> lock_;
  };

  // A connection to read with: the writer's when this thread holds it (its transaction sees its
  // own rows), otherwise an idle reader, waited for when all are busy.
  class ReadLease {
   public:
    explicit ReadLease(SqliteStorage& storage) : storage_(storage) {
      // When the thread holds the writer, the inner WriteLease does nothing. When there are no
      // readers at all, it locks the writer for the duration of this read.
      if (storage.holdsWriter() || storage.readers_.empty()) {
        write_.emplace(storage);
        connection_ = &storage.writer_;
        return;
      }
      std::unique_lock lock(storage.readersMutex_);
      // The predicate is checked under the lock, which covers spurious wakeups and a connection
      // returned before the wait began. A thread holding one reader should not ask for a second,
      // since it could end up waiting for itself.
      storage.readerFree_.wait(lock, [&] { return !storage.idle_.empty(); });
      // Takes the reader returned last, whose page cache and prepared statements are the most
      // likely to be warm.
      connection_ = storage.idle_.back();
      storage.idle_.pop_back();
      reader_ = true;
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease() {
      // When the writer was used there is nothing to return here; write_ lets go of it by itself.
      if (!reader_) return;
      {
        // The inner block releases the mutex before the notification, so the woken thread does not
        // find it still locked.
        std::lock_guard lock(storage_.readersMutex_);
        storage_.idle_.push_back(connection_);
      }
      storage_.readerFree_.notify_one();
    }
    StatementCache& cache() const { return connection_->cache; }
    sqlite3* db() const { return connection_->db; }

   private:
    SqliteStorage& storage_;
    // Filled only when reading goes through the writer; it keeps the writer locked until this
    // lease ends.
    std::optional<WriteLease> write_;
    Connection* connection_ = nullptr;
    bool reader_ = false;
  };

  // Needs no lock, because the list belongs to the calling thread. It compares addresses, so
  // holding one storage's writer says nothing about another's.
  bool holdsWriter() const { return std::find(heldWriters.begin(), heldWriters.end(), this) != heldWriters.end(); }

  // Writes the stream positions taken in the transaction back to their owners.
  void saveSeqs(WriteLease& c) {
    // Runs inside the transaction, just before the commit. One update per owner is enough, because
    // the map holds the last position taken and the earlier ones are below it.
    for (const auto& [owner, seq] : seqs_) {
      Statement(c.cache(), "UPDATE users SET last_seq = ? WHERE id = ?").bind(seq).bind(owner).run();
    }
    seqs_.clear();
  }

  static StoredRow readRow(const Statement& s) {
    // The indexes follow the column order of kSelectRow and the field order of StoredRow; all
    // three must change together.
    return StoredRow{s.text(0),    s.text(1),    s.text(2),    s.integer(3), s.optText(4),
                     s.optText(5), s.optText(6), s.optText(7), s.integer(8), s.text(9)};
  }

  // The SQL must start from kSelectUser and have a single placeholder, since five columns are read
  // by position and one value is bound.
  std::optional<User> readUser(const char* sql, const std::string& value) {
    ReadLease c(*this);
    Statement s(c.cache(), sql);
    s.bind(value);
    if (!s.step()) return std::nullopt;
    return User{s.text(0), s.text(1), s.optText(2), s.integer(3), s.optInteger(4)};
  }

  // Row keys in stream order. The order is made here, not in SQL: with ORDER BY seq the planner
  // walks the owner's whole stream instead of using the narrower index.
  std::vector<std::pair<std::string, std::string>> keys(const char* sql, const std::string& a, const std::string& b) {
    ReadLease c(*this);
    Statement s(c.cache(), sql);
    s.bind(a).bind(b);
    // The position comes first in the pair, so the sort below orders by it: rows read as 7, 3, 5
    // come out as 3, 5, 7. The unique index on owner and position rules out ties within one owner.
    std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> found;
    while (s.step()) found.push_back({s.integer(2), {s.text(0), s.text(1)}});
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(found.size());
    for (auto& entry : found) out.push_back(std::move(entry.second));
    return out;
  }

  std::vector<std::string> texts(const char* sql, const std::vector<std::string>& values) {
    ReadLease c(*this);
    Statement s(c.cache(), sql);
    // The list must match the placeholders in number and order. One value too many makes the bind
    // throw; one too few leaves a NULL, which matches nothing in a comparison.
    for (const auto& v : values) s.bind(v);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  // Shared by the invite lookups; the SQL must begin with kSelectInvite, whose column order the
  // reading loop relies on.
  std::vector<Invite> invites(const char* sql, const std::vector<std::string>& values) {
    ReadLease c(*this);
    Statement s(c.cache(), sql);
    for (const auto& v : values) s.bind(v);
    std::vector<Invite> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5)});
    return out;
  }

  Connection writer_;
  // Guards the writer connection together with depth_ and seqs_, so those two may be touched only
  // under a WriteLease.
  std::mutex writerMutex_;
  // Held with the writer: how deep the current transaction is nested, and the stream positions
  // it took so far by owner (the last one taken).
  int depth_ = 0;
  // Empty between transactions: it is cleared when the positions are saved and when a transaction
  // fails.
  std::unordered_map<std::string, std::int64_t> seqs_;

  // Owns the readers and does not change after the constructor, which is why ReadLease may test it
  // for emptiness without a lock.
  std::vector<std::unique_ptr<Connection>> readers_;
  std::mutex readersMutex_;
  std::condition_variable readerFree_;
  // Readers not in use at the moment, guarded by readersMutex_. A leased reader is missing from
  // this list but still owned by readers_.
  std::vector<Connection*> idle_;
};

}  // namespace

// Opens the database and brings its schema up before returning; if either fails, the exception
// reaches the caller and no storage is created.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path) { return std::make_unique<SqliteStorage>(path); }

}  // namespace pluro::server
