/*
 * Keeps the stretches of each activity's clock as task_sessions rows and reads them back for lists
 * and daily totals. A clock change enters through recordClockChange, which opens or closes a
 * stretch; opening closes first, so it leaves one open live stretch for that activity. The queries
 * skip rows marked deleted, and durations are worked out on reading, with a running session
 * measured up to the operation's now.
 */
#include "work/time/sessions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <map>

#include "base/calendar.h"
#include "bridge/args.h"
#include "store/fields.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"
#include "work/activities/save.h"

namespace pluro::work {

using bridge::ArgType;
using nlohmann::json;

namespace {

// Has to cover every column that kSessionFields ties to a Session member, since sessionFromRow
// fills the record from these rows.
constexpr const char* kSessionColumns = "id, task_id, started_at, ended_at";

std::vector<Session> readSessions(store::Database& db, const std::string& sql,
                                  const std::vector<store::Value>& values) {
  std::vector<Session> sessions;
  for (const auto& row : db.query(sql, values)) sessions.push_back(sessionFromRow(row));
  return sessions;
}

}  // namespace

namespace {

using store::Kind;
using store::Sync;

// The field table of a session, in the order of its JSON record.
constexpr auto kSessionFields = std::to_array<store::Field<Session>>({
    {"id", "id", &Session::id, Kind::Id, Sync::Row, store::Writer::Insert},
    {"task_id", "taskId", &Session::taskId, Kind::Reference, Sync::Sent, store::Writer::Insert, {}, nullptr, "tasks"},
    {"started_at", "startedAt", &Session::startedAt, Kind::Time, Sync::Sent},
    {"ended_at", "endedAt", &Session::endedAt, Kind::Time, Sync::Sent},
    {"owner_id", {}, {}, Kind::Owner, Sync::Row, store::Writer::Insert},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
});

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid.
const store::TableInfo& sessionTable() {
  static const store::TableInfo info = store::describe("task_sessions", kSessionFields);
  return info;
}

Session sessionFromRow(const store::Row& row) { return store::recordFromRow(kSessionFields, row); }

json toJson(const Session& s) { return store::recordJson(kSessionFields, s); }

std::int64_t sessionDurationAt(const Session& session, std::int64_t now) {
  // The floor matters when a running session starts ahead of now: start 5000 with now 4000 gives
  // 0, not -1000.
  return std::max<std::int64_t>(0, session.endedAt.value_or(now) - session.startedAt);
}

// When runningSince is the same on both sides, set or null, neither branch runs, so a save that
// leaves the clock alone writes no session.
void recordClockChange(Op& op, const Task& before, const Task& saved) {
  const auto& b = before.runningSince;
  const auto& a = saved.runningSince;
  if (a && (!b || *a != *b)) {
    // Started, resumed, or restarted while running: the new stretch begins at a, and
    // openSession first ends any stretch still open there.
    openSession(op, saved.id, saved.ownerId, *a);
  } else if (b && !a) {
    // After stopAt this matches no row, because the stretch was already closed at its earlier end.
    closeSessions(op, saved.id, op.now);
  }
}

Session openSession(Op& op, const std::string& taskId, const std::string& ownerId, std::int64_t start) {
  // Must come before the insert: the new row also has no end, so closing afterwards would end it
  // at once with zero length.
  closeSessions(op, taskId, start);
  Session session{store::newId(), taskId, start, std::nullopt};
  store::insertRow(op.db, "task_sessions",
                   {{"id", session.id}, {"owner_id", ownerId}, {"task_id", taskId}, {"started_at", start}}, op.now);
  return session;
}

Session openTaskSession(Op& op, const std::string& taskId, const std::string& ownerId, std::int64_t start) {
  // A deleted activity and one of another owner fail alike, before any session is closed or
  // opened.
  if (!op.db.queryOne("SELECT 1 FROM tasks WHERE owner_id = ? AND id = ? AND deleted_at IS NULL", {ownerId, taskId})) {
    throw base::CommandError("La actividad no existe", base::failure::kNotFound);
  }
  return openSession(op, taskId, ownerId, start);
}

// The two-argument MAX picks the larger value per row: a stretch started at 8000 and closed at
// 5000 ends at 8000, with zero length. Rows already ended are not matched, so their ends stay as
// they are.
int closeSessions(Op& op, const std::string& taskId, std::int64_t end) {
  // The end depends on each row's own start, so this is one set-based UPDATE rather than
  // the equality-only updateRows; it stamps updated_at and sync_dirty the same way.
  return op.db.execute(
      "UPDATE task_sessions SET ended_at = MAX(started_at, ?1), updated_at = ?2, sync_dirty = 1 "
      "WHERE task_id = ?3 AND ended_at IS NULL AND deleted_at IS NULL",
      {end, op.now, taskId});
}

// With the clock running since 1000 and now at 61000, workedMs 20000 ends the session at 21000 and
// adds 20000 to the total; workedMs 90000 is cut to 60000.
std::optional<Task> stopAt(Op& op, const std::string& taskId, std::int64_t workedMs) {
  auto task = getTaskWithTags(op, taskId);
  if (!task || !task->runningSince) return std::nullopt;
  const std::int64_t since = *task->runningSince;
  // A clock whose start lies in the future (another device's clock ahead) adds nothing.
  const std::int64_t worked = std::max<std::int64_t>(0, std::min(std::max<std::int64_t>(0, workedMs), op.now - since));
  // The open stretch ends where the work ended, not now; the save then finds none open.
  closeSessions(op, taskId, since + worked);
  // Changes go into a copy because the save needs the untouched record, still running, as its
  // before side.
  Task after = *task;
  after.elapsedMs += worked;
  after.runningSince.reset();
  return saveTask(op, *task, after);
}

// Covers all activities; the id breaks ties between equal starts, so the order is stable from call
// to call.
std::vector<Session> listSessions(Op& op) {
  return readSessions(op.db,
                      std::string("SELECT ") + kSessionColumns +
                          " FROM task_sessions WHERE deleted_at IS NULL ORDER BY started_at DESC, id DESC",
                      {});
}

std::vector<Session> listTaskSessions(Op& op, const std::string& taskId) {
  return readSessions(op.db,
                      std::string("SELECT ") + kSessionColumns +
                          " FROM task_sessions WHERE task_id = ? AND deleted_at IS NULL "
                          "ORDER BY started_at DESC, id DESC",
                      {taskId});
}

// The range is applied inside each branch, before its MAX: with ends at 500 and 900 and a range of
// 100 to 600, the session branch gives 500. Running sessions have a null end and never match. An
// aggregate returns a row even when nothing matches, so the empty case shows up as a null in that
// row.
std::optional<std::int64_t> lastActivityBetween(Op& op, std::int64_t from, std::int64_t to) {
  auto row = op.db.queryOne(
      "SELECT MAX(latest) AS latest FROM ("
      " SELECT MAX(ended_at) AS latest FROM task_sessions"
      "  WHERE deleted_at IS NULL AND ended_at BETWEEN ?1 AND ?2"
      " UNION ALL SELECT MAX(finished_at) FROM tasks"
      "  WHERE deleted_at IS NULL AND finished_at BETWEEN ?1 AND ?2"
      " UNION ALL SELECT MAX(updated_at) FROM tasks"
      "  WHERE deleted_at IS NULL AND updated_at BETWEEN ?1 AND ?2)",
      {from, to});
  return row ? store::readOptionalInt(*row, "latest") : std::nullopt;
}

std::vector<SessionDay> groupSessionsByDay(const base::TimeZone& zone, const std::vector<Session>& sessions,
                                           std::int64_t now) {
  std::vector<SessionDay> days;
  // Maps a day to its position in days; a position survives the vector growing, where a pointer
  // would not. The positions hold only until the sort below.
  std::map<std::string, std::size_t> index;
  for (const auto& session : sessions) {
    // A session belongs wholly to the day it started: one from 23:30 to 00:30 adds its full hour
    // to the first day.
    std::string day = base::calendar::localDay(zone, session.startedAt);
    auto [it, inserted] = index.emplace(day, days.size());
    if (inserted) days.push_back({day, {}, 0, session.endedAt.value_or(now)});
    SessionDay& group = days[it->second];
    group.sessions.push_back(session);
    group.totalMs += sessionDurationAt(session, now);
    // Sessions may overlap or arrive in another order, so the last one added need not end last.
    group.latestEndMs = std::max(group.latestEndMs, session.endedAt.value_or(now));
  }
  // YYYY-MM-DD keys sort as dates.
  std::stable_sort(days.begin(), days.end(), [](const SessionDay& x, const SessionDay& y) { return x.day > y.day; });
  return days;
}

SessionHistory sessionsByDay(Op& op, const std::string& taskId) {
  SessionHistory history;
  auto sessions = listTaskSessions(op, taskId);
  history.count = sessions.size();
  // Uses the same zone and now as the grouping, so the two day texts can be compared directly.
  const std::string today = base::calendar::localDay(op.zone, op.now);
  history.days = groupSessionsByDay(op.zone, sessions, op.now);
  for (const auto& day : history.days) {
    // There is one group per day, so at most one matches. A session running since yesterday counts
    // under yesterday, and todayMs stays 0 if none started today.
    if (day.day == today) history.todayMs = day.totalMs;
  }
  return history;
}

}  // namespace pluro::work
