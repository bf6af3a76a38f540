/*
 * Runs a sync service and several replicas in one process and checks that they end with the same
 * rows. A scenario seeded by one number signs the replicas in to one account, plays random
 * commands on them under slightly skewed clocks, syncs until nothing is left to send, then
 * compares. Rows from a replica's database and from the service's storage are brought to the same
 * JSON shape, table by table, so that one comparison serves both. The service must be listening
 * before a replica is made, and must outlive it. An empty string means success throughout; other
 * text describes the failure.
 */
#include "sync_world.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "service.h"
#include "store/database.h"
#include "sync/engine.h"
#include "sync/tables.h"

namespace pluro::testing {

namespace {

// The generator is seeded once per process and shared by callers, so the mutex keeps two threads
// from drawing at once. The 64-bit draw is written in hex, which is safe to use in a folder name.
std::string randomSuffix() {
  static std::mt19937_64 generator(std::random_device{}());
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ostringstream out;
  out << std::hex << generator();
  return out.str();
}

// SQLite has no boolean type, so the caller says which columns are booleans. For those, NULL and 0
// become false and 1 becomes true; serviceRows maps null to false as well, so an unset flag
// doesn't count as a difference. In other columns NULL stays null.
json toJson(const store::Value& value, bool boolean) {
  if (std::holds_alternative<std::nullptr_t>(value)) return boolean ? json(false) : json(nullptr);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return boolean ? json(*i == 1) : json(*i);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  return std::get<std::string>(value);
}

// The columns compared for one table: the key (the natural key for links and reminders,
// whose local `id` is this computer's own), then what travels.
std::vector<std::string> keyColumns(const sync::SyncTable& table) {
  // A singleton table has no key columns, so keyOf gives "[]" for its row and two sides match on
  // that.
  if (table.singleton) return {};
  std::vector<std::string> key = {"owner_id"};
  key.insert(key.end(), table.key.begin(), table.key.end());
  return key;
}

// Key columns are left out because both callers add them separately. withReceived is true for a
// replica's own rows and false for the service's, which are compared after withoutReceived has
// dropped the same columns.
std::vector<std::string> valueColumns(const sync::SyncTable& table, bool withReceived) {
  std::vector<std::string> columns;
  for (const auto& c : table.sent) {
    if (std::find(table.key.begin(), table.key.end(), c) == table.key.end()) columns.push_back(c);
  }
  if (withReceived) columns.insert(columns.end(), table.receivedOnly.begin(), table.receivedOnly.end());
  columns.insert(columns.end(), {"created_at", "updated_at"});
  // Singleton rows are read without a deletion mark, so the column must not be selected for them.
  if (!table.singleton) columns.emplace_back("deleted_at");
  return columns;
}

// Builds an array in the order of keyColumns, for example ["","abc"] for an owner and one id. A
// column absent from the row becomes null instead of throwing.
json keyOf(const sync::SyncTable& table, const json& row) {
  json key = json::array();
  for (const auto& c : keyColumns(table)) key.push_back(row.value(c, json()));
  return key;
}

// Orders by the text of the dumped key, so the result doesn't depend on the order in which the
// database or the storage returned the rows. The order is textual: a key holding 10 sorts before
// one holding 2.
void sortByKey(const sync::SyncTable& table, json& rows) {
  std::sort(rows.begin(), rows.end(),
            [&](const json& a, const json& b) { return keyOf(table, a).dump() < keyOf(table, b).dump(); });
}

// The limit counts bytes, and the ellipsis is added on top of it. Text of exactly the limit is
// returned whole.
std::string clip(const std::string& text, std::size_t limit = 600) {
  return text.size() <= limit ? text : text.substr(0, limit) + "…";
}

}  // namespace

namespace {

// Memory-backed when the system has it: these tests kill processes, not the power, and every
// commit's flush to a disk would cost most of their time.
std::filesystem::path scratchRoot() {
  // With an error code, a missing directory reads as false instead of throwing, and the system's
  // temporary folder is used.
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0) return memory;
  return std::filesystem::temp_directory_path();
}

}  // namespace

// The random suffix keeps folders with the same prefix apart, also between test processes running
// at the same time.
ScratchFolder::ScratchFolder(const std::string& prefix) : path_(scratchRoot() / (prefix + randomSuffix())) {
  std::filesystem::create_directories(path_);
}

// The error code overload reports a failed removal without throwing, which in a destructor would
// end the process.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Built from the bottom up: the service refers to the opened storage, and the HTTP server to the
// service's metrics. Routes and observer are in place before start(), so the first request already
// finds them.
LocalService::LocalService(int pageSize)
    : folder_("pluro-service-"), database_(std::make_unique<server::testing::TestDatabase>(folder_.path())) {
  storage_ = database_->open();
  server::ServiceOptions options;
  options.pageSize = pageSize;
  options.lightPasswordHashing = true;
  options.files.folder = (folder_.path() / "files").string();
  options.fileLedger = server::files::openFileLedger(database_->address());
  service_ = std::make_unique<server::Service>(*storage_, options);
  http_ = std::make_unique<server::HttpServer>(service_->metrics());
  service_->mount(*http_);
  // The hook is copied under the lock and run after it is released. A hook may therefore block, or
  // call onRequest itself, without holding up other requests or deadlocking.
  http_->setObserver([this](const httplib::Request& req) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(hookMutex_);
      hook = hook_;
    }
    if (hook) hook(req.path);
  });
  // Port 0 lets the system pick a free port, so several services can run side by side; the port
  // returned is kept.
  port_ = http_->listen("127.0.0.1", 0);
  http_->start();
}

// Requests stop first, since the observer and the handlers use this object's members. The rest
// goes in the reverse order of construction, so nothing is destroyed while something built on it
// remains.
LocalService::~LocalService() {
  http_->stop();
  http_.reset();
  service_.reset();
  storage_.reset();
  database_.reset();
}

// Adds up the CPU time of the server's threads, not elapsed time: 1 s and 500000000 ns count as
// 1.5. A thread whose clock can't be read adds nothing.
double LocalService::cpuSeconds() {
  double total = 0;
  for (const pthread_t worker : http_->threads()) {
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(worker, &clock) == 0 && clock_gettime(clock, &used) == 0) {
      total += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
    }
  }
  return total;
}

// Replaces the previous hook; an empty function turns it off. A request that has already copied
// the old hook still runs it.
void LocalService::onRequest(std::function<void(const std::string& path)> hook) {
  std::lock_guard lock(hookMutex_);
  hook_ = std::move(hook);
}

// Without a file the credentials live in memory alone. With one, what an earlier process saved is
// loaded again, which lets a restarted replica resume its session.
TestCredentials::TestCredentials(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (file_ && std::filesystem::exists(*file_)) {
    std::ifstream in(*file_);
    // Parsing without exceptions gives a discarded value for broken text; that isn't an object, so
    // the store starts empty.
    items_ = json::parse(in, nullptr, false);
    if (!items_.is_object()) items_ = json::object();
  }
}

// A missing key gives nullopt, while a stored value that isn't a string would make get throw.
std::optional<std::string> TestCredentials::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  return it->get<std::string>();
}

void TestCredentials::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  items_[key] = value;
  save();
}

void TestCredentials::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  items_.erase(key);
  save();
}

// Writes the whole set on each change. It takes no lock itself: set and remove call it with mutex_
// held, which also keeps two writers off the same ".new" file.
void TestCredentials::save() {
  if (!file_) return;
  // Written aside and renamed, so a process killed mid-write leaves the old token whole.
  const auto aside = file_->string() + ".new";
  {
    // The inner scope closes the stream before the rename, so its buffer has been written out by
    // the time the file takes its final name.
    std::ofstream out(aside, std::ios::trunc);
    out << items_.dump();
  }
  std::filesystem::rename(aside, *file_);
}

// The service's address travels through an environment variable, which the whole process shares.
// Replicas with different addresses must therefore be made one after the other, not from several
// threads at once.
Replica::Replica(const std::filesystem::path& folder, const std::string& serviceAddress,
                 std::shared_ptr<const base::Clock> clock, bool credentialsOnDisk)
    : databasePath_((folder / "mirel.db").string()),
      credentials_(credentialsOnDisk ? std::optional(folder / "credentials.json") : std::nullopt) {
  std::filesystem::create_directories(folder);
  // The core reads the service's address when it is made.
  setenv("PLURO_SERVER_URL", serviceAddress.c_str(), 1);
  CoreOptions options;
  options.databasePath = databasePath_;
  options.clock = std::move(clock);
  options.log = [](const std::string&) {};
  core_ = std::make_unique<Core>(options);
  // The lambda captures this and hands out a pointer to credentials_, so the replica must stay
  // where it was built for as long as the core lives.
  core_->accounts().useCredentialStore([this] { return &credentials_; });
}

// The core goes first, while the credentials it points to still exist.
Replica::~Replica() { core_.reset(); }

// Returns a refusal as part of the answer, for callers that expect some; call() turns the same
// refusal into an exception.
bridge::Answer Replica::answer(const std::string& name, json args) {
  return core_->dispatcher().call(name, std::move(args));
}

// Throws when the command is refused, with the command's name in front of the error, so a step
// that must succeed needs no check of its own.
json Replica::call(const std::string& name, json args) {
  bridge::Answer answer = core_->dispatcher().call(name, std::move(args));
  if (!answer.ok) throw std::runtime_error(name + ": " + answer.error);
  return answer.valueJson();
}

// Reads through a connection of its own, so the replica's core may still be open on the same file.
// The result maps each table name to its rows in key order.
json syncedRows(const std::string& databasePath) {
  store::Database db(databasePath);
  // Waits up to 5 seconds for a lock held by another connection instead of failing at once.
  db.exec("PRAGMA busy_timeout = 5000");
  json out = json::object();
  for (const auto& table : sync::syncTables()) {
    auto columns = keyColumns(table);
    const auto values = valueColumns(table, true);
    columns.insert(columns.end(), values.begin(), values.end());
    std::string select;
    for (const auto& c : columns) select += (select.empty() ? "" : ", ") + c;
    json rows = json::array();
    for (const auto& row : db.query("SELECT " + select + " FROM " + table.name)) {
      json object = json::object();
      // Booleans are recognised by column name, since the stored value alone can't tell 1 from
      // true.
      for (const auto& c : columns) object[c] = toJson(row.get(c), sync::isBooleanColumn(c));
      rows.push_back(std::move(object));
    }
    sortByKey(table, rows);
    out[table.name] = std::move(rows);
  }
  return out;
}

// Works on a copy and drops the columns that serviceRows doesn't produce. Without this, each row
// of a table with such columns would differ from the service's.
json withoutReceived(const json& rows) {
  json out = rows;
  for (const auto& table : sync::syncTables()) {
    for (auto& row : out[table.name]) {
      for (const auto& c : table.receivedOnly) row.erase(c);
    }
  }
  return out;
}

// Rebuilds the service's rows in the shape that syncedRows gives, without the received columns.
// Each table starts as an empty array, so one without rows compares equal to an empty local table.
json serviceRows(server::Storage& storage, const std::string& userId) {
  json out = json::object();
  for (const auto& table : sync::syncTables()) out[table.name] = json::array();
  for (const auto& stored : storage.rowsSince(userId, 0, 1 << 30, std::nullopt)) {
    // The pointer stays null for a row of a table that isn't synced here, and the row is then
    // skipped.
    const sync::SyncTable* table = nullptr;
    for (const auto& t : sync::syncTables()) {
      if (t.name == stored.table) table = &t;
    }
    if (!table) continue;
    const json data = json::parse(stored.data, nullptr, false);
    json row = json::object();
    // Replicas hold the signed-in user's rows under an empty owner, so the same value is put here
    // to make the keys match.
    if (!table->singleton) row["owner_id"] = "";
    for (const auto& c : table->key) row[c] = data.value(c, json());
    for (const auto& c : valueColumns(*table, false)) {
      json value = data.value(c, json());
      // Mirrors toJson, where a NULL boolean reads as false.
      if (sync::isBooleanColumn(c) && value.is_null()) value = false;
      row[c] = value;
    }
    out[table->name].push_back(std::move(row));
  }
  for (const auto& table : sync::syncTables()) sortByKey(table, out[table.name]);
  return out;
}

// Looks at the tables in order and returns the first difference, or "" when there is none. Within
// a table, rows missing on the right or differing come before rows found only on the right. Both
// arguments need an entry for each synced table, because a lookup on a const JSON object doesn't
// create a missing one.
std::string firstDifference(const json& left, const json& right, const std::string& leftName,
                            const std::string& rightName) {
  for (const auto& table : sync::syncTables()) {
    std::map<std::string, json> a;
    std::map<std::string, json> b;
    // Rows are matched by key, not position, so one extra row doesn't make those after it look
    // different. Two rows with the same key would collapse into the later one.
    for (const auto& row : left[table.name]) a[keyOf(table, row).dump()] = row;
    for (const auto& row : right[table.name]) b[keyOf(table, row).dump()] = row;
    for (const auto& [key, row] : a) {
      auto other = b.find(key);
      if (other == b.end()) return table.name + " " + key + ": only in " + leftName + ": " + clip(row.dump());
      // Compares the whole object, so an extra column counts as a difference too.
      if (other->second != row) {
        return table.name + " " + key + ": differs\n  " + leftName + ": " + clip(row.dump()) + "\n  " + rightName +
               ": " + clip(other->second.dump());
      }
    }
    for (const auto& [key, row] : b) {
      if (!a.count(key)) return table.name + " " + key + ": only in " + rightName + ": " + clip(row.dump());
    }
  }
  return "";
}

namespace {

// A clock of one computer: the world's time, off by a fixed amount.
class SkewedClock final : public base::Clock {
 public:
  // The world clock is shared between replicas, so advancing it moves them together and keeps the
  // distance between them. With the world at 1000, a skew of -1 reads 999.
  SkewedClock(std::shared_ptr<base::ManualClock> world, std::int64_t skew) : world_(std::move(world)), skew_(skew) {}
  std::int64_t nowMs() const override { return world_->nowMs() + skew_; }

 private:
  std::shared_ptr<base::ManualClock> world_;
  std::int64_t skew_;
};

// settle() lists the replica numbers 0, 1 and 2 by hand, so a change here must be made there as
// well.
constexpr int kReplicas = 3;

// One random run, used once: run() sets everything up, plays the steps, settles and checks. Its
// choices come from random_ in a fixed sequence, so an added, removed or reordered draw changes
// what an existing seed plays.
class Scenario {
 public:
  Scenario(std::uint64_t seed, const ConvergenceOptions& options)
      : seed_(seed), options_(options), random_(seed), folder_("pluro-convergence-") {}

  std::string run() {
    // A caller that gives its own addresses must also give the storage behind them, since check()
    // reads the service's rows directly from it.
    std::vector<std::string> addresses = options_.serviceAddresses;
    storage_ = options_.serviceStorage;
    if (addresses.empty()) {
      static constexpr int kPageSizes[] = {2, 5, 1000};
      // Drawn only when the scenario starts its own service, so the same seed plays a different
      // run against addresses given by the caller.
      const int pageSize = kPageSizes[below(3)];
      note("page size " + std::to_string(pageSize));
      service_ = std::make_unique<LocalService>(pageSize);
      addresses = {service_->address()};
      storage_ = &service_->storage();
    }
    // A fixed start, not the real time, keeps the timestamps of a seed the same from run to run.
    world_ = std::make_shared<base::ManualClock>(1773489600000);
    for (int i = 0; i < kReplicas; ++i) {
      // Clocks a millisecond apart at most, so that equal times between computers happen.
      const std::int64_t skew = static_cast<std::int64_t>(below(3)) - 1;
      // Addresses are dealt out in turn: with two of them, replicas 0 and 2 use the first and
      // replica 1 the second.
      replicas_.push_back(std::make_unique<Replica>(folder_.path() / ("replica-" + std::to_string(i)),
                                                    addresses[static_cast<std::size_t>(i) % addresses.size()],
                                                    std::make_shared<SkewedClock>(world_, skew)));
      // Holds the place for a connection that reader() opens on first use.
      readers_.push_back(nullptr);
    }
    const json credentials = {{"email", "seed-" + std::to_string(seed_) + "@example.com"},
                              {"password", "correct horse battery"}};
    try {
      // The first replica creates the account and the others sign in to it, so they share one set
      // of rows. The user id is kept for reading that account's rows from the service.
      userId_ = replicas_[0]->call("signUp", credentials)["userId"].get<std::string>();
      for (int i = 1; i < kReplicas; ++i) replicas_[i]->call("signIn", credentials);
      for (int step = 0; step < options_.steps; ++step) {
        // Advances by 0, 1 or 2 ms, so neighbouring steps can fall on the same time and have to be
        // ordered by something else.
        world_->advance(static_cast<std::int64_t>(below(3)));
        act(static_cast<int>(below(kReplicas)));
      }
      // Checking makes sense only after settling: before that, replicas may rightly differ.
      if (auto failure = settle(); !failure.empty()) return report(failure);
    } catch (const std::exception& error) {
      return report(error.what());
    }
    return report(check());
  }

 private:
  // Gives 0 to n - 1, so below(3) is 0, 1 or 2. n must be at least 1, because 0 - 1 wraps to the
  // largest value; any() tests for an empty list first for this reason.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  void note(const std::string& line) {
    log_.push_back(line);
    if (options_.verbose) std::cerr << line << "\n";
  }

  // Passes an empty failure through as success. Otherwise it adds the seed and the last 40 log
  // lines: with 100 lines, from is 60.
  std::string report(const std::string& failure) {
    if (failure.empty()) return "";
    std::string out = "seed " + std::to_string(seed_) + " (run it alone with PLURO_SYNC_SEED=" + std::to_string(seed_) +
                      "): " + failure + "\nlast operations:";
    const std::size_t from = log_.size() > 40 ? log_.size() - 40 : 0;
    for (std::size_t i = from; i < log_.size(); ++i) out += "\n  " + log_[i];
    return out;
  }

  // A second connection to the replica's database, beside the core's own. It is kept for the whole
  // run, so act() doesn't open one per query.
  store::Database& reader(int r) {
    if (!readers_[r]) {
      readers_[r] = std::make_unique<store::Database>(replicas_[r]->databasePath());
      readers_[r]->exec("PRAGMA busy_timeout = 5000");
    }
    return *readers_[r];
  }

  // Returns the first column of each row, with NULL as an empty string.
  std::vector<std::string> ids(int r, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : reader(r).query(sql)) out.push_back(store::asText(row.values().front()).value_or(""));
    return out;
  }

  // One of the ids, or nothing when there is none.
  std::optional<std::string> any(const std::vector<std::string>& list) {
    if (list.empty()) return std::nullopt;
    return list[below(list.size())];
  }

  // Keeps each id with a chance of one in two, so the result can be empty or the whole list.
  std::vector<std::string> someOf(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& id : list) {
      if (below(2) == 0) out.push_back(id);
    }
    return out;
  }

  // A command whose refusal is part of the game (the target went meanwhile); sync failures are not.
  json attempt(int r, const std::string& name, json args) {
    // Logged before the arguments are moved away, and before the call, so the log shows the
    // command even if it throws.
    note("replica " + std::to_string(r) + " " + name + " " + clip(args.dump(), 200));
    bridge::Answer answer = replicas_[r]->answer(name, std::move(args));
    if (!answer.ok) {
      note("  refused: " + answer.error);
      return nullptr;
    }
    return answer.valueJson();
  }

  // Uses call(), so a failed sync throws and ends the run with a report, unlike a refusal in
  // attempt().
  json sync(int r) {
    note("replica " + std::to_string(r) + " syncNow");
    json outcome = replicas_[r]->call("syncNow");
    note("  " + outcome.dump());
    return outcome;
  }

  // Targets are read from this replica's own database, so it acts on what it knows now, including
  // rows that another replica has already deleted. When there is no target, the step does nothing.
  void act(int r) {
    const auto liveSpaces = ids(r, "SELECT id FROM spaces WHERE owner_id = '' AND deleted_at IS NULL ORDER BY id");
    const auto liveTasks = ids(r, "SELECT id FROM tasks WHERE owner_id = '' AND deleted_at IS NULL ORDER BY id");
    const auto topTasks =
        ids(r, "SELECT id FROM tasks WHERE owner_id = '' AND deleted_at IS NULL AND parent_id IS NULL ORDER BY id");
    // The counter gives each step its own text, so two edits of the same row can't look alike by
    // accident.
    std::string name = std::to_string(seed_) + "-" + std::to_string(++counter_);
    // Cases that share a body make that action more likely: syncing has three chances in sixteen,
    // adding an activity two.
    switch (below(16)) {
      case 0:
      case 1:
      case 2: sync(r); break;
      case 3:
        if (auto space = attempt(r, "createSpace", {{"name", "Espacio " + name}}); space.is_object()) {
          note("  created space " + space.value("id", ""));
        }
        break;
      case 4:
        if (auto space = any(liveSpaces)) {
          // Deletes about one time in six, and only while this replica sees another live space, so
          // later steps still have somewhere to work.
          if (below(6) == 0 && liveSpaces.size() > 1) {
            attempt(r, "deleteSpace", {{"ownerId", ""}, {"spaceId", *space}});
            // Recorded whatever the answer was. check() uses the set to excuse deleted activities,
            // not to require that they are deleted.
            deletedSpaces_.insert(*space);
          } else {
            attempt(r, "renameSpace", {{"ownerId", ""}, {"spaceId", *space}, {"name", "Renombrado " + name}});
          }
        }
        break;
      case 5:
        if (auto space = any(liveSpaces)) {
          attempt(r, "createTag", {{"ownerId", ""}, {"spaceId", *space}, {"name", "tag" + name}});
        }
        break;
      case 6:
      case 7:
        if (auto space = any(liveSpaces)) {
          const auto tags = ids(r, "SELECT id FROM tags WHERE owner_id = '' AND deleted_at IS NULL AND space_id = '" +
                                       *space + "' ORDER BY id");
          json args = {{"ownerId", ""}, {"spaceId", *space}, {"text", "Actividad " + name}};
          // With no live tags in the space, the argument is left out altogether rather than sent
          // empty.
          if (!tags.empty()) args["tagIds"] = someOf(tags);
          if (auto task = attempt(r, "addTask", args); task.is_object()) remember(task, *space, std::nullopt);
        }
        break;
      case 8:
        if (auto parent = any(topTasks)) {
          if (auto task = attempt(r, "addSubtask", {{"parentId", *parent}, {"text", "Subtarea " + name}});
              task.is_object()) {
            remember(task, task.value("spaceId", ""), *parent);
          }
        }
        break;
      case 9:
      case 10:
        if (auto task = any(liveTasks)) {
          if (below(2) == 0) {
            attempt(r, "editTask", {{"id", *task}, {"text", "Editada " + name}});
          } else {
            attempt(r, "updateTaskDetails", {{"id", *task}, {"notes", "Notas " + name}});
          }
        }
        break;
      case 11:
        if (auto task = any(liveTasks)) {
          // A live activity that isn't among the top-level ones has a parent, and subtasks are
          // toggled by a command of their own.
          const bool subtask = std::find(topTasks.begin(), topTasks.end(), *task) == topTasks.end();
          attempt(r, subtask ? "toggleSubtaskDone" : "toggleTaskDone", {{"id", *task}});
        }
        break;
      case 12:
        if (auto task = any(topTasks)) {
          // The join limits the choice to live tags of the activity's own space.
          const auto tags = ids(r,
                                "SELECT g.id FROM tags g JOIN tasks t ON t.owner_id = g.owner_id AND t.space_id = "
                                "g.space_id WHERE t.owner_id = '' AND t.id = '" +
                                    *task + "' AND g.deleted_at IS NULL ORDER BY g.id");
          attempt(r, "updateTaskTags", {{"id", *task}, {"tagIds", someOf(tags)}});
        }
        break;
      case 13:
        if (auto task = any(liveTasks)) {
          attempt(r, "deleteTask", {{"id", *task}});
          deletedTasks_.insert(*task);
        }
        break;
      case 14:
      case 15: {
        const auto comments =
            ids(r, "SELECT id FROM task_comments WHERE owner_id = '' AND deleted_at IS NULL ORDER BY id");
        const std::size_t choice = below(4);
        // Adds a comment in half of the draws, and in all of them while there is none to edit or
        // delete.
        if (choice < 2 || comments.empty()) {
          if (auto task = any(liveTasks)) attempt(r, "addComment", {{"taskId", *task}, {"body", "Comentario " + name}});
        } else if (choice == 2) {
          attempt(r, "saveComment", {{"id", *any(comments)}, {"body", "Corregido " + name}});
        } else {
          attempt(r, "deleteComment", {{"id", *any(comments)}});
        }
        break;
      }
    }
  }

  // Notes an activity whose creation was answered, so check() can demand it later. The space in
  // the answer wins over the one passed in, which is a fallback.
  void remember(const json& task, const std::string& space, const std::optional<std::string>& parent) {
    const std::string id = task.value("id", "");
    if (id.empty()) return;
    note("  created activity " + id);
    created_.push_back({id, task.value("spaceId", space), parent});
  }

  // Syncs every replica, in a random order each round, until a round in which none of them had
  // anything to send: then each has pulled everything the service holds.
  std::string settle() {
    note("settling");
    for (int round = 0; round < 8; ++round) {
      std::vector<int> order = {0, 1, 2};
      std::shuffle(order.begin(), order.end(), random_);
      int pushed = 0;
      // A replica that syncs early in a round misses what a later one sends, so the counts are
      // summed over the round: 3, 0 and 1 give 4, and another round follows.
      for (int r : order) pushed += sync(r)["pushed"].get<int>();
      if (pushed == 0) return "";
    }
    return "still sending rows after 8 rounds of syncs";
  }

  // The tests go from cheap to detailed, and later ones rely on earlier ones: once the replicas
  // are known to be equal, replica 0 stands for the others against the service and in the search
  // for lost activities.
  std::string check() {
    std::vector<json> rows;
    for (int r = 0; r < kReplicas; ++r) {
      // A row still waiting to be sent would also show up as a difference, but this names the
      // cause.
      const int pending = sync::countPending(reader(r));
      if (pending != 0) return "replica " + std::to_string(r) + " still has " + std::to_string(pending) + " dirty rows";
      rows.push_back(syncedRows(replicas_[r]->databasePath()));
    }
    for (int r = 1; r < kReplicas; ++r) {
      if (auto difference = firstDifference(rows[0], rows[r], "replica 0", "replica " + std::to_string(r));
          !difference.empty()) {
        return "the replicas differ: " + difference;
      }
    }
    if (auto difference =
            firstDifference(withoutReceived(rows[0]), serviceRows(*storage_, userId_), "replica 0", "service");
        !difference.empty()) {
      return "a replica and the service differ: " + difference;
    }
    // Every activity created anywhere is everywhere; one that nothing deleted (neither it, its
    // parent nor its space) is live.
    std::map<std::string, json> tasks;
    for (const auto& row : rows[0]["tasks"]) tasks[row["id"].get<std::string>()] = row;
    for (const auto& activity : created_) {
      auto found = tasks.find(activity.id);
      // Deletion leaves a row with deleted_at set, so an activity must be found even if it was
      // deleted.
      if (found == tasks.end()) return "activity " + activity.id + " was lost";
      // One level of parent is enough, because act() adds subtasks to top-level activities only.
      const bool deleted = deletedTasks_.count(activity.id) || deletedSpaces_.count(activity.space) ||
                           (activity.parent && deletedTasks_.count(*activity.parent));
      if (!deleted && !found->second["deleted_at"].is_null()) {
        return "activity " + activity.id + " is deleted though nothing deleted it";
      }
    }
    return "";
  }

  // What check() needs to decide whether a deletion explains a missing activity: its own id, its
  // space when created and its parent, if it has one.
  struct Created {
    std::string id;
    std::string space;
    std::optional<std::string> parent;
  };

  std::uint64_t seed_;
  ConvergenceOptions options_;
  std::mt19937_64 random_;
  // Members are destroyed in reverse order, so the readers close first, then the replicas, then
  // the service, and the folder holding the databases is removed last.
  ScratchFolder folder_;
  std::unique_ptr<LocalService> service_;
  // Not owned: it points into service_ or to the storage passed in the options.
  server::Storage* storage_ = nullptr;
  std::shared_ptr<base::ManualClock> world_;
  std::vector<std::unique_ptr<Replica>> replicas_;
  std::vector<std::unique_ptr<store::Database>> readers_;
  std::string userId_;
  std::vector<std::string> log_;
  std::vector<Created> created_;
  std::set<std::string> deletedTasks_;
  std::set<std::string> deletedSpaces_;
  int counter_ = 0;
};

}  // namespace

// Returns "" when the replicas and the service agree, otherwise a report with the seed that
// repeats the run.
std::string runConvergence(std::uint64_t seed, const ConvergenceOptions& options) {
  Scenario scenario(seed, options);
  return scenario.run();
}

}  // namespace pluro::testing
