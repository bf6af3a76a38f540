#pragma once
// The ordered list of schema migrations of `mirel.db` and the runner that applies them.
//
// A migration that has shipped is never edited or removed: databases in the field record
// each applied version with a checksum of its SQL, and the runner refuses a database whose
// recorded migration is missing or changed. A schema change is always a new, higher version.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/database.h"

namespace pluro::store {

struct Migration {
  int version;
  std::string description;
  std::string sql;
};

// Raised when the database cannot be brought to the current schema; the text is for the user.
class MigrationError : public std::runtime_error {
 public:
  explicit MigrationError(const std::string& message) : std::runtime_error(message) {}
};

// Versions 1 to 13 of the application's schema, in order.
const std::vector<Migration>& schemaMigrations();

// Hex SHA-256 of a migration's SQL text, as recorded by the runner.
std::string migrationChecksum(const std::string& sql);

// Applies, in ascending version, every migration of `list` not yet recorded in `db`, each
// inside its own transaction together with its record, so a failure leaves neither the
// migration's changes nor its record behind and the next load tries it again. Before
// applying anything it refuses a database whose recorded versions are missing from `list`
// or whose recorded checksum differs. `now` stamps the records.
void runMigrations(Database& db, const std::vector<Migration>& list, std::int64_t now);

// What the store keeps beside the schema to answer this computer's frequent questions
// quickly. It is not part of the numbered schema (nothing stored depends on it and no peer
// sees it): it is checked on every open, after the migrations, under names starting with
// `local_`, and rebuilt from the rows whenever any part of it is missing.
//
// local_pending_counts holds, per owner, space and priority ('' for none), how many open
// top-level activities there are (live, not done, no parent). Triggers on `tasks` keep it
// exact through every write, on any connection, so the pending counts read a few dozen rows
// instead of every activity.
void ensureLocalSummaries(Database& db);
// After a purge of another owner's rows (all of them, or all but those of `keptSpaces`): the
// kept counts drop their groups of the purged spaces, so nothing of them lingers, not even at 0.
void dropCountsOf(Database& db, const std::string& owner,
                  const std::optional<std::vector<std::string>>& keptSpaces = std::nullopt);
// After a table-wide wipe or drop: the kept counts lose the groups nothing is left in.
void pruneLocalCounts(Database& db);

// Indexes the calendar-like reads need and the numbered schema does not hold, created on
// every open when missing (`CREATE INDEX IF NOT EXISTS`): the live activities by due date
// (with the columns the agenda's counts and its undated tray filter and sort on, so those
// are answered from the index alone), the repeating ones by due date (the agenda's ghosts),
// the live attendance sessions by check-in, and the
// tasks by finishing time and by last change (the day's last activity of the workday
// dialogs). A store of other migrations (the tests') gets the ones whose tables it has.
void ensureLocalIndexes(Database& db);

}  // namespace pluro::store
