/*
 * Publishes the dated clock sessions as bridge commands: each handler reads its JSON arguments,
 * passes them to one function of the session or save code, and turns the result back into JSON. No
 * clock rule is applied here; clamping an end or closing the previous stretch is left to the
 * functions called.
 */
#include "work/time/commands.h"

#include "bridge/args.h"
#include "store/read.h"
#include "work/activities/activity_store.h"
#include "work/activities/save.h"
#include "work/time/sessions.h"

namespace pluro::work {

using base::CommandError;
using bridge::ArgType;
using bridge::required;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

json sessionsJson(const std::vector<Session>& sessions) {
  // Starts as an array because a default json is null: with no sessions the answer must be [], as
  // the list shapes declare.
  json list = json::array();
  for (const auto& s : sessions) list.push_back(toJson(s));
  return list;
}

// Both branches need one type, hence json(nullptr), which the nullable task shapes allow.
json orNull(const std::optional<Task>& task) { return task ? toJson(*task) : json(nullptr); }

}  // namespace

void registerTimeCommands(Commands& c) {
  // The shapes below refer to this record by name, and its fields mirror what toJson writes for a
  // Session. endedAt is nullable because a running session has no end yet.
  c.record("session", shape::object({{"id", shape::text()},
                                     {"taskId", shape::text()},
                                     {"startedAt", shape::integer()},
                                     {"endedAt", shape::nullable(shape::integer())}}));
  // {before, after} → the saved activity record, or null when it is not a live activity.
  c.write("saveWithSessions", {required("before", ArgType::Object), required("after", ArgType::Object)},
          shape::nullable(shape::record("task")), [](Op& op, const json& a) {
            const Task before = taskFromJson(a.at("before"));
            const Task after = taskFromJson(a.at("after"));
            // The save works from the difference between the two records, so a pair from two
            // activities would describe a change that never happened; it is refused before the
            // save starts.
            if (before.id != after.id) throw CommandError("La actividad de antes y la de después no son la misma");
            return orNull(saveTask(op, before, after));
          });
  // {taskId, ownerId, start} → the new session record.
  c.write("openSession",
          {required("taskId", ArgType::Text), required("ownerId", ArgType::Text), required("start", ArgType::Integer)},
          shape::record("session"), [](Op& op, const json& a) {
            // Uses openTaskSession, not openSession, because the ids come from the caller: it
            // throws unless the activity is live and belongs to that owner.
            return toJson(
                openTaskSession(op, bridge::id(a, "taskId"), bridge::text(a, "ownerId"), bridge::integer(a, "start")));
          });
  // {taskId, end} → the number of sessions closed.
  c.write("closeSessions", {required("taskId", ArgType::Text), required("end", ArgType::Integer)}, shape::integer(),
          [](Op& op, const json& a) {
            // Zero is a normal answer: no stretch was open, and nothing was changed.
            return json(closeSessions(op, bridge::id(a, "taskId"), bridge::integer(a, "end")));
          });
  // {taskId, workedMs} → the saved activity record, or null when its clock is not running.
  c.write("stopAt", {required("taskId", ArgType::Text), required("workedMs", ArgType::Integer)},
          shape::nullable(shape::record("task")), [](Op& op, const json& a) {
            return orNull(stopAt(op, bridge::id(a, "taskId"), bridge::integer(a, "workedMs")));
          });
  c.read("listSessions", {}, shape::list(shape::record("session")),
         [](Op& op, const json&) { return sessionsJson(listSessions(op)); });
  // An id that matches no activity gives an empty list, not an error.
  c.read("listTaskSessions", {required("taskId", ArgType::Text)}, shape::list(shape::record("session")),
         [](Op& op, const json& a) { return sessionsJson(listTaskSessions(op, bridge::text(a, "taskId"))); });
  // {from, to} → epoch ms, or null.
  c.read("lastActivityBetween", {required("from", ArgType::Integer), required("to", ArgType::Integer)},
         shape::nullable(shape::integer()), [](Op& op, const json& a) {
           return store::toJson(lastActivityBetween(op, bridge::integer(a, "from"), bridge::integer(a, "to")));
         });
  // {taskId} → {days: [{day, sessions, totalMs}] newest day first, count, todayMs}.
  c.read("sessionsByDay", {required("taskId", ArgType::Text)},
         shape::object({{"days", shape::list(shape::object({{"day", shape::text()},
                                                            {"sessions", shape::list(shape::record("session"))},
                                                            {"totalMs", shape::integer()}}))},
                        {"count", shape::integer()},
                        {"todayMs", shape::integer()}}),
         [](Op& op, const json& a) {
           const SessionHistory history = sessionsByDay(op, bridge::text(a, "taskId"));
           json days = json::array();
           for (const auto& day : history.days) {
             // latestEndMs is not sent, and totalMs counts a running session up to the operation's
             // now.
             days.push_back({{"day", day.day}, {"sessions", sessionsJson(day.sessions)}, {"totalMs", day.totalMs}});
           }
           return json{{"days", days}, {"count", history.count}, {"todayMs", history.todayMs}};
         });
}

}  // namespace pluro::work
