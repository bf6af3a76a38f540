// The small SQL seam the mail module keeps its tables behind: one connection of its own to the
// service's database (a SQLite file or a PostgreSQL address), guarded by a mutex, that runs one
// statement at a time. Statements are written once for both back ends: `$1`, `$2`… placeholders,
// BIGINT and TEXT columns, `ON CONFLICT` and `RETURNING`, which both understand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluro::server::mail {

using Value = std::optional<std::string>;  // a parameter or a column as text; nullopt is NULL
using Row = std::vector<Value>;

class Db {
 public:
  virtual ~Db() = default;
  // Runs one statement with its parameters and answers its rows. Throws StorageFull or
  // StorageUnavailable (storage.h) as the service's storage does, std::runtime_error otherwise.
  virtual std::vector<Row> run(const std::string& sql, const std::vector<Value>& params = {}) = 0;
};

std::unique_ptr<Db> openSqliteDb(const std::string& path);
std::unique_ptr<Db> openPostgresDb(const std::string& conninfo);

inline Value text(const std::string& value) { return value; }
inline Value number(std::int64_t value) { return std::to_string(value); }
inline Value optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? Value(std::to_string(*value)) : std::nullopt;
}

}  // namespace pluro::server::mail
