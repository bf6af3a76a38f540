// The mail tables' connection to PostgreSQL: one libpq connection of its own, opened again when
// it broke, so the mail module outlives a restart of the database as the service's storage does.
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "mail/db.h"
#include "storage.h"

namespace pluro::server::mail {
namespace {

// Shares one connection between all callers: the mutex is held for a whole call, because a libpq
// connection carries one statement at a time. conn_ is either null or a handle this object must
// finish.
class PostgresDb final : public Db {
 public:
  explicit PostgresDb(std::string conninfo) : conninfo_(std::move(conninfo)) {
    const std::lock_guard lock(mutex_);
    connect();
  }
  ~PostgresDb() override {
    if (conn_) PQfinish(conn_);
  }
  PostgresDb(const PostgresDb&) = delete;
  PostgresDb& operator=(const PostgresDb&) = delete;

  std::vector<Row> run(const std::string& sql, const std::vector<Value>& params) override {
    const std::lock_guard lock(mutex_);
    // Reopening happens before a statement, never after. A statement that finds the connection
    // broken throws and is not repeated here, since the server may already have run it; the next
    // call reconnects.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) connect();
    std::vector<const char*> values;
    values.reserve(params.size());
    // These pointers borrow from params, which outlives the call. A null pointer becomes SQL NULL,
    // while an empty string stays an empty string.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* raw =
        PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(raw, PQclear);
    const auto status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // The SQLSTATE is absent when libpq itself noticed the failure, such as a dropped
      // connection. The code is then empty and the connection's status decides below.
      const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
      const std::string code = state ? state : "";
      const std::string message = std::string("mail SQL failed: ") + PQerrorMessage(conn_);
      if (code == "53100") throw StorageFull(message);
      // Class 08 is a connection exception and 57P a server shutting down or starting up, so 57P01
      // gives StorageUnavailable. A syntax error, 42601, on a live connection falls through to
      // runtime_error.
      if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0 || PQstatus(conn_) != CONNECTION_OK) {
        throw StorageUnavailable(message);
      }
      throw std::runtime_error(message);
    }
    std::vector<Row> rows;
    const int count = PQntuples(raw);
    const int columns = PQnfields(raw);
    for (int r = 0; r < count; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        // PQgetvalue returns an empty string for NULL too, so only this test keeps the two apart.
        if (PQgetisnull(raw, r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(raw, r, c), static_cast<std::size_t>(PQgetlength(raw, r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  void connect() {
    if (conn_) PQfinish(conn_);
    conn_ = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(conn_);
      PQfinish(conn_);
      // Null marks the handle as gone, so neither the destructor nor the next connect() finishes
      // it twice.
      conn_ = nullptr;
      throw StorageUnavailable("mail tables: cannot connect: " + message);
    }
    // Notices of `IF NOT EXISTS` and the like are not the operator's concern.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Db> openPostgresDb(const std::string& conninfo) { return std::make_unique<PostgresDb>(conninfo); }

}  // namespace pluro::server::mail
