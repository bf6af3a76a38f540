/*
 * Keeps the ledger of stored files in one PostgreSQL table, `file_objects`. Each public method
 * takes the mutex, hands its SQL and text parameters to run(), and turns the rows into objects or
 * a single number. run() gets its connection from connection(), which reconnects after a break,
 * and translates failures into the storage exceptions. Outside the constructor each call is one
 * statement or a series of independent reads, so nothing here spans a transaction: a caller that
 * checks the quota and then inserts does so in two separate steps.
 */
#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "files/ledger.h"
#include "storage.h"

namespace pluro::server::files {

namespace {

// Lets unique_ptr free results with PQclear, as libpq requires, also when a conversion or a check
// throws.
struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One connection of its own, serialised by a mutex (file calls are few) and opened again when
// it broke. The table is created under an advisory lock, so processes starting together do not
// race on it.
class PostgresFileLedger final : public FileLedger {
 public:
  explicit PostgresFileLedger(std::string conninfo) : conninfo_(std::move(conninfo)) {
    std::lock_guard lock(mutex_);
    // This lock belongs to the session, not to a transaction: each CREATE below commits by itself,
    // and a failed one does not release the lock. Hence the explicit unlock on both ways out. A
    // second process waits here and then finds the table made.
    run("SELECT pg_advisory_lock(7243100)", {});
    try {
      run("CREATE TABLE IF NOT EXISTS file_objects ("
          " object_key TEXT PRIMARY KEY, account_id TEXT NOT NULL, owner_id TEXT NOT NULL,"
          " attachment_id TEXT NOT NULL, size_bytes BIGINT NOT NULL, complete BOOLEAN NOT NULL DEFAULT FALSE,"
          " created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)",
          {});
      run("CREATE INDEX IF NOT EXISTS file_objects_attachment ON file_objects (owner_id, attachment_id)", {});
      run("CREATE INDEX IF NOT EXISTS file_objects_account ON file_objects (account_id)", {});
      // Serves abandoned(), which looks for incomplete objects by expiry time.
      run("CREATE INDEX IF NOT EXISTS file_objects_pending ON file_objects (complete, expires_at)", {});
    } catch (...) {
      run("SELECT pg_advisory_unlock(7243100)", {});
      throw;
    }
    run("SELECT pg_advisory_unlock(7243100)", {});
  }
  ~PostgresFileLedger() override { PQfinish(conn_); }
  PostgresFileLedger(const PostgresFileLedger&) = delete;
  PostgresFileLedger& operator=(const PostgresFileLedger&) = delete;

  void insert(const StoredObject& o) override {
    std::lock_guard lock(mutex_);
    // The parameters travel as text and the casts name the type each is read as. The order must
    // match the column list.
    run("INSERT INTO file_objects (object_key, account_id, owner_id, attachment_id, size_bytes, complete,"
        " created_at, expires_at) VALUES ($1, $2, $3, $4, $5::bigint, $6::boolean, $7::bigint, $8::bigint)",
        {o.key, o.accountId, o.ownerId, o.attachmentId, std::to_string(o.sizeBytes), o.complete ? "true" : "false",
         std::to_string(o.createdAt), std::to_string(o.expiresAt)});
  }

  std::vector<StoredObject> objectsOf(const std::string& ownerId, const std::string& attachmentId) override {
    std::lock_guard lock(mutex_);
    // uploadComplete takes the first row as the latest upload and removes the rest, so the order
    // matters. The key settles ties between objects created in the same millisecond, which keeps
    // the answer the same from call to call.
    return objects(run(
        std::string(kSelect) + " WHERE owner_id = $1 AND attachment_id = $2 ORDER BY created_at DESC, object_key DESC",
        {ownerId, attachmentId}));
  }

  // Runs one query per id. An id without a complete object gets no entry in the map, so callers
  // look it up with find, and an empty list costs no query.
  std::map<std::string, StoredObject> completeOf(const std::string& ownerId,
                                                 const std::vector<std::string>& ids) override {
    std::lock_guard lock(mutex_);
    std::map<std::string, StoredObject> found;
    for (const auto& id : ids) {
      for (auto& o : objects(
               run(std::string(kSelect) + " WHERE owner_id = $1 AND attachment_id = $2 AND complete", {ownerId, id}))) {
        found[id] = std::move(o);
      }
    }
    return found;
  }

  // A key that is not in the table changes no row and raises no error; the same holds for
  // remove(), so two calls that drop the same object do not disturb each other.
  void markComplete(const std::string& key) override {
    std::lock_guard lock(mutex_);
    run("UPDATE file_objects SET complete = TRUE WHERE object_key = $1", {key});
  }

  void remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    run("DELETE FROM file_objects WHERE object_key = $1", {key});
  }

  std::int64_t bytesHeldBy(const std::string& accountId, std::int64_t now,
                           const std::optional<std::pair<std::string, std::string>>& except) override {
    std::lock_guard lock(mutex_);
    // With complete objects of 300 bytes, a pending one of 200 whose address still works and an
    // expired one of 500, the sum is 500: the expired one no longer counts. The row test uses
    // owner and attachment together, so only objects matching both are left out. SUM over no rows
    // is NULL, which COALESCE turns into 0 for single() to parse.
    return single(
        run("SELECT COALESCE(SUM(size_bytes), 0) FROM file_objects WHERE account_id = $1"
            " AND (complete OR expires_at > $2::bigint) AND NOT (owner_id = $3 AND attachment_id = $4)",
            {accountId, std::to_string(now), except ? except->first : "", except ? except->second : ""}));
  }

  std::int64_t bytesStoredBy(const std::string& accountId) override {
    std::lock_guard lock(mutex_);
    return single(
        run("SELECT COALESCE(SUM(size_bytes), 0) FROM file_objects WHERE account_id = $1 AND complete", {accountId}));
  }

  std::vector<StoredObject> objectsInStream(const std::string& ownerId) override {
    std::lock_guard lock(mutex_);
    return objects(run(std::string(kSelect) + " WHERE owner_id = $1", {ownerId}));
  }

  std::vector<StoredObject> abandoned(std::int64_t before, int limit) override {
    std::lock_guard lock(mutex_);
    // The longest expired come first, so repeated calls with a small limit work through a backlog.
    // The comparison is strict, like the one in bytesHeldBy: an object expiring at 1000 stops
    // counting at 1000 and is listed here from 1001.
    return objects(run(
        std::string(kSelect) + " WHERE NOT complete AND expires_at < $1::bigint ORDER BY expires_at LIMIT $2::bigint",
        {std::to_string(before), std::to_string(limit)}));
  }

 private:
  // objects() reads these columns by position, so a change in their order or number has to be made
  // there too.
  static constexpr const char* kSelect =
      "SELECT object_key, account_id, owner_id, attachment_id, size_bytes, complete, created_at, expires_at"
      " FROM file_objects";

  PGconn* connection() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return conn_;
    // PQfinish accepts null, so the first call needs no separate case.
    PQfinish(conn_);
    // With the final argument 1, libpq expands a connection string or address given as dbname into
    // its separate settings. The fallback name applies only when that string sets no application
    // name. Both arrays end with a null pointer.
    const char* keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* values[] = {conninfo_.c_str(), "pluro-server", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // Copied before PQfinish, which frees the message with the connection. conn_ is then cleared
      // so that the next call, or the destructor, does not free it twice.
      const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw StorageUnavailable("file ledger: cannot connect: " + why);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    PQsetClientEncoding(conn_, "UTF8");
    return conn_;
  }

  // The caller holds the mutex. The pointers in `params` refer to the strings in `values`, which
  // live until the call returns. Every parameter is a string, so this helper cannot send SQL NULL.
  Result run(const std::string& sql, const std::vector<std::string>& values) {
    PGconn* conn = connection();
    std::vector<const char*> params;
    params.reserve(values.size());
    for (const auto& v : values) params.push_back(v.c_str());
    Result result(
        PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
    // No null check is needed: for a missing result libpq reports PGRES_FATAL_ERROR, no SQLSTATE
    // and an empty message.
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      const std::string why = "file ledger: " + std::string(PQresultErrorMessage(result.get()));
      if (code == "53100") throw StorageFull(why);
      // Codes starting with 57P0 come from a server that is shutting down or not yet accepting
      // connections, such as 57P01. They count as unavailable, like the class 08 connection
      // errors, while a mistake in the SQL ends as runtime_error.
      if (code.rfind("08", 0) == 0 || code.rfind("57P0", 0) == 0 || PQstatus(conn) != CONNECTION_OK)
        throw StorageUnavailable(why);
      throw std::runtime_error(why);
    }
    return result;
  }

  // For queries that always return one row with one non-null number; stoll throws on empty text.
  static std::int64_t single(const Result& result) { return std::stoll(PQgetvalue(result.get(), 0, 0)); }

  static std::vector<StoredObject> objects(const Result& result) {
    std::vector<StoredObject> out;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      // Copies each value out of the result, which is freed once the caller's expression ends.
      const auto at = [&](int col) { return std::string(PQgetvalue(result.get(), row, col)); };
      StoredObject o;
      o.key = at(0);
      o.accountId = at(1);
      o.ownerId = at(2);
      o.attachmentId = at(3);
      o.sizeBytes = std::stoll(at(4));
      // Results come in text form, where PostgreSQL writes a boolean as "t" or "f".
      o.complete = at(5) == "t";
      o.createdAt = std::stoll(at(6));
      o.expiresAt = std::stoll(at(7));
      out.push_back(std::move(o));
    }
    return out;
  }

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  // Guards conn_ and the use made of it. It is not recursive, so a public method must not call
  // another one while holding it.
  std::mutex mutex_;
};

}  // namespace

// Takes the connection string as given and connects at once, so an unreachable database shows here
// as StorageUnavailable and not at the first file call.
std::unique_ptr<FileLedger> openPostgresFileLedger(const std::string& conninfo) {
  return std::make_unique<PostgresFileLedger>(conninfo);
}

}  // namespace pluro::server::files
