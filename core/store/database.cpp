/*
 * Runs SQL on one SQLite connection and turns its failures into DatabaseError. execute, query and
 * queryOne borrow a statement through Prepared, which finds or adds it in the connection's cache
 * by SQL text, while Statement compiles and owns one of its own. Both bind through bindValue and
 * advance through stepStatement, so they fail alike. Transaction sends its BEGIN, SAVEPOINT and
 * COMMIT through execute, so those are kept too. The connection is opened without SQLite's mutex,
 * so two threads must not use it or its statements at the same time.
 */
#include "store/database.h"

#include <sqlite3.h>

namespace pluro::store {

namespace {

// Row::get answers by reference, so a missing column needs a NULL that outlives the call.
const Value kNull = nullptr;

// What a result code means for the user: a full disk, the file failing to be read or
// written, or nothing of theirs (an internal fault).
const char* userTextOf(int primary) {
  switch (primary) {
    case SQLITE_FULL: return kDiskFullText;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOLFS: return kDiskIoText;
    default: return nullptr;
  }
}

const char* codeOf(int primary) {
  // Tested first because userTextOf has a text for a full disk too, which would otherwise come out
  // as an I/O error.
  if (primary == SQLITE_FULL) return base::failure::kDiskFull;
  return userTextOf(primary) ? base::failure::kIoError : base::failure::kInternal;
}

}  // namespace

DatabaseError::DatabaseError(const std::string& message)
    : base::CommandError(message, base::failure::kInternal), detail_(message) {}

// The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
// is 10, SQLITE_IOERR. Without a user text for that code, SQLite's own message becomes the error's
// message.
DatabaseError::DatabaseError(int resultCode, const std::string& sqliteMessage)
    : base::CommandError(userTextOf(resultCode & 0xff) ? userTextOf(resultCode & 0xff) : sqliteMessage,
                         codeOf(resultCode & 0xff)),
      resultCode_(resultCode & 0xff),
      detail_(sqliteMessage) {}

// Names compare by exact case, and the first of two equal names wins. A missing column and a
// stored NULL look the same here; has() tells them apart.
const Value& Row::get(std::string_view column) const {
  for (std::size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == column) return values_[i];
  }
  return kNull;
}

bool Row::has(std::string_view column) const {
  for (const auto& n : *names_) {
    if (n == column) return true;
  }
  return false;
}

namespace {

void bindValue(Database& db, sqlite3_stmt* stmt, int index, const Value& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    rc = sqlite3_bind_null(stmt, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt, index, *d);
  } else {
    const auto& s = std::get<std::string>(value);
    // SQLITE_TRANSIENT makes SQLite copy the text now, so the caller's value may go away before
    // the statement is stepped.
    rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) throw DatabaseError(rc, db.errorMessage());
}

bool stepStatement(Database& db, sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, since a later call on the connection may replace it.
  // Any code but a row or the end arrives here, a busy database included.
  std::string message = db.errorMessage();
  sqlite3_reset(stmt);
  throw DatabaseError(rc, message);
}

Value columnValue(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, index);
    case SQLITE_NULL: return nullptr;
    default: {
      // Text and blobs both land here. The text is asked for before its byte count because that
      // call may convert the value, and the count must be that of the converted form; using the
      // count keeps embedded zero bytes.
      const auto* text = sqlite3_column_text(stmt, index);
      if (!text) return std::string();
      return std::string(reinterpret_cast<const char*>(text),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
    }
  }
}

}  // namespace

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
  if (int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
      rc != SQLITE_OK) {
    std::string message = db.errorMessage();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw DatabaseError(rc, message);
  }
  // SQL that is blank or only a comment compiles without an error but yields no statement.
  if (!stmt_) throw DatabaseError("empty SQL statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const Value& value) {
  bindValue(db_, stmt_, index, value);
  return *this;
}

Statement& Statement::bindAll(const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
  return *this;
}

bool Statement::step() { return stepStatement(db_, stmt_); }

// Resetting alone keeps the bound values, so they are cleared separately; a placeholder not bound
// again then reads as NULL.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

Value Statement::column(int index) const { return columnValue(stmt_, index); }

// Ask this before reading the column as another type: SQLite leaves the type undefined after a
// conversion. The numeric readers below give 0 for NULL, so only this tells the two apart.
bool Statement::isNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
std::int64_t Statement::columnInt(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::columnDouble(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::columnText(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::string_view Statement::columnView(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  if (!text) return {};
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

Database::Database(const std::string& path) : path_(path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; it
    // is null only when SQLite could not allocate one.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(rc, message);
  }
  sqlite3_extended_result_codes(db_, 0);
}

Database::~Database() {
  // Kept statements go before the connection. A Statement still alive at this point only delays
  // the real close until it is finalized.
  finalizePrepared();
  sqlite3_close_v2(db_);
}

void Database::exec(std::string_view sql) {
  // sqlite3_exec needs text ending in a zero byte, which a string_view does not promise.
  std::string text(sql);
  char* error = nullptr;
  if (int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
    std::string message = error ? error : errorMessage();
    sqlite3_free(error);
    throw DatabaseError(rc, message);
  }
}

// A kept statement lent to one call: found or prepared on construction, reset and cleared of
// its values on destruction, whether the call returns or throws.
class Database::Prepared {
 public:
  // Beyond this many kept statements the cache starts again: only SQL that embeds values
  // grows it without bound.
  static constexpr std::size_t kLimit = 256;

  Prepared(Database& db, std::string_view sql) : db_(db) {
    auto it = db.prepared_.find(sql);
    if (it != db.prepared_.end()) {
      stmt_ = it->second;
      return;
    }
    int rc = sqlite3_prepare_v3(db.db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                                nullptr);
    if (rc == SQLITE_SCHEMA) {
      // A statement whose triggers write a virtual table (the full-text index), prepared first
      // on a schema just changed (a new connection's, or after another connection's change), can
      // give up with SQLITE_SCHEMA while the schema is still being read; once it is read, it
      // compiles.
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      // Its result is ignored because it only makes SQLite read the schema; a lasting problem
      // shows in the second prepare.
      sqlite3_exec(db.db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
      rc = sqlite3_prepare_v3(db.db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                              nullptr);
    }
    if (rc != SQLITE_OK) {
      std::string message = db.errorMessage();
      // The destructor does not run when a constructor throws, and the statement is not in the
      // cache yet, so it is freed here.
      sqlite3_finalize(stmt_);
      throw DatabaseError(rc, message);
    }
    if (!stmt_) throw DatabaseError("empty SQL statement");
    // No statement is lent while another is prepared (each call runs its own to the end),
    // so clearing the cache never pulls one from under a caller.
    if (db.prepared_.size() >= kLimit) db.finalizePrepared();
    db.prepared_.emplace(std::string(sql), stmt_);
  }
  ~Prepared() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  void bindAll(const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) bindValue(db_, stmt_, static_cast<int>(i) + 1, values[i]);
  }
  bool step() { return stepStatement(db_, stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Database::finalizePrepared() {
  for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
  prepared_.clear();
}

int Database::execute(std::string_view sql, const std::vector<Value>& values) {
  Prepared statement(*this, sql);
  statement.bindAll(values);
  // Any rows are discarded, but stepping to the end lets the statement finish before its changes
  // are counted.
  while (statement.step()) {
  }
  return changes();
}

std::vector<Row> Database::query(std::string_view sql, const std::vector<Value>& values) {
  Prepared statement(*this, sql);
  statement.bindAll(values);
  sqlite3_stmt* stmt = statement.get();
  std::vector<Row> rows;
  std::shared_ptr<std::vector<std::string>> names;
  while (statement.step()) {
    // Counted after the step, because SQLite may recompile a kept statement there when the schema
    // has changed, and the columns can then differ.
    const int count = sqlite3_column_count(stmt);
    if (!names) {
      names = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        names->emplace_back(name ? name : "");
      }
    }
    std::vector<Value> row;
    row.reserve(names->size());
    for (int i = 0; i < count; ++i) row.push_back(columnValue(stmt, i));
    rows.emplace_back(names, std::move(row));
  }
  return rows;
}

std::optional<Row> Database::queryOne(std::string_view sql, const std::vector<Value>& values) {
  auto rows = query(sql, values);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int Database::changes() const { return sqlite3_changes(db_); }
std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
std::string Database::errorMessage() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

// Autocommit is off exactly while a transaction is open, even one begun by plain SQL. The mode has
// no effect on a nested one.
Transaction::Transaction(Database& db, Mode mode) : db_(db), nested_(sqlite3_get_autocommit(db.handle()) == 0) {
  if (nested_) {
    // The same name serves at every depth because SQLite resolves it to the most recent savepoint,
    // so inner transactions must end before outer ones.
    db_.execute("SAVEPOINT nested");
  } else {
    db_.execute(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  }
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      if (nested_) {
        db_.execute("ROLLBACK TO nested");
        // Rolling back to a savepoint leaves it open. Without this release, the enclosing
        // transaction's own "nested" would resolve to this one.
        db_.execute("RELEASE nested");
      } else {
        db_.execute("ROLLBACK");
      }
    } catch (...) {
      // A failed statement may already have ended the transaction; nothing is left to undo.
    }
  }
}

void Transaction::commit() {
  db_.execute(nested_ ? "RELEASE nested" : "COMMIT");
  // Set only after success: if the commit throws, the destructor still tries to roll back.
  done_ = true;
}

bool isNull(const Value& v) { return std::holds_alternative<std::nullptr_t>(v); }

std::optional<std::int64_t> asInt(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // A real outside the 64-bit range (or NaN) has no integer value; converting it is undefined.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The negated form also catches NaN, which fails both comparisons. The upper bound is strict
    // because 2^63 is one past the largest integer, while -2^63 fits. Fractions are cut towards
    // zero: -2.9 gives -2.
    if (!(*d >= -kLimit && *d < kLimit)) return std::nullopt;
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<double> asDouble(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// Numbers are not turned into text: a stored 5 gives none.
std::optional<std::string> asText(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

}  // namespace pluro::store
