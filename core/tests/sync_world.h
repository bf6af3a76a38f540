#pragma once
// A small world for testing sync for real: the reference sync service running in this process
// on 127.0.0.1 with a fresh database (SQLite, or PostgreSQL in the runs that ask for it:
// server/tests/test_storage.h), and replicas, each a whole core on its own data folder,
// signed in and driven through its bridge commands, the way the interface drives it.
// Shared by the convergence and crash tests and by the sync benchmarks.

#include <httplib.h>
#include <pthread.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time_source.h"
#include "core.h"
#include "http_server.h"
#include "platform/credential_store.h"
#include "storage.h"
#include "test_storage.h"

namespace pluro::server {
class Service;
}

namespace pluro::testing {

using nlohmann::json;

// A folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The reference service, listening on 127.0.0.1 on a port of its own choice.
class LocalService {
 public:
  // `pageSize`: rows per pulled page.
  explicit LocalService(int pageSize = 1000);
  ~LocalService();
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The service's storage, to read what it holds; it serialises its own calls.
  server::Storage& storage() { return *storage_; }
  // Called on the service's thread with the path of every request before it is handled (the
  // request is then handled as usual); empty to stop.
  void onRequest(std::function<void(const std::string& path)> hook);
  // Processor time (user and system, seconds) used so far by the service's threads (its event
  // loop and its workers): the service's share of a process that also runs the clients.
  double cpuSeconds();

 private:
  ScratchFolder folder_;
  std::unique_ptr<server::testing::TestDatabase> database_;
  std::mutex hookMutex_;
  std::function<void(const std::string&)> hook_;
  std::unique_ptr<server::Storage> storage_;
  std::unique_ptr<server::Service> service_;
  std::unique_ptr<server::HttpServer> http_;
  int port_ = 0;
};

// A credential store in memory, or kept in a file so that it outlives the process.
class TestCredentials : public CredentialStore {
 public:
  explicit TestCredentials(std::optional<std::filesystem::path> file = std::nullopt);
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  void save();
  std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  json items_ = json::object();
};

// One computer: a core on `folder`/mirel.db talking to the service at `serviceAddress`.
class Replica {
 public:
  Replica(const std::filesystem::path& folder, const std::string& serviceAddress,
          std::shared_ptr<const base::Clock> clock, bool credentialsOnDisk = false);
  ~Replica();

  // Runs a bridge command and answers its value; throws std::runtime_error with the
  // command's text when it fails.
  json call(const std::string& name, json args = json::object());
  // The same, answering the failure's text instead of throwing (empty on success).
  bridge::Answer answer(const std::string& name, json args = json::object());

  const std::string& databasePath() const { return databasePath_; }
  Core& core() { return *core_; }

 private:
  std::string databasePath_;
  TestCredentials credentials_;
  std::unique_ptr<Core> core_;
};

// The synchronised rows of a database, comparable between computers: table name to the rows,
// in key order, with the columns that travel (key, sent and received-only columns, times).
// Booleans are true/false; `owner_id` is in local form.
json syncedRows(const std::string& databasePath);
// What the service holds in one account's own stream, in the same form (without the
// received-only columns, which this form leaves out of both sides when `withReceived` is
// false).
json serviceRows(server::Storage& storage, const std::string& userId);
// `syncedRows` without the received-only columns.
json withoutReceived(const json& rows);

// The first difference between two sets of rows, as a readable text; empty when equal.
std::string firstDifference(const json& left, const json& right, const std::string& leftName,
                            const std::string& rightName);

// The convergence scenario: three replicas of one account do a seeded random sequence of
// operations and syncs, then sync until quiet. Answers an empty text when every replica and
// the service hold the same data and every created activity exists everywhere (live unless
// deleted), else what went wrong.
struct ConvergenceOptions {
  int steps = 120;
  bool verbose = false;  // prints every operation
  // Services that run already, on one database: replica i talks to the address
  // `serviceAddresses[i % size]`, and `serviceStorage`, a storage on their database, is what the
  // replicas are compared with. Empty: a LocalService of the scenario's own.
  std::vector<std::string> serviceAddresses;
  server::Storage* serviceStorage = nullptr;
};
std::string runConvergence(std::uint64_t seed, const ConvergenceOptions& options = {});

}  // namespace pluro::testing
