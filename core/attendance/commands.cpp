#include "attendance/commands.h"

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

namespace {

json orNull(const std::optional<AttendanceSession>& session) { return session ? toJson(*session) : json(nullptr); }

json piecesJson(const std::vector<Piece>& pieces) {
  json list = json::array();
  for (const auto& p : pieces) {
    list.push_back({{"sessionId", p.sessionId}, {"start", p.start}, {"end", p.end}, {"running", p.running}});
  }
  return list;
}

json sessionsJson(const std::vector<AttendanceSession>& sessions, std::int64_t now) {
  json list = json::array();
  for (const auto& s : sessions) {
    json item = toJson(s);
    item["durationMs"] = durationAt(s, now);
    item["anomalous"] = isAnomalous(s);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

void registerAttendanceCommands(work::Commands& c) {
  // {} → the open session (already open, or opened now).
  c.write("checkIn", {}, [](Op& op, const json&) { return toJson(checkIn(op)); });
  // {} → the closed session, or null when none was open.
  c.write("checkOut", {}, [](Op& op, const json&) { return orNull(checkOut(op)); });
  c.read("listAttendance", {}, [](Op& op, const json&) {
    json list = json::array();
    for (const auto& s : listAttendance(op)) list.push_back(toJson(s));
    return list;
  });
  // {dayAt} → epoch ms of the day's last activity, or null.
  c.read("lastActivityOnDayOf", {required("dayAt", ArgType::Integer)},
         [](Op& op, const json& a) { return store::toJson(lastActivityOnDayOf(op, bridge::integer(a, "dayAt"))); });
  // {} → epoch ms, or null (also when nothing is stale).
  c.read("suggestStaleCheckOut", {}, [](Op& op, const json&) { return store::toJson(suggestStaleCheckOut(op)); });
  // {checkOutAt} → the closed session, or null when nothing was stale.
  c.write("resolveStaleSession", {required("checkOutAt", ArgType::Integer)},
          [](Op& op, const json& a) { return orNull(resolveStaleSession(op, bridge::integer(a, "checkOutAt"))); });
  // {id} → {at, fromActivity}: where to propose the exit of a closed session.
  c.read("proposeCheckOut", {required("id", ArgType::Text)}, [](Op& op, const json& a) -> json {
    const ExitProposal p = proposeCheckOut(op, bridge::id(a, "id"));
    return {{"at", p.at}, {"fromActivity", p.fromActivity}};
  });
  // {id, checkOutAt} → the session as stored.
  c.write("adjustCheckOut", {required("id", ArgType::Text), required("checkOutAt", ArgType::Integer)},
          [](Op& op, const json& a) {
            return toJson(adjustCheckOut(op, bridge::id(a, "id"), bridge::integer(a, "checkOutAt")));
          });
  // {} → today: open and stale sessions, today's check-ins and pieces, the plan.
  c.read("attendanceToday", {}, [](Op& op, const json&) -> json {
    const Today t = today(op);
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
  c.read("attendanceWeek", {optional("from", ArgType::Integer)}, [](Op& op, const json& a) -> json {
    const Week w = week(op, bridge::optionalInteger(a, "from").value_or(op.now));
    json days = json::array();
    for (const auto& d : w.summary.days) {
      json anomaly = nullptr;
      if (d.anomaly) {
        anomaly = toJson(*d.anomaly);
        anomaly["durationMs"] = durationAt(*d.anomaly, op.now);
      }
      json discarded = json::array();
      for (const auto& s : d.discarded) discarded.push_back(toJson(s));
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
}

}  // namespace pluro::attendance
