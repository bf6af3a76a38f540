// The database a storage test runs on: a SQLite file by default, or, in the runs registered
// with PLURO_TEST_BACKEND=postgres, a fresh database on the PostgreSQL server that
// PLURO_TEST_POSTGRES names (a libpq address; scripts/postgres.sh starts a throwaway one). When
// that run finds no server, every test of the program is reported skipped, saying why.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "storage.h"

namespace pluro::server::testing {

// Whether this run of the tests is the PostgreSQL one.
bool onPostgres();

// A database of its own for one test, removed with it.
class TestDatabase {
 public:
  // On SQLite, the file `service.db` in `folder`; on PostgreSQL, a new database.
  explicit TestDatabase(const std::filesystem::path& folder);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What the service's `--db` takes to name it: the file's path, or a postgresql:// address.
  const std::string& address() const { return address_; }
  // A storage on it, with its schema brought up to date.
  std::unique_ptr<Storage> open() const;
  // Runs SQL on it over a connection of its own, as another program would.
  void execute(const std::string& sql) const;

 private:
  std::string address_;
  std::string name_;  // the PostgreSQL database's, empty on SQLite
};

}  // namespace pluro::server::testing
