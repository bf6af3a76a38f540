#pragma once
// Clock sessions: the dated stretches of an activity's clock. The activity keeps only a
// running total, which has no dates and is cleared by a restart; every stretch from a start
// or resume to the next pause, completion, reopening, restart or adjustment is therefore
// also stored as a `task_sessions` row (ended_at NULL while it runs). Reports and the
// day-by-day history read these rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time_zone.h"
#include "store/database.h"
#include "store/fields.h"
#include "work/activities/records.h"
#include "work/context.h"

namespace pluro::work {

struct Session {
  std::string id;
  std::string taskId;
  std::int64_t startedAt = 0;
  std::optional<std::int64_t> endedAt;  // nothing while the stretch runs
};

// The session's field table (sessions.cpp) without its members: what each column holds and
// how it travels in sync.
const store::TableInfo& sessionTable();
Session sessionFromRow(const store::Row& row);
// {id, taskId, startedAt, endedAt}
nlohmann::json toJson(const Session& session);

// max(0, (endedAt, or now while running) − startedAt).
std::int64_t sessionDurationAt(const Session& session, std::int64_t now);

// Records the clock change of a save, comparing the runningSince b of `before` and a of
// `saved`: started or resumed (b null, a set) opens a session at a; stopped (b set, a null:
// paused, completed, reopened) closes the open one at now; restarted while running (both
// set, different) opens a session at a, which closes the previous one at a.
void recordClockChange(Op& op, const Task& before, const Task& saved);
// Closes the activity's open stretch at `start`, then opens a new one at `start` owned by
// the activity's owner. Yields the new session.
Session openSession(Op& op, const std::string& taskId, const std::string& ownerId, std::int64_t start);
// openSession for a caller outside the save path: the activity must be a live one of that
// owner, else it fails with a text.
Session openTaskSession(Op& op, const std::string& taskId, const std::string& ownerId, std::int64_t start);
// Ends every live open session of the activity at `end`, or at its own start when `end` is
// earlier (a stretch never ends before it began). Yields the number of sessions closed.
int closeSessions(Op& op, const std::string& taskId, std::int64_t end);
// Stops a forgotten clock as if it had been stopped after `workedMs` of its running stretch
// (at most the stretch itself, at least 0): the total grows by that much and the open
// session ends there. Yields the saved record; nothing when the activity is not live or its
// clock is not running.
std::optional<Task> stopAt(Op& op, const std::string& taskId, std::int64_t workedMs);

// Every live session, newest start first.
std::vector<Session> listSessions(Op& op);
// The live sessions of one activity, newest start first.
std::vector<Session> listTaskSessions(Op& op, const std::string& taskId);
// The latest of: the last end of a live session, the last finishing time and the last
// change of a live activity, each within [from, to]. Nothing when none falls in the range.
std::optional<std::int64_t> lastActivityBetween(Op& op, std::int64_t from, std::int64_t to);

// One local day of an activity's sessions.
struct SessionDay {
  std::string day;                // YYYY-MM-DD of the sessions' local start date
  std::vector<Session> sessions;  // in the order they were given
  std::int64_t totalMs = 0;       // sum of their durations at now
  std::int64_t latestEndMs = 0;   // latest end among them, a running one counting as now
};

// Groups sessions by the local date of their start; days newest first.
std::vector<SessionDay> groupSessionsByDay(const base::TimeZone& zone, const std::vector<Session>& sessions,
                                           std::int64_t now);

// An activity's sessions by local day, newest day first, with their count and today's total.
struct SessionHistory {
  std::vector<SessionDay> days;
  std::size_t count = 0;
  std::int64_t todayMs = 0;
};
SessionHistory sessionsByDay(Op& op, const std::string& taskId);

}  // namespace pluro::work
