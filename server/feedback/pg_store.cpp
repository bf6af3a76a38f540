// The feedback store on PostgreSQL: one connection of its own, opened again when it broke.
// Messages are rare, so one connection behind a lock is plenty.
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "feedback/store.h"
#include "pg_storage.h"
#include "storage.h"

namespace pluro::server {
namespace {

// Serialises the table's creation between processes that start together.
constexpr const char* kCreateLock = "SELECT pg_advisory_xact_lock(7242104153270792)";

// libpq allocates its results and wants them back through PQclear, not delete. With this deleter a
// result is freed on every way out of a method, a throw included.
struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// The public methods take the mutex once and the private helpers expect it held: std::mutex is not
// recursive, so a helper must not lock it again. The lock is needed because two threads may not
// use one PGconn at the same time.
class PgFeedbackStore : public FeedbackStore {
 public:
  explicit PgFeedbackStore(std::string conninfo) : conninfo_(std::move(conninfo)) {
    std::lock_guard lock(mutex_);
    connection();
    // The advisory lock lasts until its transaction ends, so it is taken after BEGIN and covers
    // both CREATE statements. IF NOT EXISTS alone would not do: two sessions can both find the
    // table missing, and the slower one then fails.
    run("BEGIN", {});
    run(kCreateLock, {});
    run("CREATE TABLE IF NOT EXISTS feedback (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind TEXT NOT NULL, "
        "body TEXT NOT NULL, app_version TEXT, created_at BIGINT NOT NULL)",
        {});
    run("CREATE INDEX IF NOT EXISTS feedback_by_time ON feedback (created_at)", {});
    run("COMMIT", {});
  }
  ~PgFeedbackStore() override {
    if (conn_) PQfinish(conn_);
  }
  PgFeedbackStore(const PgFeedbackStore&) = delete;
  PgFeedbackStore& operator=(const PgFeedbackStore&) = delete;

  void add(const FeedbackMessage& m) override {
    std::lock_guard lock(mutex_);
    // Kept in a variable because the parameter list below holds only pointers, which must stay
    // valid until run returns.
    const std::string at = std::to_string(m.createdAt);
    // The values follow the order of the columns. A null pointer is stored as SQL NULL, which
    // recent() reads back as a message without a version. Text parameters end at their first NUL
    // byte; the endpoint refuses a message that contains one.
    run("INSERT INTO feedback (id, user_id, kind, body, app_version, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
        {m.id.c_str(), m.userId.c_str(), m.kind.c_str(), m.body.c_str(), m.appVersion ? m.appVersion->c_str() : nullptr,
         at.c_str()});
  }

  std::vector<FeedbackMessage> recent(int limit) override {
    std::lock_guard lock(mutex_);
    const std::string count = std::to_string(limit);
    // PostgreSQL rejects a whole query that names a missing table, so the join is chosen only when
    // `users` exists. to_regclass yields NULL for an unknown name instead of failing, and a true
    // boolean arrives as the text "t".
    const bool accounts = [&] {
      const Result found = run("SELECT to_regclass('users') IS NOT NULL", {});
      return std::string(PQgetvalue(found.get(), 0, 0)) == "t";
    }();
    // Both statements return the same seven columns in the same order, since the loop reads them
    // by position. The LEFT JOIN keeps messages whose account is gone, and the id settles the
    // order of messages with equal times.
    const Result rows =
        run(accounts ? "SELECT feedback.id, user_id, kind, body, app_version, feedback.created_at, "
                       "COALESCE(users.email, '') FROM feedback LEFT JOIN users ON users.id = feedback.user_id "
                       "ORDER BY feedback.created_at DESC, feedback.id LIMIT $1"
                     : "SELECT id, user_id, kind, body, app_version, created_at, '' FROM feedback "
                       "ORDER BY created_at DESC, id LIMIT $1",
            {count.c_str()});
    std::vector<FeedbackMessage> out;
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
      FeedbackMessage m;
      m.id = PQgetvalue(rows.get(), i, 0);
      m.userId = PQgetvalue(rows.get(), i, 1);
      m.kind = PQgetvalue(rows.get(), i, 2);
      m.body = std::string(PQgetvalue(rows.get(), i, 3), static_cast<std::size_t>(PQgetlength(rows.get(), i, 3)));
      // PQgetvalue gives an empty string for NULL too, so only PQgetisnull tells a missing version
      // apart.
      if (!PQgetisnull(rows.get(), i, 4)) m.appVersion = PQgetvalue(rows.get(), i, 4);
      m.createdAt = std::strtoll(PQgetvalue(rows.get(), i, 5), nullptr, 10);
      m.email = PQgetvalue(rows.get(), i, 6);
      out.push_back(std::move(m));
    }
    return out;
  }

 private:
  // Hands back the open connection, or replaces one that libpq has marked as broken. A break is
  // noticed only after a statement failed on it: that call throws, and the next one reconnects.
  PGconn* connection() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return conn_;
    if (conn_) PQfinish(conn_);
    conn_ = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      // The message lives inside the connection, so it is copied before PQfinish frees it.
      const std::string text = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw StorageUnavailable("cannot connect to the feedback store: " + text);
    }
    // The store creates its tables when it opens; PostgreSQL's notices that they exist already
    // are not for the operator's log.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    PQsetClientEncoding(conn_, "UTF8");
    return conn_;
  }

  // Sends one statement with its parameters as text and leaves their types to the server. A result
  // is returned only on success, so callers read it without checking its status.
  Result run(const char* sql, const std::vector<const char*>& params) {
    PGconn* conn = connection();
    Result result(
        PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
    // libpq returns no result at all when it runs out of memory or cannot send; that counts as a
    // fatal error.
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
      const std::string code = state ? state : "";
      // Copied before the ROLLBACK, which would overwrite the connection's error text. The
      // rollback is needed because a failed transaction refuses further statements until it ends.
      const std::string text = std::string("feedback store: ") + PQerrorMessage(conn);
      if (PQtransactionStatus(conn) == PQTRANS_INERROR) PQclear(PQexec(conn, "ROLLBACK"));
      // 53100 is PostgreSQL's code for a full disk, and class 08 covers connection errors: 08006,
      // for one, becomes StorageUnavailable.
      if (code == "53100") throw StorageFull(text);
      if (code.rfind("08", 0) == 0 || PQstatus(conn) != CONNECTION_OK) throw StorageUnavailable(text);
      throw std::runtime_error(text);
    }
    return result;
  }

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

// Defined in sqlite_store.cpp and declared here because store.h offers only openFeedbackStore; the
// two signatures must stay the same or the link fails.
std::unique_ptr<FeedbackStore> openSqliteFeedbackStore(const std::string& path);

std::unique_ptr<FeedbackStore> openFeedbackStore(const std::string& db) {
  if (isPostgresAddress(db)) return std::make_unique<PgFeedbackStore>(db);
  return openSqliteFeedbackStore(db);
}

}  // namespace pluro::server
