/*
 * Registers the workday commands: checking in and out, settling a stale session, moving the exit
 * of a closed one, and reading today, a week and the schedule's plan beside the recorded time. The
 * handlers take their arguments from the JSON, leave the work to the attendance functions, and
 * turn the structs these return into JSON. A command's shape and the JSON its handler builds are
 * written separately, so they have to change together. The four summary reads, for today and for a
 * week, send op.now back as "now", the moment their figures belong to.
 */
#include "attendance/commands.h"

#include "attendance/plan.h"
#include "attendance/store.h"
#include "base/calendar.h"
#include "bridge/args.h"
#include "store/read.h"

namespace pluro::attendance {

using bridge::ArgType;
using bridge::optional;
using bridge::required;
using nlohmann::json;
using work::Op;
namespace shape = bridge::shape;

namespace {

// The session record's members, as toJson(AttendanceSession) writes them.
std::vector<bridge::ShapeMember> sessionMembers() {
  // checkOut is null while a session is open. The registered record and the extended sessions of
  // attendanceWeek both start from this list, so a member added here reaches both.
  return {{"id", shape::text()}, {"checkIn", shape::integer()}, {"checkOut", shape::nullable(shape::integer())}};
}

// The record with the members a list adds to each session.
bridge::Shape sessionWith(std::vector<bridge::ShapeMember> extra) {
  // The plain members come first and the extras after them, the same way the handlers build the
  // value: toJson, then the added keys.
  auto members = sessionMembers();
  for (auto& member : extra) members.push_back(std::move(member));
  return shape::object(std::move(members));
}

// One day of attendanceWeek.
bridge::Shape weekDayShape() {
  const auto time = shape::integer();
  // Sessions appear in three forms: kept ones with durationMs and anomalous, discarded ones as the
  // plain record, and the anomaly with durationMs alone. The attendanceWeek handler builds each
  // form separately, so a change to one has to be made in its own place there.
  return shape::object({{"date", shape::text()},
                        {"start", time},
                        {"end", time},
                        {"sessions", shape::list(sessionWith({{"durationMs", time}, {"anomalous", shape::boolean()}}))},
                        {"discarded", shape::list(shape::record("attendanceSession"))},
                        {"totalMs", time},
                        {"running", shape::boolean()},
                        {"anomaly", shape::nullable(sessionWith({{"durationMs", time}}))},
                        {"plannedMs", time}});
}

// No session becomes an explicit JSON null, which is what the nullable shapes of checkOut,
// resolveStaleSession and today's open and stale members announce.
json orNull(const std::optional<AttendanceSession>& session) { return session ? toJson(*session) : json(nullptr); }

json piecesJson(const std::vector<Piece>& pieces) {
  // Starting from json::array() matters when there are no pieces: a default json value would be
  // sent as null, while the shape promises a list.
  json list = json::array();
  for (const auto& p : pieces) {
    list.push_back({{"sessionId", p.sessionId}, {"start", p.start}, {"end", p.end}, {"running", p.running}});
  }
  return list;
}

// `now` comes from the caller instead of being read here, so all the durations in one answer are
// measured against the same instant.
json sessionsJson(const std::vector<AttendanceSession>& sessions, std::int64_t now) {
  json list = json::array();
  for (const auto& s : sessions) {
    json item = toJson(s);
    // These two keys are the extras that weekDayShape declares for its sessions; they are not part
    // of the stored record.
    item["durationMs"] = durationAt(s, now);
    item["anomalous"] = isAnomalous(s);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

void registerAttendanceCommands(work::Commands& c) {
  // Gives the session shape a name, so that the commands below can refer to it with shape::record
  // instead of repeating its members.
  c.record("attendanceSession", shape::object(sessionMembers()));
  // {} → the open session (already open, or opened now).
  c.write("checkIn", {}, shape::record("attendanceSession"), [](Op& op, const json&) { return toJson(checkIn(op)); });
  // {} → the closed session, or null when none was open.
  c.write("checkOut", {}, shape::nullable(shape::record("attendanceSession")),
          [](Op& op, const json&) { return orNull(checkOut(op)); });
  c.read("listAttendance", {}, shape::list(shape::record("attendanceSession")), [](Op& op, const json&) {
    // Sessions go out in the order listAttendance returns them, without durations; with none the
    // answer is an empty list, not null.
    json list = json::array();
    for (const auto& s : listAttendance(op)) list.push_back(toJson(s));
    return list;
  });
  // {dayAt} → epoch ms of the day's last activity, or null.
  c.read("lastActivityOnDayOf", {required("dayAt", ArgType::Integer)}, shape::nullable(shape::integer()),
         [](Op& op, const json& a) { return store::toJson(lastActivityOnDayOf(op, bridge::integer(a, "dayAt"))); });
  // {} → epoch ms, or null (also when nothing is stale).
  c.read("suggestStaleCheckOut", {}, shape::nullable(shape::integer()),
         [](Op& op, const json&) { return store::toJson(suggestStaleCheckOut(op)); });
  // {checkOutAt} → the closed session, or null when nothing was stale.
  c.write("resolveStaleSession", {required("checkOutAt", ArgType::Integer)},
          shape::nullable(shape::record("attendanceSession")),
          [](Op& op, const json& a) { return orNull(resolveStaleSession(op, bridge::integer(a, "checkOutAt"))); });
  // {id} → {at, fromActivity}: where to propose the exit of a closed session.
  c.read("proposeCheckOut", {required("id", ArgType::Text)},
         shape::object({{"at", shape::integer()}, {"fromActivity", shape::boolean()}}),
         [](Op& op, const json& a) -> json {
           // This only proposes a moment and is registered as a read; the exit changes when
           // adjustCheckOut is called with the moment chosen.
           const ExitProposal p = proposeCheckOut(op, bridge::id(a, "id"));
           // The lambda has to state json as its return type, because no type can be deduced from
           // a braced list. The pairs, each starting with a string, then become one object.
           return {{"at", p.at}, {"fromActivity", p.fromActivity}};
         });
  // {id, checkOutAt} → the session as stored.
  c.write("adjustCheckOut", {required("id", ArgType::Text), required("checkOutAt", ArgType::Integer)},
          shape::record("attendanceSession"), [](Op& op, const json& a) {
            // There is no null answer here, unlike resolveStaleSession: the command returns a
            // session or fails. The checkOut sent back is the one in the returned session, not an
            // echo of the argument.
            return toJson(adjustCheckOut(op, bridge::id(a, "id"), bridge::integer(a, "checkOutAt")));
          });
  // {} → today: open and stale sessions, today's check-ins and pieces, the plan.
  c.read("attendanceToday", {},
         shape::object({{"now", shape::integer()},
                        {"date", shape::text()},
                        {"from", shape::integer()},
                        {"to", shape::integer()},
                        {"open", shape::nullable(shape::record("attendanceSession"))},
                        {"stale", shape::nullable(shape::record("attendanceSession"))},
                        {"sessionCount", shape::integer()},
                        {"checkedInMs", shape::integer()},
                        {"pieces", shape::list(shape::object({{"sessionId", shape::text()},
                                                              {"start", shape::integer()},
                                                              {"end", shape::integer()},
                                                              {"running", shape::boolean()}}))},
                        {"piecesMs", shape::integer()},
                        {"plannedMs", shape::integer()}}),
         [](Op& op, const json&) -> json {
           // Computed once, so the session count, the pieces and the totals below all describe the
           // same state.
           const Today t = today(op);
           // open and stale are separate members and each can be null on its own, so a reader has
           // to check both.
           return {{"now", op.now},
                   {"date", t.date},
                   {"from", t.from},
                   {"to", t.to},
                   {"open", orNull(t.open)},
                   {"stale", orNull(t.stale)},
                   {"sessionCount", t.sessionCount},
                   {"checkedInMs", t.checkedInMs},
                   {"pieces", piecesJson(t.pieces)},
                   {"piecesMs", t.piecesMs},
                   {"plannedMs", t.plannedMs}};
         });
  // {from?} → the week holding `from` (now when absent), Monday first, with the comparison.
  c.read("attendanceWeek", {optional("from", ArgType::Integer)},
         shape::object({{"now", shape::integer()},
                        {"from", shape::integer()},
                        {"to", shape::integer()},
                        {"days", shape::list(weekDayShape())},
                        {"totalMs", shape::integer()},
                        {"running", shape::boolean()},
                        {"reviewCount", shape::integer()},
                        {"previousTotalMs", shape::integer()},
                        {"previousRunning", shape::boolean()},
                        {"current", shape::boolean()},
                        {"firstWeek", shape::boolean()},
                        {"hasPrevious", shape::boolean()},
                        {"hasNext", shape::boolean()}}),
         [](Op& op, const json& a) -> json {
           // `from` may be any moment inside the wanted week, not just its start; a Wednesday
           // afternoon selects the week around it. The real bounds are the from and to of the
           // answer.
           const Week w = week(op, bridge::optionalInteger(a, "from").value_or(op.now));
           json days = json::array();
           for (const auto& d : w.summary.days) {
             // Stays null for a day without an anomaly, so the key is present for every day.
             json anomaly = nullptr;
             if (d.anomaly) {
               anomaly = toJson(*d.anomaly);
               // Only the duration is added: the anomaly's shape has no anomalous flag, since its
               // place in the answer already says so.
               anomaly["durationMs"] = durationAt(*d.anomaly, op.now);
             }
             json discarded = json::array();
             for (const auto& s : d.discarded) discarded.push_back(toJson(s));
             // The date is taken in the user's zone, because the UTC date can differ. A day
             // starting at 00:00 in UTC+2 starts at 22:00 UTC of the day before, so a UTC date
             // would label it one day early.
             days.push_back({{"date", base::calendar::localDay(op.zone, d.start)},
                             {"start", d.start},
                             {"end", d.end},
                             {"sessions", sessionsJson(d.kept, op.now)},
                             {"discarded", discarded},
                             {"totalMs", d.totalMs},
                             {"running", d.running},
                             {"anomaly", anomaly},
                             {"plannedMs", d.plannedMs}});
           }
           // The week's own figures sit in w.summary, while the comparison with the previous week
           // and the navigation flags sit beside it in Week; the answer flattens both into one
           // object.
           return {{"now", op.now},
                   {"from", w.summary.from},
                   {"to", w.summary.to},
                   {"days", days},
                   {"totalMs", w.summary.totalMs},
                   {"running", w.summary.running},
                   {"reviewCount", w.summary.reviewCount},
                   {"previousTotalMs", w.previousTotalMs},
                   {"previousRunning", w.previousRunning},
                   {"current", w.current},
                   {"firstWeek", w.firstWeek},
                   {"hasPrevious", w.hasPrevious},
                   {"hasNext", w.hasNext}};
         });
  // The workday against the schedule's plan.
  // {} → this week's plan: planned time per weekday and, per block with slots, planned and recorded.
  c.read("scheduleWeek", {},
         shape::object({{"now", shape::integer()},
                        {"from", shape::integer()},
                        {"to", shape::integer()},
                        {"plannedByWeekday", shape::list(shape::integer())},
                        {"blocks", shape::list(shape::object({{"id", shape::text()},
                                                              {"plannedMs", shape::integer()},
                                                              {"recordedMs", shape::integer()}}))}}),
         [](Op& op, const json&) -> json {
           // The command takes no argument, so unlike attendanceWeek it cannot be asked for
           // another week.
           const WeekPlan plan = weekPlan(op);
           json blocks = json::array();
           for (const auto& b : plan.blocks) {
             // Only the block's id is sent, so the reader has to match it with a block it already
             // holds; scheduleToday sends the whole block instead.
             blocks.push_back({{"id", b.id}, {"plannedMs", b.plannedMs}, {"recordedMs", b.recordedMs}});
           }
           // plannedByWeekday is converted as it stands into a plain list, where only the position
           // tells the weekdays apart; reordering it would change its meaning without any error.
           return {{"now", op.now},
                   {"from", plan.from},
                   {"to", plan.to},
                   {"plannedByWeekday", plan.plannedByWeekday},
                   {"blocks", blocks}};
         });
  // {} → today's plan: the blocks with slots today (only those slots), planned and recorded.
  c.read(
      "scheduleToday", {},
      shape::object({{"now", shape::integer()},
                     {"weekday", shape::integer()},
                     {"from", shape::integer()},
                     {"to", shape::integer()},
                     {"blocks", shape::list(shape::object({{"block", shape::record("scheduleBlock")},
                                                           {"plannedMs", shape::integer()},
                                                           {"recordedMs", shape::integer()}}))}}),
      [](Op& op, const json&) -> json {
        const TodayPlan plan = todayPlan(op);
        json blocks = json::array();
        for (const auto& b : plan.blocks) {
          // The block is written by the schedule's own toJson, so its members follow the
          // scheduleBlock record and are not listed again here.
          blocks.push_back(
              {{"block", schedule::toJson(b.block)}, {"plannedMs", b.plannedMs}, {"recordedMs", b.recordedMs}});
        }
        return {{"now", op.now}, {"weekday", plan.weekday}, {"from", plan.from}, {"to", plan.to}, {"blocks", blocks}};
      });
}

}  // namespace pluro::attendance
