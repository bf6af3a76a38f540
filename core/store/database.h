#pragma once
// A small RAII wrapper over one SQLite connection: prepared statements with
// positional binding, typed column values and row reading by column name.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pluro::store {

// A value bound to a placeholder or read from a column: NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Failure of a database call. A full disk (SQLITE_FULL) and a failure to read or write the
// file (I/O errors, a file that cannot be opened or written, a damaged file) carry a text
// of ours for the user, with the codes `disk_full` and `io_error`; any other failure is an
// internal fault whose message is SQLite's own text. detail() is SQLite's text in every case.
class DatabaseError : public base::CommandError {
 public:
  // An internal fault with this message.
  explicit DatabaseError(const std::string& message);
  // The failure of a call that ended with SQLite's result code `resultCode` and message.
  DatabaseError(int resultCode, const std::string& sqliteMessage);

  int resultCode() const noexcept { return resultCode_; }  // the primary code; 0 when none
  const std::string& detail() const noexcept { return detail_; }

 private:
  int resultCode_ = 0;
  std::string detail_;
};

// The texts of DatabaseError for the user.
inline constexpr const char* kDiskFullText = "No queda espacio en el disco; no se guardó nada.";
inline constexpr const char* kDiskIoText = "No se pudo leer o escribir la base de datos en el disco.";

// One result row. Column names are shared by all rows of one query.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // The value of a column, or NULL when the query has no such column.
  const Value& get(std::string_view column) const;
  bool has(std::string_view column) const;
  const std::vector<std::string>& columns() const { return *names_; }
  const std::vector<Value>& values() const { return values_; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Value> values_;
};

class Database;

// A prepared statement. Placeholders are `?`, `?N` or `$N`; bind() is 1-based.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const Value& value);
  Statement& bindAll(const std::vector<Value>& values);
  // Advances to the next row; false when done. Throws DatabaseError on failure.
  bool step();
  void reset();

  int columnCount() const;
  std::string columnName(int index) const;
  Value column(int index) const;
  bool isNull(int index) const;
  std::int64_t columnInt(int index) const;
  double columnDouble(int index) const;
  std::string columnText(int index) const;
  // The text of a column without copying it; valid until the next step() or reset().
  std::string_view columnView(int index) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating if needed) the database file; ":memory:" gives a private in-memory database.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements that return nothing of interest.
  void exec(std::string_view sql);
  // execute, query and queryOne keep their prepared statements, by SQL text, for the life of
  // the connection: preparing costs more than running most of a command's short statements.
  // Each statement is reset when the call returns, so none holds a lock or a row between
  // calls. SQL that embeds values instead of binding them should go through Statement.
  //
  // Runs one statement with positional values and returns the number of rows it changed.
  int execute(std::string_view sql, const std::vector<Value>& values = {});
  // Runs one statement and returns all its rows.
  std::vector<Row> query(std::string_view sql, const std::vector<Value>& values = {});
  // Runs one statement and returns its first row, if any.
  std::optional<Row> queryOne(std::string_view sql, const std::vector<Value>& values = {});

  int changes() const;
  std::int64_t lastInsertRowId() const;
  std::string errorMessage() const;
  sqlite3* handle() { return db_; }
  const std::string& path() const { return path_; }

 private:
  class Prepared;
  void finalizePrepared();
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  sqlite3* db_ = nullptr;
  std::string path_;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> prepared_;
};

// Runs a block of work inside one transaction: committed by commit(), rolled back when the
// object goes without it (an exception went through). Inside another transaction it becomes
// a savepoint of that one, so operations that use it can be combined.
//
// A writing transaction takes the write lock at once (BEGIN IMMEDIATE), so it never fails
// half-way for want of it; a reading one (BEGIN DEFERRED) sees one snapshot and never blocks
// a writer on another connection.
class Transaction {
 public:
  enum class Mode { Write, Read };
  explicit Transaction(Database& db, Mode mode = Mode::Write);
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool nested_ = false;
  bool done_ = false;
};

// Helpers for reading values.
bool isNull(const Value& v);
std::optional<std::int64_t> asInt(const Value& v);
std::optional<double> asDouble(const Value& v);
std::optional<std::string> asText(const Value& v);

}  // namespace pluro::store
