// The feedback store on SQLite: a connection of its own to the service's database file. Writes
// are rare and short; a busy timeout lets them wait for the service's writer.
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "feedback/store.h"
#include "storage.h"

namespace pluro::server {
namespace {

// Turns a SQLite failure into the exceptions store.h promises. The low byte of a result code is
// its primary code, so extended codes fall into the same cases: SQLITE_IOERR_READ is 266, and 266
// & 0xff is 10, SQLITE_IOERR. Call it before anything else uses the connection, since
// sqlite3_errmsg describes the latest call.
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  const std::string text = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_FULL: throw StorageFull(text);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: throw StorageUnavailable(text);
    default: throw std::runtime_error(text);
  }
}

// One connection shared by all callers. add() and recent() hold the mutex from preparing a
// statement to finalizing it, so the error text they read belongs to their own call; the private
// helpers do not lock.
class SqliteFeedbackStore : public FeedbackStore {
 public:
  explicit SqliteFeedbackStore(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails. It carries the error text,
      // which is copied first, and still has to be closed; closing a null handle does nothing.
      const std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StorageUnavailable("cannot open the feedback store: " + text);
    }
    // Set before the first statement, because creating the table may already have to wait for
    // another writer. After 10,000 ms the statement fails as busy, which fail() reports as a plain
    // runtime_error.
    sqlite3_busy_timeout(db_, 10'000);
    exec(
        "CREATE TABLE IF NOT EXISTS feedback (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind TEXT NOT NULL, "
        "body TEXT NOT NULL, app_version TEXT, created_at INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS feedback_by_time ON feedback (created_at)");
  }
  ~SqliteFeedbackStore() override { sqlite3_close(db_); }
  SqliteFeedbackStore(const SqliteFeedbackStore&) = delete;
  SqliteFeedbackStore& operator=(const SqliteFeedbackStore&) = delete;

  void add(const FeedbackMessage& m) override {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt =
        prepare("INSERT INTO feedback (id, user_id, kind, body, app_version, created_at) VALUES (?, ?, ?, ?, ?, ?)");
    // Parameters count from 1, while the result columns in recent() count from 0. Lengths are
    // given in bytes, and SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(stmt, 1, m.id.data(), static_cast<int>(m.id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, m.userId.data(), static_cast<int>(m.userId.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, m.kind.data(), static_cast<int>(m.kind.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, m.body.data(), static_cast<int>(m.body.size()), SQLITE_TRANSIENT);
    if (m.appVersion) {
      sqlite3_bind_text(stmt, 5, m.appVersion->data(), static_cast<int>(m.appVersion->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(stmt, 5);
    }
    sqlite3_bind_int64(stmt, 6, m.createdAt);
    const int rc = sqlite3_step(stmt);
    // Finalized before the check because fail() throws and would leave the statement open.
    // Finalizing after a failed step reports that same error again, so the message is still the
    // right one.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail(db_, rc, "storing feedback failed");
  }

  std::vector<FeedbackMessage> recent(int limit) override {
    std::lock_guard lock(mutex_);
    // The users table is the service's; a database that never served has none yet.
    const bool accounts = hasTable("users");
    // Both statements yield seven columns in the same order, as the loop below reads them by
    // number. Without a `users` table the e-mail is a constant empty string; with it, the LEFT
    // JOIN keeps messages whose sender is gone.
    sqlite3_stmt* stmt =
        prepare(accounts ? "SELECT feedback.id, user_id, kind, body, app_version, feedback.created_at, "
                           "COALESCE(users.email, '') FROM feedback LEFT JOIN users ON users.id = feedback.user_id "
                           "ORDER BY feedback.created_at DESC, feedback.id LIMIT ?"
                         : "SELECT id, user_id, kind, body, app_version, created_at, '' FROM feedback "
                           "ORDER BY created_at DESC, id LIMIT ?");
    sqlite3_bind_int(stmt, 1, limit);
    std::vector<FeedbackMessage> out;
    int rc;
    // The loop ends on SQLITE_DONE or on an error. The check after it tells them apart, so a list
    // cut short by an error is never returned as complete.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      FeedbackMessage m;
      m.id = text(stmt, 0);
      m.userId = text(stmt, 1);
      m.kind = text(stmt, 2);
      m.body = text(stmt, 3);
      // The type is asked before text() reads the column, because a conversion may change what
      // SQLite reports. NULL leaves the version absent instead of empty.
      if (sqlite3_column_type(stmt, 4) != SQLITE_NULL) m.appVersion = text(stmt, 4);
      m.createdAt = sqlite3_column_int64(stmt, 5);
      m.email = text(stmt, 6);
      out.push_back(std::move(m));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail(db_, rc, "reading feedback failed");
    return out;
  }

 private:
  // The text is fetched before its length, since sqlite3_column_bytes counts the bytes of the form
  // last asked for. The string is a copy, because SQLite's pointer is valid only until the next
  // step or finalize.
  static std::string text(sqlite3_stmt* stmt, int col) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
  }
  void exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "preparing the feedback store failed");
  }
  // The caller owns the statement and must finalize it. On failure SQLite leaves no statement
  // behind, so throwing here loses nothing.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "SQL preparation failed");
    return stmt;
  }
  // The name is bound, not pasted into the SQL. SQLITE_STATIC makes no copy, which is enough
  // because `name` outlives the statement.
  bool hasTable(const char* name) {
    sqlite3_stmt* stmt = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

// Gives openFeedbackStore a way to the class, which the unnamed namespace hides from other files.
std::unique_ptr<FeedbackStore> openSqliteFeedbackStore(const std::string& path) {
  return std::make_unique<SqliteFeedbackStore>(path);
}

}  // namespace pluro::server
