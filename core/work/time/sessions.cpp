#include "work/time/sessions.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "bridge/args.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"

namespace pluro::work {

using bridge::ArgType;
using nlohmann::json;

namespace {

constexpr const char* kSessionColumns = "id, task_id, started_at, ended_at";

std::vector<Session> readSessions(store::Database& db, const std::string& sql, const std::vector<store::Value>& values) {
  std::vector<Session> sessions;
  for (const auto& row : db.query(sql, values)) sessions.push_back(sessionFromRow(row));
  return sessions;
}

json sessionsJson(const std::vector<Session>& sessions) {
  json list = json::array();
  for (const auto& s : sessions) list.push_back(toJson(s));
  return list;
}

bool isLiveTask(store::Database& db, const std::string& ownerId, const std::string& taskId) {
  return db.queryOne("SELECT 1 FROM tasks WHERE owner_id = ? AND id = ? AND deleted_at IS NULL", {ownerId, taskId})
      .has_value();
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

const bridge::Arg kNowArg = bridge::optional("now", ArgType::Integer);

}  // namespace

Session sessionFromRow(const store::Row& row) {
  return {store::readText(row, "id"), store::readText(row, "task_id"), store::readInt(row, "started_at"),
          store::readOptionalInt(row, "ended_at")};
}

json toJson(const Session& s) {
  return {{"id", s.id}, {"taskId", s.taskId}, {"startedAt", s.startedAt}, {"endedAt", store::toJson(s.endedAt)}};
}

std::int64_t sessionDurationAt(const Session& session, std::int64_t now) {
  return std::max<std::int64_t>(0, session.endedAt.value_or(now) - session.startedAt);
}

std::optional<Task> saveWithSessions(Op& op, const Task& before, const Task& after) {
  auto saved = saveTask(op, after);
  if (!saved) return std::nullopt;
  const auto& b = before.runningSince;
  const auto& a = after.runningSince;
  if (a && (!b || *a != *b)) {
    // Started, resumed, or restarted while running: the new stretch begins at a, and
    // openSession first ends any stretch still open there.
    openSession(op, saved->id, saved->ownerId, *a);
  } else if (b && !a) {
    closeSessions(op, saved->id, op.now);
  }
  return saved;
}

Session openSession(Op& op, const std::string& taskId, const std::string& ownerId, std::int64_t start) {
  closeSessions(op, taskId, start);
  Session session{store::newId(), taskId, start, std::nullopt};
  store::insertRow(op.db, "task_sessions",
                   {{"id", session.id}, {"owner_id", ownerId}, {"task_id", taskId}, {"started_at", start}}, op.now);
  return session;
}

int closeSessions(Op& op, const std::string& taskId, std::int64_t end) {
  // The end depends on each row's own start, so this is one set-based UPDATE rather than
  // the equality-only updateRows; it stamps updated_at and sync_dirty the same way.
  return op.db.execute(
      "UPDATE task_sessions SET ended_at = MAX(started_at, ?1), updated_at = ?2, sync_dirty = 1 "
      "WHERE task_id = ?3 AND ended_at IS NULL AND deleted_at IS NULL",
      {end, op.now, taskId});
}

std::optional<Task> stopAt(Op& op, const std::string& taskId, std::int64_t workedMs) {
  auto task = getTask(op, taskId);
  if (!task || !task->runningSince) return std::nullopt;
  const std::int64_t since = *task->runningSince;
  // A clock whose start lies in the future (another device's clock ahead) adds nothing.
  const std::int64_t worked = std::max<std::int64_t>(0, std::min(std::max<std::int64_t>(0, workedMs), op.now - since));
  task->tags = tagsOfTask(op, taskId);
  task->elapsedMs += worked;
  task->runningSince.reset();
  auto saved = saveTask(op, *task);
  if (!saved) return std::nullopt;
  closeSessions(op, taskId, since + worked);
  return saved;
}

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

std::string localDay(std::int64_t epochMs) {
  const std::time_t seconds = static_cast<std::time_t>(floorDiv(epochMs, 1000));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "0000-00-00";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

std::vector<SessionDay> groupSessionsByDay(const std::vector<Session>& sessions, std::int64_t now) {
  std::vector<SessionDay> days;
  std::map<std::string, std::size_t> index;
  for (const auto& session : sessions) {
    std::string day = localDay(session.startedAt);
    auto [it, inserted] = index.emplace(day, days.size());
    if (inserted) days.push_back({day, {}, 0, session.endedAt.value_or(now)});
    SessionDay& group = days[it->second];
    group.sessions.push_back(session);
    group.totalMs += sessionDurationAt(session, now);
    group.latestEndMs = std::max(group.latestEndMs, session.endedAt.value_or(now));
  }
  // YYYY-MM-DD keys sort as dates.
  std::stable_sort(days.begin(), days.end(), [](const SessionDay& x, const SessionDay& y) { return x.day > y.day; });
  return days;
}

void registerSessionCommands(bridge::Registry& registry, WorkServices& services) {
  using bridge::Lane;
  using bridge::required;

  // {before, after} → the saved activity record, or null when it is not a live activity.
  registry.add({"saveWithSessions",
                {required("before", ArgType::Object), required("after", ArgType::Object), kNowArg},
                Lane::Store, [&services](const json& args) -> json {
                  Task before = taskFromJson(args.at("before"));
                  Task after = taskFromJson(args.at("after"));
                  if (before.id != after.id) {
                    throw base::CommandError("La actividad de antes y la de después no son la misma");
                  }
                  Op op = beginOp(services, args);
                  auto saved = saveWithSessions(op, before, after);
                  return saved ? toJson(*saved) : json(nullptr);
                }});

  // {taskId, ownerId, start} → the new session record.
  registry.add({"openSession",
                {required("taskId", ArgType::Text), required("ownerId", ArgType::Text),
                 required("start", ArgType::Integer), kNowArg},
                Lane::Store, [&services](const json& args) -> json {
                  std::string taskId = bridge::id(args, "taskId");
                  std::string ownerId = bridge::text(args, "ownerId");
                  Op op = beginOp(services, args);
                  if (!isLiveTask(op.db, ownerId, taskId)) throw base::CommandError("La actividad no existe");
                  return toJson(openSession(op, taskId, ownerId, bridge::integer(args, "start")));
                }});

  // {taskId, end} → the number of sessions closed.
  registry.add({"closeSessions",
                {required("taskId", ArgType::Text), required("end", ArgType::Integer), kNowArg},
                Lane::Store, [&services](const json& args) -> json {
                  std::string taskId = bridge::id(args, "taskId");
                  Op op = beginOp(services, args);
                  return closeSessions(op, taskId, bridge::integer(args, "end"));
                }});

  // {taskId, workedMs} → the saved activity record, or null when its clock is not running.
  registry.add({"stopAt",
                {required("taskId", ArgType::Text), required("workedMs", ArgType::Integer), kNowArg},
                Lane::Store, [&services](const json& args) -> json {
                  std::string taskId = bridge::id(args, "taskId");
                  Op op = beginOp(services, args);
                  auto saved = stopAt(op, taskId, bridge::integer(args, "workedMs"));
                  return saved ? toJson(*saved) : json(nullptr);
                }});

  registry.add({"listSessions", {}, Lane::Store, [&services](const json& args) -> json {
                  Op op = beginOp(services, args);
                  return sessionsJson(listSessions(op));
                }});

  registry.add({"listTaskSessions", {required("taskId", ArgType::Text)}, Lane::Store,
                [&services](const json& args) -> json {
                  Op op = beginOp(services, args);
                  return sessionsJson(listTaskSessions(op, bridge::text(args, "taskId")));
                }});

  // {from, to} → epoch ms, or null.
  registry.add({"lastActivityBetween", {required("from", ArgType::Integer), required("to", ArgType::Integer)},
                Lane::Store, [&services](const json& args) -> json {
                  Op op = beginOp(services, args);
                  return store::toJson(lastActivityBetween(op, bridge::integer(args, "from"), bridge::integer(args, "to")));
                }});

  // {taskId} → {days: [{day, sessions, totalMs}] newest day first, count, todayMs}.
  registry.add({"sessionsByDay", {required("taskId", ArgType::Text), kNowArg}, Lane::Store,
                [&services](const json& args) -> json {
                  Op op = beginOp(services, args);
                  auto sessions = listTaskSessions(op, bridge::text(args, "taskId"));
                  const std::string today = localDay(op.now);
                  json days = json::array();
                  std::int64_t todayMs = 0;
                  for (const auto& day : groupSessionsByDay(sessions, op.now)) {
                    days.push_back({{"day", day.day}, {"sessions", sessionsJson(day.sessions)}, {"totalMs", day.totalMs}});
                    if (day.day == today) todayMs = day.totalMs;
                  }
                  return {{"days", days}, {"count", sessions.size()}, {"todayMs", todayMs}};
                }});
}

}  // namespace pluro::work
