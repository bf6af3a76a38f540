#pragma once
// The sync engine: pushes every locally changed row, in batches that each stay far below the
// service's body cap (parents before children across them), then pulls each owner's
// change stream from its cursor and applies the rows by last-write-wins on `updated_at`,
// never overwriting a row still waiting for upload unless the service's copy is newer.
//
// It works on its own connection to the database (WAL and a 5000 ms busy timeout make it
// safe beside the store's), so the interface's reads and writes never wait on the network:
// rows are applied one statement each, in short transactions that also save the cursor of
// the last page they hold. A transaction takes the pages already downloaded (the next page is
// fetched while one is applied) for at most a quarter of a second, and is never held across a
// download. A run is single-flight: a run requested while one is going gets that run's outcome.
//
// A pulled row is brought within the protocol's limits before it is stored (sync/pulled_rows.h);
// one that still cannot be stored (a row it names is missing, its key is unusable) is tried
// again after the run's pulls, and if it still fails it is set aside in `local_sync_set_aside`
// rather than failing the run: the cursors go on, the row is logged once, and every later run
// tries it again until it applies or a newer version of it has been applied.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/time_source.h"
#include "store/database.h"
#include "sync/pulled_rows.h"
#include "sync/service_client.h"
#include "sync/tables.h"

namespace pluro::sync {

inline constexpr const char* kNoActiveSession = "No hay sesión activa.";
// The most pulled rows kept set aside per account; beyond it the oldest are dropped.
inline constexpr int kMaxSetAsideRows = 10'000;

struct RunOutcome {
  int pushed = 0;
  int applied = 0;  // pulled rows stored, or left as they were by the conflict rule
  // Pulled rows that changed something here. A row that comes back exactly as it is stored (a
  // push's own rows, read back by the pull that follows it) is applied without being written,
  // and counts only in `applied`. Rows of spaces no longer shared, removed by this run, count too.
  int changed = 0;
  std::int64_t at = 0;  // end of the run, epoch ms
};

class SyncEngine {
 public:
  // `prepare` runs before the engine first opens its connection (the store's own opening,
  // which applies the migrations).
  SyncEngine(std::string databasePath, ServiceClient& client, const base::Clock& clock,
             std::function<void()> prepare = nullptr);
  ~SyncEngine();

  // Runs a sync, or waits for the one already running. Throws SyncError (service failures,
  // no session) or another exception for a store failure; rows that cannot be applied are set
  // aside and do not fail it.
  RunOutcome run();
  // Waits for a run in flight, if any, without starting one.
  void waitForRun();

  // Rows waiting for upload: dirty rows of all fifteen tables, all owners, tombstones too.
  int pendingCount();

  // Called after a run in which at least one pulled row changed something here (a run that only
  // reads back rows already stored as they are does not call it: views would re-read nothing new).
  void setAfterSync(std::function<void()> listener) { afterSync_ = std::move(listener); }
  // Where the rows set aside are reported (once each); set before the first run.
  void setLog(base::Logger log) { log_ = std::move(log); }

  // Short work on the engine's connection outside a run (session record, local-data
  // operations); serialised with the other such calls.
  template <typename F>
  auto withDatabase(F&& work) {
    std::lock_guard lock(sideMutex_);
    return work(connection(side_));
  }

 private:
  // A pulled row not applied yet: one that failed in this run's pulls, or one set aside by an
  // earlier run (`stored`).
  struct Failure {
    const SyncTable* table;
    nlohmann::json row;
    std::string error;
    std::string owner;  // local form
    std::string key;    // keyText
    bool stored = false;
    bool applied = false;
  };
  struct Stream {
    std::string owner;  // local form
    std::int64_t safePoint = 0;
    std::int64_t cursor = 0;
    bool failed = false;
  };

  store::Database& connection(std::unique_ptr<store::Database>& slot);
  RunOutcome runOnce();
  int push(store::Database& db, const std::string& userId);
  void pullStream(store::Database& db, const std::string& userId, Stream& stream, std::vector<Failure>& failures,
                  RunOutcome& outcome);
  // Stores one pulled row; answers whether that changed the local row (a row already stored
  // exactly so, or a dirty one that wins, is not written). An activity whose parent is not
  // top-level here (or that has subtasks of its own) waits for a later pass (UnusableRow), or
  // with `flatten` is stored top-level. Throws UnusableRow or store::DatabaseError.
  bool applyRow(store::Database& db, const SyncTable& table, const nlohmann::json& row, const std::string& userId,
                bool flatten = false);
  // The error text when the row cannot be applied; counts it in `outcome` when it is.
  std::optional<std::string> tryApply(store::Database& db, const SyncTable& table, const nlohmann::json& row,
                                      const std::string& userId, bool flatten, RunOutcome& outcome);
  static std::string upsertText(const SyncTable& table, std::uint64_t carried);
  void retry(store::Database& db, const std::string& userId, std::vector<Failure>& failures, RunOutcome& outcome);
  // Adds the rows set aside by earlier runs that are still to be tried to `failures`; those of
  // another account, of an owner who no longer shares or superseded by a newer version go.
  // Answers the keys (owner, table, key) of every row set aside before this run.
  std::set<std::string> takeSetAside(store::Database& db, const std::string& userId, std::vector<Failure>& failures,
                                     const std::vector<std::string>& shared,
                                     const std::map<std::string, std::vector<std::string>>& sharedSpaces,
                                     const std::set<std::string>& unnamedSpaces);
  // Keeps the rows that still fail set aside and forgets those applied; answers the lines to
  // log (the rows set aside for the first time, the oldest dropped beyond the bound).
  std::vector<std::string> keepSetAside(store::Database& db, const std::string& userId,
                                        const std::vector<Failure>& failures, const std::set<std::string>& known,
                                        std::int64_t now);
  void saveCursor(store::Database& db, const std::string& owner, std::int64_t seq, std::int64_t now);

  std::string path_;
  ServiceClient& client_;
  const base::Clock& clock_;
  std::function<void()> prepare_;
  std::once_flag prepared_;
  std::function<void()> afterSync_;
  base::Logger log_ = base::logToStderr;

  std::mutex runMutex_;
  std::optional<std::shared_future<RunOutcome>> running_;
  std::unique_ptr<store::Database> runDb_;  // used only inside the single-flight run
  // Upsert text of a pulled row by table and the set of optional columns it carries; used
  // only inside the run.
  std::map<std::pair<const SyncTable*, std::uint64_t>, std::string> applyStatements_;
  BoundRow bound_;  // the row being applied, reused; only inside the run

  std::mutex sideMutex_;
  std::unique_ptr<store::Database> side_;
};

// Removes every row of one shared owner's stream from every synced table but the singletons,
// children first, then its cursor, and their kept counts. Nothing happens for the own stream
// (''). Answers how many rows went (the views then read again).
int purgeStream(store::Database& db, const std::string& owner);

// Removes the rows of every space of one shared owner that is not in `spaces` (the spaces that
// owner still shares with this account): the spaces, their blocks, statuses, tags and
// activities, and the activities' child rows, and their kept counts. Nothing happens for the
// own stream (''). Answers how many spaces went.
int purgeUnsharedSpaces(store::Database& db, const std::string& owner, const std::vector<std::string>& spaces);

// The pending count as one statement over the fifteen tables.
int countPending(store::Database& db);

}  // namespace pluro::sync
