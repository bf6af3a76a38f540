#pragma once
// The one database handle of a run. The database is opened on first use: the file and its
// folder are created, foreign keys are switched on, missing migrations are applied, then the
// WAL journal and a 5000 ms busy timeout are set. The outcome is remembered: when opening
// fails, every later use fails with the same text until the program is started again.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/time_source.h"
#include "store/database.h"
#include "store/migrations.h"

namespace pluro::store {

// The store could not be opened; the text explains why and is meant for the user.
class StoreUnavailable : public std::runtime_error {
 public:
  explicit StoreUnavailable(const std::string& message) : std::runtime_error(message) {}
};

using base::Logger;

class Store {
 public:
  Store(std::string path, const base::Clock& clock, std::vector<Migration> migrations = schemaMigrations(),
        Logger log = base::logToStderr);

  // The open database; opens it on the first call. Not thread-safe: the core's serial
  // executor is its only user.
  Database& db();
  const base::Clock& clock() const { return clock_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  const base::Clock& clock_;
  std::vector<Migration> migrations_;
  Logger log_;
  std::unique_ptr<Database> db_;
  std::optional<std::string> failure_;
};

}  // namespace pluro::store
