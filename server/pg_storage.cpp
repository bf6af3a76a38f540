// PostgreSQL back end of the service's storage, through libpq.
//
// Connections: a pool of at most N (openPostgresStorage's `maxConnections`), opened on demand and
// kept; a broken one is dropped and the next call opens a new one, so the service outlives a
// restart of the database. A call outside a transaction borrows a connection for that call; a
// transaction keeps one for the thread that runs it, and every call that thread makes inside it
// goes through that connection.
//
// Transactions are SERIALIZABLE: each behaves as if it ran alone, as on SQLite, where every
// transaction is serialised by one lock. PostgreSQL instead aborts one of two that conflict
// (SQLSTATE 40001, or 40P01 for a deadlock); the loser is rolled back and run again from the
// start, a bounded number of times, and a call that still loses answers StorageUnavailable.
//
// Stream positions: an owner's counter is their row in `users` (`last_seq`), taken by
// `UPDATE … RETURNING` inside the push's transaction. The update locks the row until the
// transaction ends, and a second transaction that takes the same counter waits, then is aborted
// and run again after the first committed. So positions are handed out in commit order, with no
// gap (a rolled-back transaction rolls its increments back) and no duplicate, and a pull, which
// reads one snapshot, always sees a prefix of each owner's stream: it never skips a row that
// commits later with a lower position.
//
// `data` is stored as text, the exact JSON the service wrote, which the pull answers as it is;
// the one query that looks inside it casts it to jsonb.
#include "pg_storage.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pluro::server {

bool isPostgresAddress(std::string_view db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

namespace {

// A transaction that lost a conflict with another; the whole transaction is run again.
struct Conflict : StorageUnavailable {
  using StorageUnavailable::StorageUnavailable;
};

constexpr int kMaxAttempts = 30;
// How long a call waits for a free connection before it answers StorageUnavailable.
constexpr auto kPoolWait = std::chrono::seconds(30);
// The advisory lock that makes one process at a time bring the schema up to date.
constexpr const char* kSchemaLock = "7242104153270791";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A failed libpq call as the exception the service answers by: a full disk (507) and a database
// that cannot be reached (503) have their own types, a lost conflict is run again, everything
// else is an internal error.
[[noreturn]] void fail(PGconn* conn, const PGresult* result, const std::string& what) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  const std::string text =
      what + ": " +
      trimmed(result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result) : PQerrorMessage(conn));
  if (code == "40001" || code == "40P01") throw Conflict(text);
  if (code == "53100") throw StorageFull(text);
  // Connection failures (class 08), the server shutting down or starting up (57P01-57P03), too
  // many connections (53300), an I/O error (58030), or a connection that broke on the way.
  if (code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03" || code == "53300" ||
      code == "58030" || PQstatus(conn) != CONNECTION_OK) {
    throw StorageUnavailable(text);
  }
  throw std::runtime_error(text);
}

class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  const PGresult* get() const { return result_.get(); }
  int rows() const { return PQntuples(result_.get()); }
  bool null(int row, int col) const { return PQgetisnull(result_.get(), row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(result_.get(), row, col),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, col)));
  }
  std::optional<std::string> optText(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return text(row, col);
  }
  std::int64_t integer(int row, int col) const {
    return std::strtoll(PQgetvalue(result_.get(), row, col), nullptr, 10);
  }
  std::optional<std::int64_t> optInteger(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return integer(row, col);
  }
  // Rows an INSERT, UPDATE or DELETE changed.
  std::int64_t affected() const {
    const char* count = PQcmdTuples(result_.get());
    return *count ? std::strtoll(count, nullptr, 10) : 0;
  }

 private:
  struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
  };
  std::unique_ptr<PGresult, Clear> result_;
};

// The values of a statement's $1, $2…, as text; nullopt is SQL NULL.
class Params {
 public:
  Params& add(const std::string& value) {
    // libpq passes text parameters as C strings, and PostgreSQL's text cannot hold NUL.
    if (value.find('\0') != std::string::npos) throw std::invalid_argument("a text holds a NUL character");
    values_.emplace_back(value);
    return *this;
  }
  Params& add(const char* value) { return add(std::string(value)); }
  Params& add(std::int64_t value) {
    values_.emplace_back(std::to_string(value));
    return *this;
  }
  Params& add(int value) { return add(static_cast<std::int64_t>(value)); }
  Params& add(const std::optional<std::string>& value) {
    if (value) return add(*value);
    values_.emplace_back(std::nullopt);
    return *this;
  }
  Params& add(const std::optional<std::int64_t>& value) {
    if (value) return add(*value);
    values_.emplace_back(std::nullopt);
    return *this;
  }
  const std::vector<std::optional<std::string>>& values() const { return values_; }

 private:
  std::vector<std::optional<std::string>> values_;
};

template <typename... A>
Params params(const A&... values) {
  Params out;
  (out.add(values), ...);
  return out;
}

// One connection and the statements prepared on it. A service runs a few dozen statements over
// and over: each is parsed and planned once per connection.
class Connection {
 public:
  explicit Connection(const std::string& conninfo) {
    const char* keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* values[] = {conninfo.c_str(), "pluro-server", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
      PQfinish(conn_);
      throw StorageUnavailable("Cannot connect to the PostgreSQL database: " + why);
    }
    // Notices (a table that already exists, say) are not the operator's concern.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(conn_, "UTF8") != 0) {
      const std::string why = trimmed(PQerrorMessage(conn_));
      PQfinish(conn_);
      throw StorageUnavailable("Cannot use UTF-8 with the PostgreSQL database: " + why);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(conn_); }

  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  // Runs a statement without parameters (BEGIN, schema statements).
  Result exec(const char* sql) {
    Result result(PQexec(conn_, sql));
    check(result, std::string("SQL failed (") + sql + ")");
    return result;
  }

  Result run(const char* sql, const Params& values = {}) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      const std::string name = "s" + std::to_string(prepared_.size());
      Result prepared(PQprepare(conn_, name.c_str(), sql, 0, nullptr));
      check(prepared, "SQL preparation failed");
      it = prepared_.emplace(sql, name).first;
    }
    std::vector<const char*> pointers;
    pointers.reserve(values.values().size());
    for (const auto& value : values.values()) pointers.push_back(value ? value->c_str() : nullptr);
    Result result(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(pointers.size()), pointers.data(), nullptr,
                                 nullptr, 0));
    check(result, "SQL step failed");
    return result;
  }

  // Ends a transaction that failed; whatever it answers, the connection is usable afterwards or
  // broken (and then dropped by the pool).
  void rollbackQuietly() { PQclear(PQexec(conn_, "ROLLBACK")); }

 private:
  void check(const Result& result, const std::string& what) {
    const auto status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    fail(conn_, result.get(), what);
  }

  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;
};

// The schema, one list of statements per version; a database records the version it reached
// in its one row of `schema_version`. A later version is a new list appended here.
const std::vector<std::vector<const char*>>& migrations() {
  static const std::vector<std::vector<const char*>> steps = {
      {
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
          "CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT, created_at BIGINT "
          "NOT NULL, last_seq BIGINT NOT NULL DEFAULT 0)",
          "CREATE TABLE devices (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL, "
          "created_at BIGINT NOT NULL)",
          "CREATE TABLE refresh_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), "
          "device_id TEXT NOT NULL, family TEXT NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, "
          "used_at BIGINT, revoked_at BIGINT)",
          "CREATE INDEX refresh_tokens_family ON refresh_tokens (family)",
          "CREATE INDEX refresh_tokens_user ON refresh_tokens (user_id)",
          "CREATE TABLE sync_rows (owner_id TEXT NOT NULL REFERENCES users(id), tbl TEXT NOT NULL, row_key TEXT NOT "
          "NULL, seq BIGINT NOT NULL, space_id TEXT, task_id TEXT, created_by TEXT, origin_device TEXT, updated_at "
          "BIGINT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (owner_id, tbl, row_key))",
          "CREATE UNIQUE INDEX sync_rows_stream ON sync_rows (owner_id, seq)",
          "CREATE INDEX sync_rows_task ON sync_rows (owner_id, task_id)",
          "CREATE INDEX sync_rows_space ON sync_rows (owner_id, space_id)",
          "CREATE INDEX sync_rows_author ON sync_rows (created_by)",
          "CREATE TABLE space_members (owner_id TEXT NOT NULL REFERENCES users(id), space_id TEXT NOT NULL, member_id "
          "TEXT NOT NULL REFERENCES users(id), created_at BIGINT NOT NULL, PRIMARY KEY (owner_id, space_id, "
          "member_id))",
          "CREATE INDEX space_members_member ON space_members (member_id)",
          "CREATE TABLE invites (id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id), space_id TEXT NOT "
          "NULL, email TEXT NOT NULL, state TEXT NOT NULL, created_at BIGINT NOT NULL)",
          "CREATE INDEX invites_email ON invites (email, state)",
          "CREATE INDEX invites_owner ON invites (owner_id, space_id)",
          "CREATE TABLE pending_deletions (user_id TEXT PRIMARY KEY REFERENCES users(id), purge_at BIGINT NOT NULL, "
          "requested_at BIGINT NOT NULL)",
          "CREATE INDEX pending_deletions_purge ON pending_deletions (purge_at)",
          "CREATE TABLE restore_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), "
          "created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, used_at BIGINT)",
          "CREATE INDEX restore_tokens_user ON restore_tokens (user_id)",
          "CREATE TABLE sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), device_id TEXT NOT "
          "NULL, created_at BIGINT NOT NULL, revoked_at BIGINT)",
          "CREATE INDEX sessions_user ON sessions (user_id)",
          "CREATE TABLE rate_windows (key TEXT PRIMARY KEY, window_start BIGINT NOT NULL, count BIGINT NOT NULL, "
          "strikes BIGINT NOT NULL, blocked_until BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
          "CREATE INDEX rate_windows_expiry ON rate_windows (expires_at)",
      },
      {
          "CREATE TABLE calendar_feeds (user_id TEXT PRIMARY KEY REFERENCES users(id), token_hash TEXT NOT NULL "
          "UNIQUE, "
          "created_at BIGINT NOT NULL)",
      }};
  return steps;
}

#define kSelectRow \
  "SELECT owner_id, tbl, row_key, seq, space_id, task_id, created_by, origin_device, updated_at, data FROM sync_rows"
#define kSelectInvite "SELECT id, owner_id, space_id, email, state, created_at FROM invites"
#define kSelectUser                                                                                       \
  "SELECT users.id, users.email, users.password_hash, users.created_at, pending_deletions.purge_at FROM " \
  "users LEFT JOIN pending_deletions ON pending_deletions.user_id = users.id"

class PgStorage final : public Storage {
 public:
  PgStorage(std::string conninfo, int maxConnections)
      : conninfo_(std::move(conninfo)), maxConnections_(std::max(1, maxConnections)) {
    migrate();
  }

  void transaction(const std::function<void()>& work) override {
    runTransaction("BEGIN ISOLATION LEVEL SERIALIZABLE", {}, work);
  }

  // Read committed, with every owner's row locked before anything is read: a second push to the
  // same stream waits at its lock and then reads what the first committed, so each statement
  // sees the stream as the last push left it, and positions are taken in commit order. Pushes to
  // other streams take other locks and run beside it. Serializable isolation would give the same
  // results, but its predicate locks on the shared rows table are coarse enough that concurrent
  // pushes of different accounts fail one another.
  void streamTransaction(const std::vector<std::string>& owners, const std::function<void()>& work) override {
    std::vector<std::string> order = owners;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    runTransaction("BEGIN ISOLATION LEVEL READ COMMITTED", order, work);
  }

  std::optional<std::string> setting(const std::string& key) override {
    const Result r = run("SELECT value FROM settings WHERE key = $1", key);
    if (!r.rows()) return std::nullopt;
    return r.text(0, 0);
  }

  std::string settingOrInsert(const std::string& key, const std::string& value) override {
    // Two processes starting together both insert; the second insert does nothing, and both
    // read the one value that is stored.
    run("INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO NOTHING", key, value);
    return setting(key).value_or(value);
  }

  bool insertUser(const User& user) override {
    return run("INSERT INTO users (id, email, password_hash, created_at) VALUES ($1, $2, $3, $4) ON CONFLICT "
               "(email) DO NOTHING",
               user.id, user.email, user.passwordHash, user.createdAt)
               .affected() == 1;
  }

  std::optional<User> userById(const std::string& id) override {
    return readUser(kSelectUser " WHERE users.id = $1", id);
  }
  std::optional<User> userByEmail(const std::string& email) override {
    return readUser(kSelectUser " WHERE users.email = $1", email);
  }

  void setPasswordHash(const std::string& userId, const std::string& hash) override {
    run("UPDATE users SET password_hash = $1 WHERE id = $2", hash, userId);
  }

  void markPendingDeletion(const std::string& userId, std::int64_t purgeAt, std::int64_t now) override {
    run("INSERT INTO pending_deletions (user_id, purge_at, requested_at) VALUES ($1, $2, $3) ON CONFLICT (user_id) "
        "DO NOTHING",
        userId, purgeAt, now);
  }

  void clearPendingDeletion(const std::string& userId) override {
    run("DELETE FROM pending_deletions WHERE user_id = $1", userId);
  }

  std::vector<std::string> accountsDueForPurge(std::int64_t now) override {
    return column("SELECT user_id FROM pending_deletions WHERE purge_at <= $1 ORDER BY purge_at", now);
  }

  std::vector<std::tuple<std::string, std::string, std::string>> purgeAccount(const std::string& userId) override {
    std::vector<std::tuple<std::string, std::string, std::string>> orphaned;
    transaction([&] {
      orphaned.clear();
      const Result r = run(
          "UPDATE sync_rows SET created_by = NULL WHERE created_by = $1 AND owner_id <> $1 RETURNING owner_id, tbl, "
          "row_key",
          userId);
      for (int i = 0; i < r.rows(); ++i) orphaned.emplace_back(r.text(i, 0), r.text(i, 1), r.text(i, 2));
      // Children before the account row, which the others reference.
      for (const char* sql :
           {"DELETE FROM restore_tokens WHERE user_id = $1", "DELETE FROM pending_deletions WHERE user_id = $1",
            "DELETE FROM calendar_feeds WHERE user_id = $1", "DELETE FROM refresh_tokens WHERE user_id = $1",
            "DELETE FROM sessions WHERE user_id = $1", "DELETE FROM invites WHERE owner_id = $1",
            "DELETE FROM sync_rows WHERE owner_id = $1", "DELETE FROM devices WHERE user_id = $1",
            "DELETE FROM space_members WHERE owner_id = $1 OR member_id = $1", "DELETE FROM users WHERE id = $1"}) {
        run(sql, userId);
      }
    });
    return orphaned;
  }

  void insertRestoreToken(const RestoreToken& t) override {
    run("INSERT INTO restore_tokens (token_hash, user_id, created_at, expires_at, used_at) VALUES ($1, $2, $3, $4, $5)",
        t.hash, t.userId, t.createdAt, t.expiresAt, t.usedAt);
  }

  std::optional<RestoreToken> restoreTokenByHash(const std::string& hash) override {
    const Result r = run(
        "SELECT token_hash, user_id, created_at, expires_at, used_at FROM restore_tokens WHERE token_hash = $1", hash);
    if (!r.rows()) return std::nullopt;
    return RestoreToken{r.text(0, 0), r.text(0, 1), r.integer(0, 2), r.integer(0, 3), r.optInteger(0, 4)};
  }

  bool consumeRestoreToken(const std::string& hash, std::int64_t now) override {
    return run("UPDATE restore_tokens SET used_at = $1 WHERE token_hash = $2 AND used_at IS NULL AND expires_at > $1",
               now, hash)
               .affected() == 1;
  }

  void deleteRestoreTokens(const std::string& userId) override {
    run("DELETE FROM restore_tokens WHERE user_id = $1", userId);
  }

  void insertDevice(const std::string& id, const std::string& userId, const std::string& name,
                    std::int64_t now) override {
    run("INSERT INTO devices (id, user_id, name, created_at) VALUES ($1, $2, $3, $4)", id, userId, name, now);
  }

  bool deviceBelongsTo(const std::string& deviceId, const std::string& userId) override {
    return run("SELECT 1 FROM devices WHERE id = $1 AND user_id = $2", deviceId, userId).rows() > 0;
  }

  void insertSession(const std::string& id, const std::string& userId, const std::string& deviceId,
                     std::int64_t now) override {
    run("INSERT INTO sessions (id, user_id, device_id, created_at) VALUES ($1, $2, $3, $4) ON CONFLICT (id) DO "
        "NOTHING",
        id, userId, deviceId, now);
  }

  bool sessionActive(const std::string& id) override {
    return run("SELECT 1 FROM sessions WHERE id = $1 AND revoked_at IS NULL", id).rows() > 0;
  }

  void insertRefreshToken(const RefreshToken& t) override {
    run("INSERT INTO refresh_tokens (token_hash, user_id, device_id, family, created_at, expires_at, used_at, "
        "revoked_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
        t.hash, t.userId, t.deviceId, t.family, t.createdAt, t.expiresAt, t.usedAt, t.revokedAt);
  }

  std::optional<RefreshToken> refreshTokenByHash(const std::string& hash) override {
    const Result r =
        run("SELECT token_hash, user_id, device_id, family, created_at, expires_at, used_at, revoked_at FROM "
            "refresh_tokens WHERE token_hash = $1",
            hash);
    if (!r.rows()) return std::nullopt;
    return RefreshToken{r.text(0, 0),    r.text(0, 1),    r.text(0, 2),       r.text(0, 3),
                        r.integer(0, 4), r.integer(0, 5), r.optInteger(0, 6), r.optInteger(0, 7)};
  }

  bool consumeRefreshToken(const std::string& hash, std::int64_t now) override {
    return run("UPDATE refresh_tokens SET used_at = $1 WHERE token_hash = $2 AND used_at IS NULL AND revoked_at IS "
               "NULL",
               now, hash)
               .affected() == 1;
  }

  void revokeFamily(const std::string& family, std::int64_t now) override {
    run("UPDATE refresh_tokens SET revoked_at = $1 WHERE family = $2 AND revoked_at IS NULL", now, family);
    run("UPDATE sessions SET revoked_at = $1 WHERE id = $2 AND revoked_at IS NULL", now, family);
  }

  void revokeUserTokens(const std::string& userId, std::int64_t now) override {
    run("UPDATE refresh_tokens SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL", now, userId);
    run("UPDATE sessions SET revoked_at = $1 WHERE user_id = $2 AND revoked_at IS NULL", now, userId);
  }

  void revokeUserTokensExceptDevice(const std::string& userId, const std::string& deviceId, std::int64_t now) override {
    run("UPDATE refresh_tokens SET revoked_at = $1 WHERE user_id = $2 AND device_id <> $3 AND revoked_at IS NULL", now,
        userId, deviceId);
    run("UPDATE sessions SET revoked_at = $1 WHERE user_id = $2 AND device_id <> $3 AND revoked_at IS NULL", now,
        userId, deviceId);
  }

  std::optional<RateWindow> rateWindow(const std::string& key) override {
    const Result r = run(
        "SELECT key, window_start, count, strikes, blocked_until, expires_at FROM rate_windows WHERE key = $1", key);
    if (!r.rows()) return std::nullopt;
    return RateWindow{r.text(0, 0),    r.integer(0, 1), r.integer(0, 2),
                      r.integer(0, 3), r.integer(0, 4), r.integer(0, 5)};
  }

  void saveRateWindow(const RateWindow& w) override {
    run("INSERT INTO rate_windows (key, window_start, count, strikes, blocked_until, expires_at) VALUES ($1, $2, $3, "
        "$4, $5, $6) ON CONFLICT (key) DO UPDATE SET window_start = EXCLUDED.window_start, count = EXCLUDED.count, "
        "strikes = EXCLUDED.strikes, blocked_until = EXCLUDED.blocked_until, expires_at = EXCLUDED.expires_at",
        w.key, w.windowStart, w.count, w.strikes, w.blockedUntil, w.expiresAt);
  }

  void deleteRateWindow(const std::string& key) override { run("DELETE FROM rate_windows WHERE key = $1", key); }

  void pruneRateWindows(std::int64_t now) override { run("DELETE FROM rate_windows WHERE expires_at <= $1", now); }

  std::int64_t nextSeq(const std::string& ownerId) override {
    const Result r = run("UPDATE users SET last_seq = last_seq + 1 WHERE id = $1 RETURNING last_seq", ownerId);
    if (!r.rows()) throw std::runtime_error("unknown stream owner");
    return r.integer(0, 0);
  }

  std::optional<StoredRow> row(const std::string& ownerId, const std::string& table,
                               const std::string& rowKey) override {
    const Result r = run(kSelectRow " WHERE owner_id = $1 AND tbl = $2 AND row_key = $3", ownerId, table, rowKey);
    if (!r.rows()) return std::nullopt;
    return readRow(r, 0);
  }

  void upsertRow(const StoredRow& r) override {
    run("INSERT INTO sync_rows (owner_id, tbl, row_key, seq, space_id, task_id, created_by, origin_device, "
        "updated_at, data) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (owner_id, tbl, row_key) DO "
        "UPDATE SET seq = EXCLUDED.seq, space_id = EXCLUDED.space_id, task_id = EXCLUDED.task_id, created_by = "
        "EXCLUDED.created_by, origin_device = EXCLUDED.origin_device, updated_at = EXCLUDED.updated_at, data = "
        "EXCLUDED.data",
        r.ownerId, r.table, r.rowKey, r.seq, r.spaceId, r.taskId, r.createdBy, r.originDevice, r.updatedAt, r.data);
  }

  void setRowSeq(const std::string& ownerId, const std::string& table, const std::string& rowKey,
                 std::int64_t seq) override {
    run("UPDATE sync_rows SET seq = $1 WHERE owner_id = $2 AND tbl = $3 AND row_key = $4", seq, ownerId, table, rowKey);
  }

  std::vector<std::pair<std::string, std::string>> rowsOfTask(const std::string& ownerId,
                                                              const std::string& taskId) override {
    return keys(
        run("SELECT tbl, row_key FROM sync_rows WHERE owner_id = $1 AND task_id = $2 ORDER BY seq", ownerId, taskId));
  }

  bool hasSubtasks(const std::string& ownerId, const std::string& taskId) override {
    // Asked only when an activity that exists becomes a subtask, which is rare: a scan of the
    // owner's activities is cheaper than an index every push would keep up to date. `->>`
    // answers NULL both for a missing field and for a JSON null.
    return run("SELECT 1 FROM sync_rows WHERE owner_id = $1 AND tbl = 'tasks' AND (data::jsonb ->> 'parent_id') = $2 "
               "AND (data::jsonb ->> 'deleted_at') IS NULL LIMIT 1",
               ownerId, taskId)
               .rows() > 0;
  }

  std::vector<std::pair<std::string, std::string>> rowsOfSpace(const std::string& ownerId,
                                                               const std::string& spaceId) override {
    return keys(
        run("SELECT tbl, row_key FROM sync_rows WHERE owner_id = $1 AND space_id = $2 ORDER BY seq", ownerId, spaceId));
  }

  void setRowSpace(const std::string& ownerId, const std::string& table, const std::string& rowKey,
                   const std::optional<std::string>& spaceId) override {
    run("UPDATE sync_rows SET space_id = $1 WHERE owner_id = $2 AND tbl = $3 AND row_key = $4", spaceId, ownerId, table,
        rowKey);
  }

  std::vector<StoredRow> rowsSince(const std::string& ownerId, std::int64_t since, int limit,
                                   const std::optional<std::string>& viewerId) override {
    const Result r =
        viewerId ? run(kSelectRow
                       " WHERE owner_id = $1 AND seq > $2 AND space_id IN (SELECT space_id FROM space_members WHERE "
                       "owner_id = $1 AND member_id = $3) ORDER BY seq LIMIT $4",
                       ownerId, since, *viewerId, limit)
                 : run(kSelectRow " WHERE owner_id = $1 AND seq > $2 ORDER BY seq LIMIT $3", ownerId, since, limit);
    std::vector<StoredRow> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) rows.push_back(readRow(r, i));
    return rows;
  }

  bool isMember(const std::string& ownerId, const std::string& spaceId, const std::string& memberId) override {
    return run("SELECT 1 FROM space_members WHERE owner_id = $1 AND space_id = $2 AND member_id = $3", ownerId, spaceId,
               memberId)
               .rows() > 0;
  }

  void insertMember(const Membership& m, std::int64_t now) override {
    run("INSERT INTO space_members (owner_id, space_id, member_id, created_at) VALUES ($1, $2, $3, $4) ON CONFLICT "
        "(owner_id, space_id, member_id) DO NOTHING",
        m.ownerId, m.spaceId, m.memberId, now);
  }

  bool deleteMember(const Membership& m) override {
    return run("DELETE FROM space_members WHERE owner_id = $1 AND space_id = $2 AND member_id = $3", m.ownerId,
               m.spaceId, m.memberId)
               .affected() > 0;
  }

  // Text orders are byte orders (COLLATE "C"), as on SQLite, whatever the database's locale.
  std::vector<Membership> sharedWith(const std::string& memberId) override {
    const Result r = run(
        "SELECT owner_id, space_id, member_id FROM space_members WHERE member_id = $1 ORDER BY created_at, owner_id "
        "COLLATE \"C\", space_id COLLATE \"C\"",
        memberId);
    std::vector<Membership> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
    return out;
  }

  std::vector<std::string> spacesSharedBy(const std::string& ownerId) override {
    return column("SELECT DISTINCT space_id COLLATE \"C\" FROM space_members WHERE owner_id = $1 ORDER BY 1", ownerId);
  }

  std::vector<std::string> membersOf(const std::string& ownerId, const std::string& spaceId) override {
    return column("SELECT member_id FROM space_members WHERE owner_id = $1 AND space_id = $2 ORDER BY created_at",
                  ownerId, spaceId);
  }

  void insertInvite(const Invite& i) override {
    run("INSERT INTO invites (id, owner_id, space_id, email, state, created_at) VALUES ($1, $2, $3, $4, $5, $6)", i.id,
        i.ownerId, i.spaceId, i.email, i.state, i.createdAt);
  }

  std::optional<Invite> inviteById(const std::string& id) override {
    auto found = invites(run(kSelectInvite " WHERE id = $1", id));
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  void setInviteState(const std::string& id, const std::string& state) override {
    run("UPDATE invites SET state = $1 WHERE id = $2", state, id);
  }

  std::vector<Invite> pendingInvitesFor(const std::string& email) override {
    return invites(run(kSelectInvite " WHERE email = $1 AND state = 'pending' ORDER BY created_at", email));
  }
  std::vector<Invite> pendingInvitesOf(const std::string& ownerId, const std::string& spaceId) override {
    return invites(run(kSelectInvite " WHERE owner_id = $1 AND space_id = $2 AND state = 'pending' ORDER BY created_at",
                       ownerId, spaceId));
  }

  void setCalendarFeed(const std::string& userId, const std::string& tokenHash, std::int64_t now) override {
    run("INSERT INTO calendar_feeds (user_id, token_hash, created_at) VALUES ($1, $2, $3) ON CONFLICT (user_id) DO "
        "UPDATE SET token_hash = EXCLUDED.token_hash, created_at = EXCLUDED.created_at",
        userId, tokenHash, now);
  }

  std::optional<std::int64_t> calendarFeedCreatedAt(const std::string& userId) override {
    const Result r = run("SELECT created_at FROM calendar_feeds WHERE user_id = $1", userId);
    if (!r.rows()) return std::nullopt;
    return r.integer(0, 0);
  }

  std::optional<std::string> calendarFeedOwner(const std::string& tokenHash) override {
    const Result r = run("SELECT user_id FROM calendar_feeds WHERE token_hash = $1", tokenHash);
    if (!r.rows()) return std::nullopt;
    return r.text(0, 0);
  }

  void deleteCalendarFeed(const std::string& userId) override {
    run("DELETE FROM calendar_feeds WHERE user_id = $1", userId);
  }

 private:
  // The connection a thread's transaction holds, per storage.
  struct Binding {
    const PgStorage* storage;
    Connection* connection;
  };
  static std::vector<Binding>& bindings() {
    thread_local std::vector<Binding> list;
    return list;
  }
  Binding* bound() {
    for (auto& binding : bindings()) {
      if (binding.storage == this) return &binding;
    }
    return nullptr;
  }
  struct Bind {
    Bind(PgStorage& storage, Connection& connection) { bindings().push_back({&storage, &connection}); }
    Bind(const Bind&) = delete;
    Bind& operator=(const Bind&) = delete;
    ~Bind() { bindings().pop_back(); }
  };

  // A connection borrowed from the pool for as long as the lease lives.
  class Lease {
   public:
    explicit Lease(PgStorage& storage) : storage_(storage), connection_(storage.acquire()) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { storage_.release(std::move(connection_)); }
    Connection* operator->() const { return connection_.get(); }
    Connection& operator*() const { return *connection_; }

   private:
    PgStorage& storage_;
    std::unique_ptr<Connection> connection_;
  };

  std::unique_ptr<Connection> acquire() {
    std::unique_lock lock(poolMutex_);
    if (!poolFreed_.wait_for(lock, kPoolWait, [&] { return !idle_.empty() || open_ < maxConnections_; })) {
      throw StorageUnavailable("every connection to the PostgreSQL database is busy");
    }
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
    ++open_;
    lock.unlock();
    try {
      return std::make_unique<Connection>(conninfo_);
    } catch (...) {
      lock.lock();
      --open_;
      poolFreed_.notify_one();
      throw;
    }
  }

  void release(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(poolMutex_);
    if (connection && !connection->broken()) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
    poolFreed_.notify_one();
  }

  // A short random pause before a lost transaction runs again, longer at each loss, so that two
  // that keep colliding drift apart.
  static void backoff(int attempt) {
    thread_local std::mt19937 random(std::random_device{}());
    const int ceiling = 500 << std::min(attempt, 6);  // microseconds
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, ceiling)(random)));
  }

  // Runs one statement: on the thread's transaction when it has one, otherwise on its own (a
  // statement that lost a deadlock runs again).
  template <typename... A>
  Result run(const char* sql, const A&... values) {
    const Params given = params(values...);
    if (Binding* binding = bound()) return binding->connection->run(sql, given);
    for (int attempt = 1;; ++attempt) {
      try {
        Lease lease(*this);
        return lease->run(sql, given);
      } catch (const Conflict&) {
        if (attempt >= kMaxAttempts) throw;
      }
      backoff(attempt);
    }
  }

  // Runs `work` in one transaction begun with `begin`, after locking the rows of `lockedUsers`
  // (in the order given), and runs it again from the start after a serialisation conflict or a
  // deadlock, up to kMaxAttempts. Inside a transaction already, `work` joins it.
  void runTransaction(const char* begin, const std::vector<std::string>& lockedUsers,
                      const std::function<void()>& work) {
    if (bound()) {  // already inside one: the outer transaction decides
      work();
      return;
    }
    for (int attempt = 1;; ++attempt) {
      Lease lease(*this);
      const Bind bind(*this, *lease);
      try {
        lease->exec(begin);
        for (const auto& user : lockedUsers) lease->run("SELECT 1 FROM users WHERE id = $1 FOR UPDATE", params(user));
        work();
        // A transaction that already failed answers COMMIT with ROLLBACK and no error.
        const Result committed = lease->exec("COMMIT");
        if (std::string(PQcmdStatus(const_cast<PGresult*>(committed.get()))) != "COMMIT") {
          throw std::runtime_error("the transaction failed and was rolled back");
        }
        return;
      } catch (const Conflict&) {
        lease->rollbackQuietly();
        if (attempt >= kMaxAttempts) throw;
      } catch (...) {
        lease->rollbackQuietly();
        throw;
      }
      backoff(attempt);
    }
  }

  void migrate() {
    Lease lease(*this);
    Connection& c = *lease;
    c.exec("BEGIN");
    try {
      // Processes starting together wait here in turn; the first brings the schema up to date.
      c.run("SELECT pg_advisory_xact_lock($1)", params(std::string(kSchemaLock)));
      c.exec(
          "CREATE TABLE IF NOT EXISTS schema_version (single BOOLEAN PRIMARY KEY DEFAULT TRUE CHECK (single), "
          "version INTEGER NOT NULL)");
      c.exec("INSERT INTO schema_version (version) VALUES (0) ON CONFLICT (single) DO NOTHING");
      const std::size_t version = static_cast<std::size_t>(c.run("SELECT version FROM schema_version").integer(0, 0));
      const auto& steps = migrations();
      if (version > steps.size()) {
        throw std::runtime_error("the database's schema (version " + std::to_string(version) +
                                 ") is newer than this service's (" + std::to_string(steps.size()) + ")");
      }
      for (std::size_t i = version; i < steps.size(); ++i) {
        for (const char* sql : steps[i]) c.exec(sql);
      }
      c.run("UPDATE schema_version SET version = $1", params(static_cast<std::int64_t>(steps.size())));
      c.exec("COMMIT");
    } catch (...) {
      c.rollbackQuietly();
      throw;
    }
  }

  static StoredRow readRow(const Result& r, int i) {
    return StoredRow{r.text(i, 0),    r.text(i, 1),    r.text(i, 2),    r.integer(i, 3), r.optText(i, 4),
                     r.optText(i, 5), r.optText(i, 6), r.optText(i, 7), r.integer(i, 8), r.text(i, 9)};
  }

  std::optional<User> readUser(const char* sql, const std::string& value) {
    const Result r = run(sql, value);
    if (!r.rows()) return std::nullopt;
    return User{r.text(0, 0), r.text(0, 1), r.optText(0, 2), r.integer(0, 3), r.optInteger(0, 4)};
  }

  static std::vector<std::pair<std::string, std::string>> keys(const Result& r) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.text(i, 0), r.text(i, 1));
    return out;
  }

  template <typename... A>
  std::vector<std::string> column(const char* sql, const A&... values) {
    const Result r = run(sql, values...);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }

  static std::vector<Invite> invites(const Result& r) {
    std::vector<Invite> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4), r.integer(i, 5)});
    }
    return out;
  }

  const std::string conninfo_;
  const int maxConnections_;
  std::mutex poolMutex_;
  std::condition_variable poolFreed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_ = 0;
};

}  // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& conninfo, int maxConnections) {
  return std::make_unique<PgStorage>(conninfo, maxConnections);
}

}  // namespace pluro::server
