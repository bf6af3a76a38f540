// Timings of the work-item commands as the interface runs them, through the dispatcher
// (argument checks, the hop to the store thread, the command's transaction and its JSON
// answer included) on a large database: 100,000 activities in 20 spaces, one of them holding
// 10,000; three tags on every activity; 10 % done; 20 % with two subtasks each. DispatchNoop
// and RunNoopInline give the dispatcher's own share.
//
//   build/bench/pluro_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"

namespace {

using json = nlohmann::json;

constexpr int kSpaces = 20;
constexpr int kActivities = 100000;
constexpr int kBigSpace = 10000;  // activities of space 0
constexpr int kTagsPerSpace = 12;

// Ids in UUID form, as the bridge requires: a kind in the first group, a number in the last.
std::string uuid(unsigned kind, std::uint64_t n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", kind, static_cast<unsigned long long>(n));
  return text;
}
std::string spaceId(int s) { return s == 0 ? "00000000-0000-4000-8000-000000000001" : uuid(0x5ace, s); }

class Fixture {
 public:
  static Fixture& get() {
    static Fixture fixture;
    return fixture;
  }
  pluro::Core& core() { return *core_; }
  const std::vector<std::string>& bigSpaceTasks() const { return bigSpaceTasks_; }

 private:
  Fixture() {
    // PLURO_BENCH_KEEP=1 keeps the seeded database for a look with sqlite3.
    keep_ = std::getenv("PLURO_BENCH_KEEP") != nullptr;
    dir_ = std::filesystem::temp_directory_path() / ("pluro-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const auto database = dir_ / "mirel.db";
    // PLURO_BENCH_SEED=FILE starts every run from the same copy of the seeded database (made
    // by the first run of this build when FILE is missing), which saves the seeding when the
    // runs are slow, as under callgrind.
    const char* seedFile = std::getenv("PLURO_BENCH_SEED");
    const bool reuse = seedFile && std::filesystem::exists(seedFile);
    if (reuse) std::filesystem::copy_file(seedFile, database);
    core_ = std::make_unique<pluro::Core>(pluro::CoreOptions{database.string(), nullptr});
    if (!reuse) {
      seed(core_->store().db());
      if (seedFile) core_->store().db().exec("VACUUM INTO '" + std::string(seedFile) + "'");
    }
    for (int n = 0; n < kBigSpace; ++n) bigSpaceTasks_.push_back(uuid(0x7a5c, n));
  }
  ~Fixture() {
    core_.reset();
    if (!keep_) std::filesystem::remove_all(dir_);
  }

  void seed(pluro::store::Database& db) {
    std::mt19937 random(42);
    const std::int64_t now = 1773489600000;
    const char* priorities[] = {"low", "medium", "high", "urgent", nullptr};
    pluro::store::Transaction transaction(db);
    pluro::store::Statement space(db, "INSERT INTO spaces (id, name, position, created_at) VALUES (?, ?, ?, ?)");
    pluro::store::Statement status(db,
                                   "INSERT INTO statuses (id, space_id, name, color, position, is_final, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
    pluro::store::Statement tag(
        db, "INSERT INTO tags (id, space_id, name, color, created_at) VALUES (?, ?, ?, '#2563eb', ?)");
    pluro::store::Statement task(db,
                                 "INSERT INTO tasks (id, text, done, status_id, position, space_id, parent_id, "
                                 "priority, created_at, updated_at, "
                                 "finished_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    pluro::store::Statement link(
        db, "INSERT INTO task_tags (id, task_id, tag_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)");
    for (int s = 0; s < kSpaces; ++s) {
      if (s > 0) {
        space.reset();
        space.bindAll({spaceId(s), "Space " + std::to_string(s), std::int64_t{s}, now}).step();
        const char* names[] = {"Inicio", "En proceso", "Finalizada"};
        const std::int64_t positions[] = {0, 1, 1000};
        for (int k = 0; k < 3; ++k) {
          status.reset();
          status
              .bindAll({uuid(0x5700 + k, s), spaceId(s), names[k], "#64748b", positions[k], std::int64_t{k == 2}, now})
              .step();
        }
      }
      for (int k = 0; k < kTagsPerSpace; ++k) {
        tag.reset();
        tag.bindAll({uuid(0x7a90, s * kTagsPerSpace + k), spaceId(s), "tag " + std::to_string(k), now}).step();
      }
    }
    auto statusOf = [](int s, int k) {
      if (s == 0) return std::string("00000000-0000-4000-8000-00000000001") + std::to_string(k == 2 ? 2 : k);
      return uuid(0x5700 + k, s);
    };
    std::int64_t links = 0;
    auto insertTask = [&](const std::string& id, int s, bool done, const pluro::store::Value& parent, int n) {
      const char* priority = priorities[random() % 5];
      task.reset();
      task.bindAll({id, "Activity " + std::to_string(n), std::int64_t{done}, statusOf(s, done ? 2 : n % 2),
                    static_cast<double>(now - n), spaceId(s), parent,
                    priority ? pluro::store::Value(std::string(priority)) : pluro::store::Value(nullptr), now - n,
                    now - n, done ? pluro::store::Value(now - n) : pluro::store::Value(nullptr)})
          .step();
      for (int k = 0; k < 3; ++k) {
        link.reset();
        link.bindAll(
                {uuid(0x1127, links++), id, uuid(0x7a90, s * kTagsPerSpace + (n + k * 5) % kTagsPerSpace), now, now})
            .step();
      }
    };
    for (int n = 0; n < kActivities; ++n) {
      int s = n < kBigSpace ? 0 : 1 + (n - kBigSpace) % (kSpaces - 1);
      std::string id = uuid(0x7a5c, n);
      insertTask(id, s, n % 10 == 0, nullptr, n);
      if (n % 5 == 1) {
        for (int k = 0; k < 2; ++k) insertTask(uuid(0x5ab0 + k, n), s, false, id, n);
      }
    }
    transaction.commit();
    db.exec("ANALYZE");
  }

  bool keep_ = false;
  std::filesystem::path dir_;
  std::unique_ptr<pluro::Core> core_;
  std::vector<std::string> bigSpaceTasks_;
};

void check(const pluro::bridge::Answer& answer, benchmark::State& state) {
  if (!answer.ok) state.SkipWithError(answer.error.c_str());
}

void ListSpaceTasksOfA10kSpace(benchmark::State& state) {
  auto& core = Fixture::get().core();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = core.dispatcher().call("listSpaceTasks", {{"spaceId", spaceId(0)}});
    check(answer, state);
    bytes = answer.text ? answer.text->size() : answer.value.dump().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void ListSpaceTasksWithoutJson(benchmark::State& state) {
  auto& core = Fixture::get().core();
  for (auto _ : state) {
    auto op = pluro::work::beginOp(core.work());
    auto tasks = pluro::work::listSpaceTasks(op, spaceId(0), "");
    benchmark::DoNotOptimize(tasks);
  }
}

void CountPending(benchmark::State& state) {
  auto& core = Fixture::get().core();
  for (auto _ : state) check(core.dispatcher().call("countPending", json::object()), state);
}

void ToggleTaskDone(benchmark::State& state) {
  auto& fixture = Fixture::get();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& id = fixture.bigSpaceTasks()[(i++ * 7919) % fixture.bigSpaceTasks().size()];
    check(fixture.core().dispatcher().call("toggleTaskDone", {{"id", id}}), state);
  }
}

void MoveTask(benchmark::State& state) {
  auto& fixture = Fixture::get();
  std::size_t i = 0;
  const char* statuses[] = {"00000000-0000-4000-8000-000000000010", "00000000-0000-4000-8000-000000000011"};
  for (auto _ : state) {
    const auto& id = fixture.bigSpaceTasks()[(i * 104729) % fixture.bigSpaceTasks().size()];
    check(fixture.core().dispatcher().call("moveTask",
                                           {{"id", id}, {"statusId", statuses[i % 2]}, {"position", 1000.0 + i}}),
          state);
    ++i;
  }
}

// The dispatcher's own cost, apart from any command's work and transaction: a store-lane
// command that does nothing, called through the dispatcher (the hop to the store thread and
// back) and, for comparison, through the registry on the calling thread.
struct Noop {
  Noop() {
    registry.add({"noop",
                  {},
                  pluro::bridge::shape::null(),
                  pluro::bridge::Lane::Store,
                  pluro::bridge::Access::Read,
                  [](const json&) { return json(); },
                  nullptr});
  }
  pluro::bridge::Registry registry;
  pluro::bridge::Dispatcher dispatcher{registry};
};

void DispatchNoop(benchmark::State& state) {
  static Noop noop;
  for (auto _ : state) check(noop.dispatcher.call("noop", json::object()), state);
}

void RunNoopInline(benchmark::State& state) {
  static Noop noop;
  for (auto _ : state) check(noop.registry.run("noop", json::object()), state);
}

struct Case {
  const char* name;
  void (*run)(benchmark::State&);
  benchmark::TimeUnit unit;
  double minSeconds;
};

constexpr Case kCases[] = {
    {"ListSpaceTasksOfA10kSpace", ListSpaceTasksOfA10kSpace, benchmark::kMillisecond, 2.0},
    {"ListSpaceTasksWithoutJson", ListSpaceTasksWithoutJson, benchmark::kMillisecond, 2.0},
    {"CountPending", CountPending, benchmark::kMillisecond, 2.0},
    {"ToggleTaskDone", ToggleTaskDone, benchmark::kMicrosecond, 2.0},
    {"MoveTask", MoveTask, benchmark::kMicrosecond, 2.0},
    {"DispatchNoop", DispatchNoop, benchmark::kMicrosecond, 1.0},
    {"RunNoopInline", RunNoopInline, benchmark::kMicrosecond, 1.0},
};

}  // namespace

int main(int argc, char** argv) {
  // PLURO_BENCH_ITERATIONS=N runs every case exactly N times instead of for a minimum time:
  // instruction counts under callgrind then compare like with like.
  const char* iterations = std::getenv("PLURO_BENCH_ITERATIONS");
  for (const auto& c : kCases) {
    // Real time: the commands run on the store thread, so the calling thread's CPU time
    // says nothing.
    auto* bench = benchmark::RegisterBenchmark(c.name, c.run)->Unit(c.unit)->UseRealTime();
    if (iterations) {
      bench->Iterations(std::stoll(iterations));
    } else {
      bench->MinTime(c.minSeconds);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
