// The mail tables' connection to a SQLite database: a connection of its own beside the
// service's, in WAL mode, waiting for the writer lock rather than failing while a push holds it.
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#include "mail/db.h"
#include "storage.h"

namespace pluro::server::mail {
namespace {

// Reads the message from the connection before throwing, as later calls on it can replace the
// text. The mask reduces an extended code to its primary one: 266, a read error, becomes 10,
// SQLITE_IOERR.
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  const std::string message = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_FULL: throw StorageFull(message);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: throw StorageUnavailable(message);
    default: throw std::runtime_error(message);
  }
}

// Runs each statement from preparation to its last row under the mutex, so threads sharing the
// connection cannot mix steps or error messages.
class SqliteDb final : public Db {
 public:
  explicit SqliteDb(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open can still leave a handle, which holds the message and must be closed here,
      // since the destructor does not run after a throwing constructor.
      const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw StorageUnavailable("cannot open " + path + ": " + message);
    }
    // Set before the first statement, so the journal mode change also waits up to 10 seconds for a
    // lock.
    sqlite3_busy_timeout(db_, 10'000);
    run("PRAGMA journal_mode = WAL", {});
  }
  ~SqliteDb() override { sqlite3_close(db_); }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  std::vector<Row> run(const std::string& sql, const std::vector<Value>& params) override {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "mail SQL preparation failed");
    // Finalizes the statement on every way out, including the throws from binding and stepping.
    struct Finalize {
      sqlite3_stmt* stmt;
      ~Finalize() { sqlite3_finalize(stmt); }
    } finalize{stmt};
    for (std::size_t i = 0; i < params.size(); ++i) {
      // `$n` is a named parameter to SQLite: its index is looked up by name.
      const int index = sqlite3_bind_parameter_index(stmt, ("$" + std::to_string(i + 1)).c_str());
      // A parameter the SQL does not name is skipped. One that is named twice has a single index,
      // so one binding serves both places.
      if (index == 0) continue;
      rc = params[i] ? sqlite3_bind_text(stmt, index, params[i]->data(), static_cast<int>(params[i]->size()),
                                         SQLITE_TRANSIENT)
                     : sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) fail(db_, rc, "mail SQL binding failed");
    }
    std::vector<Row> rows;
    // A statement that returns no rows reaches SQLITE_DONE on the first step and gives an empty
    // result.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      const int columns = sqlite3_column_count(stmt);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          // The text must be fetched before its length: the call converts a number to text, and
          // the byte count then describes that text, so 42 becomes "42" with length 2.
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    // Any other ending throws and discards the rows read so far, for example a lock still held
    // after the wait.
    if (rc != SQLITE_DONE) fail(db_, rc, "mail SQL step failed");
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Db> openSqliteDb(const std::string& path) { return std::make_unique<SqliteDb>(path); }

}  // namespace pluro::server::mail
