/*
 * Gives each storage test a database and decides, from environment variables, whether it is a
 * SQLite file or a new PostgreSQL database. The constructor settles the backend once: an empty
 * `name_` means SQLite, and the later methods branch on that rather than on the environment. On
 * PostgreSQL, creating and dropping go through short-lived connections to the server's own
 * address, while `open` and `execute` use the address built for the new database. Storages should
 * be released before their TestDatabase, since its destructor drops the database.
 */
#include "test_storage.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pg_storage.h"

namespace pluro::server::testing {
namespace {

// A variable set to an empty string counts as unset, so callers need only test for null.
const char* serverAddress() {
  const char* address = std::getenv("PLURO_TEST_POSTGRES");
  return address && *address ? address : nullptr;
}

// The PostgreSQL run without a server skips every test at once, with the reason. A skip here
// reports no test by name, so the line CTest reads as a skip is written for it.
class BackendEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (onPostgres() && !serverAddress()) {
      const char* why =
          "PLURO_TEST_POSTGRES names no PostgreSQL server, so the PostgreSQL run is skipped (scripts/test.sh starts a "
          "throwaway one; scripts/postgres.sh COMMAND runs any command beside one)";
      std::cout << "[  SKIPPED ] " << why << std::endl;
      GTEST_SKIP() << why;
    }
  }
};
// Registration happens during static initialization, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

struct ConnectionDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

Connection connect(const std::string& address) {
  Connection conn(PQconnectdb(address.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw std::runtime_error("cannot connect to the test's PostgreSQL server: " +
                             std::string(PQerrorMessage(conn.get())));
  }
  // Without this, libpq prints server notices to stderr, such as the one DROP DATABASE IF EXISTS
  // raises for a missing database.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

void run(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(result);
  // The message belongs to the result, so it is copied before PQclear frees it.
  const std::string error = PQresultErrorMessage(result);
  PQclear(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(sql + ": " + error);
}

std::string percentEncoded(const std::string& text) {
  static constexpr const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char is undefined for isalnum and would break the nibble
  // indexing: byte 0xC3 becomes %C3.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The server's address with another database: every option of PLURO_TEST_POSTGRES, whatever its
// form, as a postgresql:// address (the form the service's --db takes).
std::string addressOf(const std::string& database) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(serverAddress(), &error);
  if (!options) {
    const std::string why = error ? error : "out of memory";
    PQfreemem(error);
    throw std::runtime_error("PLURO_TEST_POSTGRES is not a libpq address: " + why);
  }
  std::string query = "dbname=" + percentEncoded(database);
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    if (!option->val || std::string(option->keyword) == "dbname") continue;
    query += "&" + std::string(option->keyword) + "=" + percentEncoded(option->val);
  }
  PQconninfoFree(options);
  return "postgresql://?" + query;
}

std::string randomName() {
  static std::mt19937_64 generator(std::random_device{}());
  static std::mutex mutex;
  // The generator is shared by the whole process, and drawing from it changes its state.
  std::lock_guard lock(mutex);
  std::ostringstream out;
  out << "pluro_test_" << std::hex << generator();
  return out.str();
}

}  // namespace

bool onPostgres() {
  const char* backend = std::getenv("PLURO_TEST_BACKEND");
  return backend && std::string(backend) == "postgres";
}

TestDatabase::TestDatabase(const std::filesystem::path& folder) {
  if (!onPostgres()) {
    address_ = (folder / "service.db").string();
    return;
  }
  if (!serverAddress()) throw std::runtime_error("PLURO_TEST_POSTGRES is not set");
  // The name is made here of letters and digits, never from outside: DDL takes no parameters.
  name_ = randomName();
  // The temporary connection closes at the end of this statement. template0 accepts an encoding
  // that differs from the template's own.
  run(connect(serverAddress()).get(), "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8'");
  address_ = addressOf(name_);
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  try {
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail.
    run(connect(serverAddress()).get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception& error) {
    // A destructor must not throw, so a failed drop is reported as a test failure instead.
    ADD_FAILURE() << "the test's database stays: " << error.what();
  }
}

std::unique_ptr<Storage> TestDatabase::open() const {
  return name_.empty() ? openSqliteStorage(address_) : openPostgresStorage(address_);
}

void TestDatabase::execute(const std::string& sql) const {
  if (!name_.empty()) {
    run(connect(address_).get(), sql);
    return;
  }
  sqlite3* db = nullptr;
  const bool opened = sqlite3_open(address_.c_str(), &db) == SQLITE_OK;
  char* error = nullptr;
  const bool ran = opened && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  // Read before sqlite3_close, as sqlite3_errmsg's text belongs to the handle. A failed open
  // usually still yields a handle, which needs closing too.
  const std::string why = error ? error : (db ? sqlite3_errmsg(db) : "out of memory");
  sqlite3_free(error);
  sqlite3_close(db);
  if (!ran) throw std::runtime_error(sql + ": " + why);
}

}  // namespace pluro::server::testing
