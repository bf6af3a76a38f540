#include "store/store.h"

#include <filesystem>
#include <iostream>

#include "store/search_index.h"

namespace pluro::store {

Store::Store(std::string path, const base::Clock& clock, std::vector<Migration> migrations, Logger log)
    : path_(std::move(path)), clock_(clock), migrations_(std::move(migrations)), log_(std::move(log)) {}

Database& Store::db() {
  if (db_) return *db_;
  if (failure_) throw StoreUnavailable(*failure_);
  try {
    std::filesystem::path file(path_);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    auto db = std::make_unique<Database>(path_);
    // Another process may be writing this file (a window and the command line at once): the
    // migrations and the first reads wait for its lock instead of failing at once.
    db->exec("PRAGMA busy_timeout = 5000");
    db->exec("PRAGMA foreign_keys = ON");
    runMigrations(*db, migrations_, clock_.nowMs());
    // The pending counts are read from these: without them the store cannot answer, so a
    // failure here is a failure to open.
    ensureLocalSummaries(*db);
    ensureLocalIndexes(*db);
    ensureSearchIndex(*db);
    try {
      db->query("PRAGMA journal_mode = WAL");
      // Sorting and grouping of long lists stay in memory, and a larger page cache keeps a
      // big space's rows from being read from the file again on every listing.
      db->query("PRAGMA temp_store = MEMORY");
      db->query("PRAGMA cache_size = -65536");
    } catch (const std::exception& error) {
      log_(std::string("No se pudieron aplicar los PRAGMA de SQLite: ") + error.what());
    }
    db_ = std::move(db);
    return *db_;
  } catch (const MigrationError& error) {
    failure_ = error.what();
  } catch (const std::exception& error) {
    failure_ = std::string("No se pudo abrir la base de datos: ") + error.what();
  }
  log_("Error cargando la base de datos: " + *failure_);
  throw StoreUnavailable(*failure_);
}

}  // namespace pluro::store
