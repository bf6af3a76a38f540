// Timings of the agenda and the reports through the dispatcher (argument checks, the hop to
// the store thread, the transaction and the JSON answer included) on a large database:
// 100,000 activities in 20 spaces created over a year, 60 % of them dated from a year back to
// a year ahead (2 % repeating), 25 % done, one to three tags each, 5 % with a reminder; a
// year of clock sessions (eight a day) and of workdays (Monday to Friday), and a weekly
// schedule. The calendar is Madrid's, with its daylight-saving changes.
//
// CPU is the whole process's time (the store thread does the work), steadier than wall time on
// a busy machine. The workday page's reads (today, the week with its comparison, the exit proposal) run on the
// same database.
//
//   build/bench/pluro_agenda_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/calendar.h"
#include "core.h"
#include "store/rows.h"

namespace {

using json = nlohmann::json;
namespace cal = pluro::base::calendar;

constexpr int kSpaces = 20;
constexpr int kActivities = 100000;
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kNow = 1773489600000;  // Saturday 14 March 2026, 13:00 in Madrid

std::string uuid(unsigned kind, std::uint64_t n) {
  char text[48];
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
  const pluro::base::TimeZone& zone() const { return *zone_; }

 private:
  Fixture() {
    dir_ = std::filesystem::temp_directory_path() / ("pluro-agenda-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    zone_ = pluro::base::TimeZone::named("Europe/Madrid");
    core_ = std::make_unique<pluro::Core>(
        pluro::CoreOptions{(dir_ / "mirel.db").string(), nullptr, [](const std::string&) {}, zone_});
    seed(core_->store().db());
  }
  ~Fixture() {
    core_.reset();
    std::filesystem::remove_all(dir_);
  }

  void seed(pluro::store::Database& db) {
    using pluro::store::Value;
    std::mt19937 random(42);
    const char* priorities[] = {"low", "medium", "high", "urgent", nullptr};
    const char* rules[] = {"day:1", "week:1", "week:2", "month:1", "weekdays", "year:1"};
    pluro::store::Transaction transaction(db);
    pluro::store::Statement space(db, "INSERT INTO spaces (id, name, position, created_at) VALUES (?, ?, ?, ?)");
    pluro::store::Statement tag(
        db, "INSERT INTO tags (id, space_id, name, color, created_at) VALUES (?, ?, ?, '#2563eb', ?)");
    pluro::store::Statement task(db,
                                 "INSERT INTO tasks (id, text, done, status_id, position, space_id, priority, due_at, "
                                 "repeat_rule, created_at, updated_at, finished_at) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    pluro::store::Statement link(db, "INSERT INTO task_tags (id, task_id, tag_id, created_at) VALUES (?, ?, ?, ?)");
    pluro::store::Statement reminder(
        db, "INSERT INTO task_reminders (id, task_id, lead_amount, lead_unit, remind_at) VALUES (?, ?, 1, 'day', ?)");
    pluro::store::Statement session(
        db, "INSERT INTO task_sessions (id, task_id, started_at, ended_at) VALUES (?, ?, ?, ?)");
    pluro::store::Statement attendance(
        db, "INSERT INTO attendance (id, check_in, check_out, created_at) VALUES (?, ?, ?, ?)");
    for (int s = 1; s < kSpaces; ++s) {
      space.reset();
      space.bindAll({spaceId(s), "Space " + std::to_string(s), std::int64_t{s}, kNow}).step();
    }
    for (int s = 0; s < kSpaces; ++s) {
      for (int k = 0; k < 12; ++k) {
        tag.reset();
        tag.bindAll({uuid(0x7a90, s * 12 + k), spaceId(s), "tag " + std::to_string(k), kNow}).step();
      }
    }
    std::int64_t links = 0;
    for (int n = 0; n < kActivities; ++n) {
      const int s = n % kSpaces;
      const std::string id = uuid(0x7a5c, n);
      const std::int64_t created = kNow - static_cast<std::int64_t>(random() % 365) * kDay - random() % kDay;
      const bool done = random() % 4 == 0;
      const bool dated = random() % 10 < 6;
      // A year back to a year ahead; half of them at a time of day.
      std::int64_t due =
          cal::instantOf(*zone_, cal::addDays(cal::dateOf(*zone_, kNow), static_cast<int>(random() % 730) - 365));
      if (random() % 2) due += (8 + static_cast<std::int64_t>(random() % 10)) * 3600000;
      const bool repeating = dated && !done && random() % 50 == 0;
      const std::int64_t finished = std::min(kNow, created + static_cast<std::int64_t>(random() % 20) * kDay);
      const char* priority = priorities[random() % 5];
      task.reset();
      task.bindAll({id, "Activity " + std::to_string(n), std::int64_t{done}, Value(nullptr), static_cast<double>(n),
                    spaceId(s), priority ? Value(std::string(priority)) : Value(nullptr),
                    dated ? Value(due) : Value(nullptr),
                    repeating ? Value(std::string(rules[random() % 6])) : Value(nullptr), created, created,
                    done ? Value(finished) : Value(nullptr)})
          .step();
      const int tags = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < tags; ++k) {
        link.reset();
        link.bindAll({uuid(0x1127, links++), id, uuid(0x7a90, s * 12 + (n + k * 5) % 12), kNow}).step();
      }
      if (dated && n % 20 == 0) {
        reminder.reset();
        reminder.bindAll({uuid(0x4e11, n), id, due - kDay}).step();
      }
    }
    // A year of clock sessions: eight a day of 20 to 80 minutes, on random activities.
    std::int64_t sessions = 0;
    for (int d = 365; d >= 0; --d) {
      const std::int64_t midnight = cal::instantOf(*zone_, cal::addDays(cal::dateOf(*zone_, kNow), -d));
      for (int k = 0; k < 8; ++k) {
        const std::int64_t start = midnight + (8 + k) * 3600000;
        session.reset();
        session
            .bindAll({uuid(0x5e55, sessions++), uuid(0x7a5c, random() % kActivities), start,
                      start + static_cast<std::int64_t>(20 + random() % 60) * 60000})
            .step();
      }
      const cal::Date date = cal::dateOf(*zone_, midnight);
      if (cal::weekday(date) < 5) {
        attendance.reset();
        attendance.bindAll({uuid(0xa77e, d), midnight + 9 * 3600000, midnight + 17 * 3600000 + 30 * 60000, midnight})
            .step();
      }
    }
    db.exec(
        "INSERT INTO schedule_blocks (id, name, created_at) VALUES ('00000000-0000-4000-8000-0000000000b1', "
        "'Trabajo', 1);"
        "WITH RECURSIVE d (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 4) "
        "INSERT INTO schedule_slots (id, block_id, day, start_minute, end_minute, created_at) "
        "SELECT '00000000-0000-4000-8000-0000000000c' || n, '00000000-0000-4000-8000-0000000000b1', n, 540, 1050, 1 "
        "FROM d;");
    transaction.commit();
    db.exec("ANALYZE");
  }

  std::filesystem::path dir_;
  std::shared_ptr<const pluro::base::TimeZone> zone_;
  std::unique_ptr<pluro::Core> core_;
};

void run(benchmark::State& state, const char* command, const json& args) {
  auto& core = Fixture::get().core();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = core.dispatcher().call(command, args);
    if (!answer.ok) {
      state.SkipWithError(answer.error.c_str());
      return;
    }
    bytes = answer.text ? answer.text->size() : answer.value.dump().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// March 2026's grid: 7 days before the 1st to the 8th of April.
json monthArgs() {
  const auto& zone = Fixture::get().zone();
  return {{"from", cal::instantOf(zone, {2026, 2, 22})}, {"to", cal::instantOf(zone, {2026, 4, 8})}, {"now", kNow}};
}

void AgendaMonthWithGhosts(benchmark::State& state) { run(state, "agendaRange", monthArgs()); }

void AgendaMonthOneSpace(benchmark::State& state) {
  json args = monthArgs();
  args["spaceId"] = spaceId(3);
  args["ownerId"] = "";
  run(state, "agendaRange", args);
}

void AgendaListWindow(benchmark::State& state) {
  const auto& zone = Fixture::get().zone();
  run(state, "agendaRange",
      {{"from", cal::instantOf(zone, {2026, 2, 12})}, {"to", cal::instantOf(zone, {2027, 3, 15})}, {"now", kNow}});
}

void Reports90DaysAllSpaces(benchmark::State& state) { run(state, "reportSeries", {{"days", 90}, {"now", kNow}}); }
void Reports30DaysAllSpaces(benchmark::State& state) { run(state, "reportSeries", {{"days", 30}, {"now", kNow}}); }
void Reports90DaysOneSpace(benchmark::State& state) {
  run(state, "reportSeries", {{"days", 90}, {"spaceId", spaceId(3)}, {"ownerId", ""}, {"now", kNow}});
}

// The workday page's two reads, a year of workdays behind them.
void AttendanceToday(benchmark::State& state) { run(state, "attendanceToday", {{"now", kNow}}); }
void AttendanceWeek(benchmark::State& state) { run(state, "attendanceWeek", {{"now", kNow}}); }
// The exit proposal of the repair dialog: the last activity of the session's day.
void AttendanceProposeExit(benchmark::State& state) {
  static const std::string id = uuid(0xa77e, 3);  // Wednesday 11 March 2026
  run(state, "proposeCheckOut", {{"id", id}, {"now", kNow}});
}

}  // namespace

int main(int argc, char** argv) {
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> cases[] = {
      {"AgendaMonthWithGhosts", AgendaMonthWithGhosts},
      {"AgendaMonthOneSpace", AgendaMonthOneSpace},
      {"AgendaListWindow", AgendaListWindow},
      {"Reports90DaysAllSpaces", Reports90DaysAllSpaces},
      {"Reports30DaysAllSpaces", Reports30DaysAllSpaces},
      {"Reports90DaysOneSpace", Reports90DaysOneSpace},
      {"AttendanceToday", AttendanceToday},
      {"AttendanceWeek", AttendanceWeek},
      {"AttendanceProposeExit", AttendanceProposeExit},
  };
  for (const auto& [name, fn] : cases) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->MinTime(2.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
