// Sync against the reference service on loopback (in this process): the first sync of an
// account holding 100,000 activities into an empty computer (sign-in, pull and apply), a push
// of 10,000 changed activities, and the pending count that the session polls every 15 seconds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "store/database.h"
#include "sync_world.h"

namespace {

using pluro::testing::json;
using pluro::testing::LocalService;
using pluro::testing::Replica;
using pluro::testing::ScratchFolder;

constexpr int kActivities = 100'000;
constexpr const char* kEmail = "bench@example.com";
constexpr const char* kPassword = "correct horse battery";
const json kCredentials = {{"email", kEmail}, {"password", kPassword}};

// Processor time of the whole process (user and system, seconds): the clients and the service
// together. The machine may be shared, so wall time alone says little.
double processCpuSeconds() {
  // Both figures cover the process since it started, so only the difference between two readings
  // means anything. Seconds and microseconds are joined: 2 s and 500,000 us give 2.5.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time spent inside the timed parts of a benchmark, split between the service's
// threads and the rest (the computer's side: engine, client, store).
struct CpuSplit {
  // Sums over the finished start/stop pairs, in seconds; the two start fields hold the readings of
  // the latest start().
  double total = 0;
  double service = 0;
  double startTotal = 0;
  double startService = 0;
  void start(LocalService& s) {
    startTotal = processCpuSeconds();
    startService = s.cpuSeconds();
  }
  // Adds to the sums, so it must follow a start() of the same pass; time between a stop and the
  // next start is left out.
  void stop(LocalService& s) {
    total += processCpuSeconds() - startTotal;
    service += s.cpuSeconds() - startService;
  }
  // Writes means per iteration in milliseconds. With total 6 s and service 2 s over 2 iterations:
  // 3000, 1000 and, as the difference, 2000 for the client. The prefix keeps two splits apart in
  // one benchmark.
  void report(benchmark::State& state, const char* prefix = "") const {
    const double n = static_cast<double>(state.iterations());
    state.counters[std::string(prefix) + "cpu_ms"] = benchmark::Counter(1000 * total / n);
    state.counters[std::string(prefix) + "service_cpu_ms"] = benchmark::Counter(1000 * service / n);
    state.counters[std::string(prefix) + "client_cpu_ms"] = benchmark::Counter(1000 * (total - service) / n);
  }
};

// The account: 100,000 activities written on a first computer and pushed once.
struct World {
  World() : scratch("pluro-sync-bench-") {
    auto clock = std::make_shared<pluro::base::SystemClock>();
    author = std::make_unique<Replica>(scratch.path() / "author", service.address(), clock);
    author->call("signUp", kCredentials);
    {
      // A second connection to the file the replica already has open, hence the wait of up to 5 s
      // for a lock. One transaction spares 100,000 separate commits, and the block closes the
      // connection before the sync starts.
      pluro::store::Database db(author->databasePath());
      db.exec("PRAGMA busy_timeout = 5000");
      pluro::store::Transaction transaction(db);
      const auto now =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      for (int i = 0; i < kActivities; ++i) {
        // SQLite builds a random id in UUID form. For the third and fourth groups, substr drops
        // one of four hex digits to make room for the fixed one: 3f9c becomes f9c, then 4f9c. The
        // final 1 is sync_dirty, which marks the row for the push below.
        db.execute(
            "INSERT INTO tasks (id, owner_id, space_id, text, notes, position, created_at, updated_at, sync_dirty) "
            "VALUES (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
            "substr(lower(hex(randomblob(2))), 2) || '-a' || substr(lower(hex(randomblob(2))), 2) || '-' || "
            "lower(hex(randomblob(6))), '', '00000000-0000-4000-8000-000000000001', ?, ?, ?, ?, ?, 1)",
            {"Actividad de prueba número " + std::to_string(i), std::string("Unas notas de la actividad."),
             static_cast<double>(i), now, now});
      }
      transaction.commit();
    }
    author->call("syncNow");
  }
  // Members are built in this order and destroyed in reverse: the author needs the service's
  // address and the folder's path, so it comes last and goes first.
  LocalService service;
  ScratchFolder scratch;
  std::unique_ptr<Replica> author;
};

// Built by the first benchmark that asks and shared by the later ones. Each asks before its timing
// loop, so the seeding and first push are not measured.
World& world() {
  static World instance;
  return instance;
}

void FirstSyncOf100kActivities(benchmark::State& state) {
  World& w = world();
  int computer = 0;
  CpuSplit cpu;
  for (auto _ : state) {
    state.PauseTiming();
    auto replica = std::make_unique<Replica>(w.scratch.path() / ("reader-" + std::to_string(++computer)),
                                             w.service.address(), std::make_shared<pluro::base::SystemClock>());
    // Read after the replica is built and while the timer is paused, so neither the CPU figures
    // nor the wall time include its construction.
    cpu.start(w.service);
    state.ResumeTiming();
    replica->call("signIn", kCredentials);  // answers after the first sync
    state.PauseTiming();
    cpu.stop(w.service);
    pluro::store::Database db(replica->databasePath());
    // Checks the result through a separate connection, after the CPU readings have closed. Fewer
    // rows than the account holds would make the timing meaningless, so the benchmark is marked as
    // failed.
    const auto count = pluro::store::asInt(db.queryOne("SELECT count(*) FROM tasks")->values()[0]).value_or(0);
    if (count < kActivities) state.SkipWithError("the first sync brought too few activities");
    replica.reset();
    state.ResumeTiming();
  }
  cpu.report(state);
}
BENCHMARK(FirstSyncOf100kActivities)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void PushOf10kChangedActivities(benchmark::State& state) {
  World& w = world();
  // Written by the request handler while the sync runs and read here afterwards. The handler holds
  // references to these locals, so it has to be removed before the function returns.
  std::atomic<std::int64_t> pullAt{0};
  std::atomic<double> pullCpu{0};
  std::atomic<double> pullServiceCpu{0};
  w.service.onRequest([&](const std::string& path) {
    // Only the first pull after the reset to 0 counts. pullAt is stored last, so a non-zero value
    // means both CPU readings are already in place.
    if (path == "/desktop/sync/pull" && pullAt == 0) {
      pullCpu = processCpuSeconds();
      pullServiceCpu = w.service.cpuSeconds();
      pullAt = std::chrono::steady_clock::now().time_since_epoch().count();
    }
  });
  double pushSeconds = 0;
  CpuSplit cpu;
  CpuSplit pushCpu;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      pluro::store::Database db(w.author->databasePath());
      db.exec("PRAGMA busy_timeout = 5000");
      // Each round changes the next block of 10,000 rows: offsets 0, 10,000 and so on to 80,000,
      // then 0 again, which stays within the 100,000 rows.
      db.execute(
          "UPDATE tasks SET text = text || '.', updated_at = updated_at + 1, sync_dirty = 1 "
          "WHERE rowid IN (SELECT rowid FROM tasks ORDER BY rowid LIMIT 10000 OFFSET ?)",
          {static_cast<std::int64_t>((round++ % 9) * 10000)});
    }
    // Must be cleared before the sync, or the handler would ignore this round's pull and the
    // previous round's moment would be used.
    pullAt = 0;
    cpu.start(w.service);
    pushCpu.start(w.service);
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    json outcome = w.author->call("syncNow");
    state.PauseTiming();
    cpu.stop(w.service);
    // pushCpu never calls stop(): its end is the reading taken by the handler at the first pull,
    // while cpu runs on to the end of the whole sync.
    pushCpu.total += pullCpu.load() - pushCpu.startTotal;
    pushCpu.service += pullServiceCpu.load() - pushCpu.startService;
    // pullAt holds steady-clock ticks since that clock's epoch, so taking off the start's own
    // distance from the epoch leaves the length of the push.
    pushSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::duration(pullAt.load()) - start.time_since_epoch())
            .count();
    if (outcome["pushed"].get<int>() != 10000) state.SkipWithError("the push did not send 10,000 rows");
    state.ResumeTiming();
  }
  w.service.onRequest(nullptr);
  // The whole run pulls the 10,000 rows back; the push alone ends when the first pull arrives.
  state.counters["push_ms"] = benchmark::Counter(1000 * pushSeconds / static_cast<double>(state.iterations()));
  cpu.report(state);
  pushCpu.report(state, "push_");
}
BENCHMARK(PushOf10kChangedActivities)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PendingCountOf100kActivities(benchmark::State& state) {
  World& w = world();
  {
    pluro::store::Database db(w.author->databasePath());
    db.exec("PRAGMA busy_timeout = 5000");
    // Leaves 25 marked rows for the count to find among the 100,000; this setup runs before the
    // timing loop.
    db.execute("UPDATE tasks SET sync_dirty = 1 WHERE rowid IN (SELECT rowid FROM tasks LIMIT 25)");
  }
  auto& engine = w.author->core().accounts().engine();
  // Calls the engine directly instead of going through call(), so the figure is that of the count
  // itself.
  for (auto _ : state) benchmark::DoNotOptimize(engine.pendingCount());
}
BENCHMARK(PendingCountOf100kActivities)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
