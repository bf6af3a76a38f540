// Sync against the reference service on loopback (in this process): the first sync of an
// account holding 100,000 activities into an empty computer (sign-in, pull and apply), the
// first push of 10,000 and of 100,000 new activities, a push of 10,000 changed activities, and
// the pending count that the session polls every 15 seconds.
//
// When Debian's `taskd` and `task` (taskwarrior) are installed, the same run also times their
// first sync of the same 10,000 tasks into a fresh account on loopback (`task sync`, TLS, a
// process of each) and prints it beside ours, with the ratio of the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The text of the i-th activity of every benchmark here, ours and the peer's alike.
std::string activityText(int i) { return "Actividad de prueba número " + std::to_string(i); }

// Writes `count` new activities (dirty, never pushed) into a computer's database, as the store
// would: in the seed space, with a text, notes and a position.
void writeActivities(const std::string& databasePath, int first, int count) {
  pluro::store::Database db(databasePath);
  db.exec("PRAGMA busy_timeout = 5000");
  pluro::store::Transaction transaction(db);
  const auto now = nowMs();
  for (int i = first; i < first + count; ++i) {
    db.execute(
        "INSERT INTO tasks (id, owner_id, space_id, text, notes, position, created_at, updated_at, sync_dirty) "
        "VALUES (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
        "substr(lower(hex(randomblob(2))), 2) || '-a' || substr(lower(hex(randomblob(2))), 2) || '-' || "
        "lower(hex(randomblob(6))), '', '00000000-0000-4000-8000-000000000001', ?, ?, ?, ?, ?, 1)",
        {activityText(i), std::string("Unas notas de la actividad."), static_cast<double>(i), now, now});
  }
  transaction.commit();
}

// The account: 100,000 activities written on a first computer and pushed once.
struct World {
  World() : scratch("pluro-sync-bench-") {
    auto clock = std::make_shared<pluro::base::SystemClock>();
    author = std::make_unique<Replica>(scratch.path() / "author", service.address(), clock);
    author->call("signUp", kCredentials);
    writeActivities(author->databasePath(), 0, kActivities);
    author->call("syncNow");
  }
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

// Wall times (ms) of each timed first push of 10,000 activities, for the side-by-side figures.
std::vector<double>& firstPushTimes() {
  static std::vector<double> times;
  return times;
}

// The first push of new activities: a computer of an account of its own writes them and syncs
// once; the run pushes them all and pulls them back. `push_ms` ends when the first pull arrives.
// The account grows by the same number at each iteration, the way a second batch of new
// activities would reach it.
void FirstPushOfNewActivities(benchmark::State& state) {
  static LocalService service;
  static ScratchFolder scratch("pluro-first-push-");
  const int count = static_cast<int>(state.range(0));
  auto replica = std::make_unique<Replica>(scratch.path() / ("computer-" + std::to_string(count)), service.address(),
                                           std::make_shared<pluro::base::SystemClock>());
  replica->call("signUp", json{{"email", "first-" + std::to_string(count) + "@example.com"}, {"password", kPassword}});
  std::atomic<std::int64_t> pullAt{0};
  service.onRequest([&](const std::string& path) {
    std::int64_t none = 0;
    if (path == "/desktop/sync/pull") {
      pullAt.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
    }
  });
  double pushSeconds = 0;
  CpuSplit cpu;
  int written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    writeActivities(replica->databasePath(), written, count);
    written += count;
    pullAt = 0;
    cpu.start(service);
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    json outcome = replica->call("syncNow");
    state.PauseTiming();
    const auto end = std::chrono::steady_clock::now();
    cpu.stop(service);
    pushSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::duration(pullAt.load()) - start.time_since_epoch())
            .count();
    if (count == 10'000) firstPushTimes().push_back(std::chrono::duration<double, std::milli>(end - start).count());
    if (outcome["pushed"].get<int>() != count) state.SkipWithError("the push did not send every new activity");
    state.ResumeTiming();
  }
  service.onRequest(nullptr);
  state.counters["push_ms"] = benchmark::Counter(1000 * pushSeconds / static_cast<double>(state.iterations()));
  state.counters["rows_per_s"] = benchmark::Counter(
      static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  cpu.report(state);
}
BENCHMARK(FirstPushOfNewActivities)->Arg(10'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstPushOfNewActivities)->Arg(100'000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The peer's side of the side-by-side first push: taskd on loopback with certificates of its
// own, and a taskwarrior client that imports the same 10,000 tasks and syncs once.
bool onPath(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Runs a shell script; on failure prints what it wrote, so that a skipped comparison says why.
int shell(const std::string& script) {
  char log[] = "/tmp/pluro-peer-XXXXXX";
  const int fd = mkstemp(log);
  if (fd >= 0) close(fd);
  const int rc = std::system(("sh -ec '" + script + "' >" + log + " 2>&1").c_str());
  if (rc != 0) {
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("  (failed: %s)\n", output.substr(output.size() > 400 ? output.size() - 400 : 0).c_str());
  }
  std::remove(log);
  return rc;
}

// Sets up a fresh taskd account in `folder` (certificates made once in `pki`), starts the
// server, imports the tasks into a fresh client and answers the wall time (ms) of its first
// `task sync`; a negative value when any step failed.
double peerFirstSync(const std::string& folder, const std::string& pki, const std::string& tasksFile) {
  const int port = freePort();
  const std::string data = folder + "/data";
  const std::string setup =
      "mkdir -p " + data + " " + folder + "/task; export TASKDDATA=" + data + "; taskd init; " +
      "for k in client.cert client.key server.cert server.key server.crl ca.cert; do " + "taskd config --force $k " +
      pki + "/$k.pem; done; " + "taskd config --force log " + folder +
      "/taskd.log; taskd config --force request.limit 0; taskd config --force server 127.0.0.1:" +
      std::to_string(port) + "; " +
      "taskd add org Bench; key=$(taskd add user Bench Bench | sed -n \"s/^New user key: //p\"); " + "printf \"" +
      "data.location=" + folder + "/task\\ntaskd.server=127.0.0.1:" + std::to_string(port) +
      "\\ntaskd.credentials=Bench/Bench/%s\\ntaskd.certificate=" + pki + "/client.cert.pem\\ntaskd.key=" + pki +
      "/client.key.pem\\ntaskd.ca=" + pki +
      "/ca.cert.pem\\ntaskd.trust=ignore hostname\\nconfirmation=off\\nverbose=nothing\\n\" \"$key\" > " + folder +
      "/taskrc; " + "TASKRC=" + folder + "/taskrc task import " + tasksFile;
  if (shell(setup) != 0) return -1;
  const pid_t server = fork();
  if (server == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("taskd", "taskd", "server", "--data", data.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double ms = -1;
  for (int i = 0; i < 100 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (accepts(port)) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = shell("TASKRC=" + folder + "/taskrc task sync");
    const auto end = std::chrono::steady_clock::now();
    // The push is whole when the client's backlog is empty again.
    std::ifstream backlog(folder + "/task/backlog.data");
    const auto lines = std::count(std::istreambuf_iterator<char>(backlog), std::istreambuf_iterator<char>(), '\n');
    if (rc == 0 && lines <= 1) ms = std::chrono::duration<double, std::milli>(end - start).count();
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void comparePeerFirstPush() {
  const auto& ours = firstPushTimes();
  if (ours.empty()) return;
  std::printf("\nFirst push of 10,000 new activities, side by side (loopback, medians):\n");
  std::printf("  Pluro (push and pull back):     %8.1f ms over %zu runs\n", median(ours), ours.size());
  if (!onPath("taskd") || !onPath("task") || !(onPath("certtool") || onPath("gnutls-certtool"))) {
    std::printf("  taskd/taskwarrior: not installed (Debian packages taskd, taskwarrior, gnutls-bin); skipped\n");
    return;
  }
  ScratchFolder scratch("pluro-peer-bench-");
  const std::string root = scratch.path().string();
  const std::string pki = root + "/pki";
  // Certificates of the peer's own test authority, 2048-bit so that making them takes a second.
  if (shell("mkdir -p " + pki + "; cp /usr/share/taskd/pki/generate* " + pki + "; sed s/^BITS=.*/BITS=2048/ " +
            "/usr/share/taskd/pki/vars > " + pki + "/vars; cd " + pki + "; ./generate") != 0) {
    std::printf("  taskd/taskwarrior: could not make the test certificates; skipped\n");
    return;
  }
  {
    std::ofstream tasks(root + "/tasks.json");
    tasks << "[";
    char uuid[40];
    for (int i = 0; i < 10'000; ++i) {
      std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
      tasks << (i ? "," : "")
            << json{{"uuid", uuid},
                    {"description", activityText(i)},
                    {"status", "pending"},
                    {"entry", "20250101T000000Z"}}
                   .dump();
    }
    tasks << "]";
  }
  std::vector<double> theirs;
  for (int run = 0; run < 5; ++run) {
    const double ms = peerFirstSync(root + "/run-" + std::to_string(run), pki, root + "/tasks.json");
    if (ms < 0) {
      std::printf("  taskd/taskwarrior: run %d failed; skipped\n", run);
      return;
    }
    theirs.push_back(ms);
  }
  std::printf("  taskd + taskwarrior (task sync): %8.1f ms over %zu runs\n", median(theirs), theirs.size());
  std::printf("  ratio Pluro / peer:              %8.2f\n", median(ours) / median(theirs));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  comparePeerFirstPush();
  return 0;
}
