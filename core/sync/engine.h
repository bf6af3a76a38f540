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

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time_source.h"
#include "store/database.h"
#include "sync/service_client.h"
#include "sync/tables.h"

namespace pluro::sync {

inline constexpr const char* kNoActiveSession = "No hay sesión activa.";

struct RunOutcome {
  int pushed = 0;
  int applied = 0;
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
  // no session, rows that could not be applied) or another exception for a store failure.
  RunOutcome run();
  // Waits for a run in flight, if any, without starting one.
  void waitForRun();

  // Rows waiting for upload: dirty rows of all fifteen tables, all owners, tombstones too.
  int pendingCount();

  // Called after a run that applied at least one pulled row.
  void setAfterSync(std::function<void()> listener) { afterSync_ = std::move(listener); }

  // Short work on the engine's connection outside a run (session record, local-data
  // operations); serialised with the other such calls.
  template <typename F>
  auto withDatabase(F&& work) {
    std::lock_guard lock(sideMutex_);
    return work(connection(side_));
  }

 private:
  struct Failure {
    const SyncTable* table;
    nlohmann::json row;
    std::string error;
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
                  int& applied);
  void applyRow(store::Database& db, const SyncTable& table, const nlohmann::json& row, const std::string& userId);
  static std::string upsertText(const SyncTable& table, std::uint64_t carried);
  void retry(store::Database& db, const std::string& userId, std::vector<Failure>& failures, int& applied);
  void saveCursor(store::Database& db, const std::string& owner, std::int64_t seq, std::int64_t now);

  std::string path_;
  ServiceClient& client_;
  const base::Clock& clock_;
  std::function<void()> prepare_;
  std::once_flag prepared_;
  std::function<void()> afterSync_;

  std::mutex runMutex_;
  std::optional<std::shared_future<RunOutcome>> running_;
  std::unique_ptr<store::Database> runDb_;  // used only inside the single-flight run
  // Upsert text of a pulled row by table and the set of optional columns it carries; used
  // only inside the run.
  std::map<std::pair<const SyncTable*, std::uint64_t>, std::string> applyStatements_;

  std::mutex sideMutex_;
  std::unique_ptr<store::Database> side_;
};

// Removes every row of one shared owner's stream from every synced table but the singletons,
// children first, then its cursor. Nothing happens for the own stream ('').
void purgeStream(store::Database& db, const std::string& owner);

// Removes the rows of every space of one shared owner that is not in `spaces` (the spaces that
// owner still shares with this account): the spaces, their blocks, statuses, tags and
// activities, and the activities' child rows. Nothing happens for the own stream ('').
void purgeUnsharedSpaces(store::Database& db, const std::string& owner, const std::vector<std::string>& spaces);

// The pending count as one statement over the fifteen tables.
int countPending(store::Database& db);

}  // namespace pluro::sync
