/*
 * Reads and changes the attendance log, and assembles the today and week views from it. Session
 * reads append a clause to one shared SELECT, which leaves out deleted rows. The operations that
 * close or shorten a session first look it up, then bound the new check-out, and store it through
 * setCheckOut, which also announces the change. The views combine those reads with the schedule's
 * planned time and the pure rules, all measured at op.now.
 */
#include "attendance/store.h"

#include <algorithm>

#include "base/calendar.h"
#include "base/errors.h"
#include "bridge/events.h"
#include "schedule/store.h"
#include "store/rows.h"
#include "work/time/sessions.h"

namespace pluro::attendance {

namespace calendar = base::calendar;
using work::Op;

namespace {

// Ends inside its WHERE, so an appended clause must start with a space and then AND or ORDER BY.
constexpr const char* kColumns = "SELECT id, check_in, check_out FROM attendance WHERE deleted_at IS NULL";

std::vector<AttendanceSession> read(Op& op, const std::string& where, const std::vector<store::Value>& values) {
  std::vector<AttendanceSession> sessions;
  for (const auto& row : op.db.query(std::string(kColumns) + where, values)) sessions.push_back(sessionFromRow(row));
  return sessions;
}

std::optional<AttendanceSession> readOne(Op& op, const std::string& where, const std::vector<store::Value>& values) {
  auto row = op.db.queryOne(std::string(kColumns) + where, values);
  if (!row) return std::nullopt;
  return sessionFromRow(*row);
}

void announce(Op& op) { op.events.publish(bridge::event::kAttendanceChange, nullptr); }

// Does not look at the current check-out or at the order of the two times: callers have read the
// row and bounded the value before this.
void setCheckOut(Op& op, const std::string& id, std::int64_t checkOut) {
  store::updateRows(op.db, "attendance", {{"check_out", checkOut}}, {{"id", id}}, op.now);
  announce(op);
}

// Steps by calendar day, since adding 24 hours would miss midnight on a day of 23 or 25 hours.
std::int64_t nextMidnight(const base::TimeZone& zone, std::int64_t instant) {
  return calendar::instantOf(zone, calendar::addDays(calendar::dateOf(zone, instant), 1));
}

}  // namespace

std::vector<AttendanceSession> listAttendance(Op& op) { return read(op, " ORDER BY check_in DESC, id DESC", {}); }

std::vector<AttendanceSession> sessionsOverlapping(Op& op, std::int64_t from, std::int64_t to) {
  // The values go in as {to, from} to match ?1 and ?2. A session that ended exactly at `from` is
  // left out, and an open one that began before `to` is included.
  return read(op, " AND check_in < ?1 AND (check_out IS NULL OR check_out > ?2) ORDER BY check_in, id", {to, from});
}

std::optional<AttendanceSession> openAttendance(Op& op) {
  // Should several rows be open, the newest check-in wins and the id settles a tie, so repeated
  // calls agree.
  return readOne(op, " AND check_out IS NULL ORDER BY check_in DESC, id DESC LIMIT 1", {});
}

// Needs both an earlier local day and 16 hours elapsed. A check-in at 20:00 becomes stale at noon
// the next day; one at 06:00 is not yet stale at 23:00, although 17 hours have passed.
std::optional<AttendanceSession> staleAttendance(Op& op) {
  auto open = openAttendance(op);
  if (!open || calendar::dateOf(op.zone, open->checkIn) >= calendar::dateOf(op.zone, op.now)) return std::nullopt;
  if (op.now - open->checkIn < kStaleAfterMs) return std::nullopt;
  return open;
}

AttendanceSession checkIn(Op& op) {
  // A repeated check-in returns the session already open, without a write or an announcement.
  if (auto open = openAttendance(op)) return *open;
  AttendanceSession session{store::newId(), op.now, std::nullopt};
  store::insertRow(op.db, "attendance", {{"id", session.id}, {"check_in", session.checkIn}}, op.now);
  announce(op);
  return session;
}

std::optional<AttendanceSession> checkOut(Op& op) {
  auto open = openAttendance(op);
  if (!open) return std::nullopt;
  // A check-in stamped ahead of this clock (another device's) still never ends before it began.
  open->checkOut = std::max(op.now, open->checkIn);
  setCheckOut(op, open->id, *open->checkOut);
  return open;
}

std::optional<std::int64_t> lastActivityOnDayOf(Op& op, std::int64_t at) {
  const std::int64_t from = calendar::localMidnight(op.zone, at);
  // One millisecond before the next midnight, so that activity at 00:00 belongs to the following
  // day.
  return work::lastActivityBetween(op, from, nextMidnight(op.zone, at) - 1);
}

std::optional<std::int64_t> suggestStaleCheckOut(Op& op) {
  auto stale = staleAttendance(op);
  if (!stale) return std::nullopt;
  // Starts at the check-in rather than at midnight, so work done earlier that day is not suggested
  // as an exit. It only suggests; resolveStaleSession does the writing.
  return work::lastActivityBetween(op, stale->checkIn, nextMidnight(op.zone, stale->checkIn) - 1);
}

std::optional<AttendanceSession> resolveStaleSession(Op& op, std::int64_t at) {
  auto stale = staleAttendance(op);
  if (!stale) return std::nullopt;
  // Being stale puts now at least 16 hours after the check-in, so the bounds cannot cross. A
  // moment before the check-in closes the session with zero length.
  stale->checkOut = std::max(stale->checkIn, std::min(at, op.now));
  setCheckOut(op, stale->id, *stale->checkOut);
  return stale;
}

namespace {
// Throws for an unknown or open session, so callers can dereference checkOut without a test.
AttendanceSession closedSession(Op& op, const std::string& id) {
  auto session = readOne(op, " AND id = ?", {id});
  if (!session) throw base::CommandError("La jornada no existe", base::failure::kNotFound);
  if (!session->checkOut) throw base::CommandError("La jornada sigue abierta: marca la salida primero");
  return *session;
}
}  // namespace

ExitProposal proposeCheckOut(Op& op, const std::string& id) {
  const AttendanceSession session = closedSession(op, id);
  // The plan is that of the check-in's weekday: a shift from Monday 22:00 to Tuesday 06:00 uses
  // Monday's.
  const int weekday = calendar::weekday(calendar::dateOf(op.zone, session.checkIn));
  return proposeExit(session, lastActivityOnDayOf(op, session.checkIn), schedule::plannedByWeekday(op)[weekday]);
}

AttendanceSession adjustCheckOut(Op& op, const std::string& id, std::int64_t at) {
  AttendanceSession session = closedSession(op, id);
  if (at < session.checkIn) throw base::CommandError("La salida no puede ser anterior a la entrada");
  // Returns the stored session with no write or announcement. A moment equal to the check-in
  // passes both tests and leaves a session of zero length.
  if (at >= *session.checkOut) return session;
  session.checkOut = at;
  setCheckOut(op, id, at);
  return session;
}

Today today(Op& op) {
  Today t;
  const calendar::Date date = calendar::dateOf(op.zone, op.now);
  t.date = calendar::localDay(op.zone, op.now);
  t.from = calendar::instantOf(op.zone, date);
  t.to = calendar::instantOf(op.zone, calendar::addDays(date, 1));
  t.open = openAttendance(op);
  t.stale = staleAttendance(op);
  const auto overlapping = sessionsOverlapping(op, t.from, t.to);
  for (const auto& s : overlapping) {
    // Count and summed durations take only today's check-ins, while the pieces below take every
    // overlap. A session from 22:00 yesterday to 02:00 adds nothing here but two hours to
    // piecesMs.
    if (s.checkIn < t.from) continue;
    ++t.sessionCount;
    t.checkedInMs += durationAt(s, op.now);
  }
  // A session checked in on an earlier day still gives today its piece after midnight.
  t.pieces = piecesWithin(overlapping, t.from, t.to, op.now);
  for (const auto& p : t.pieces) t.piecesMs += p.end - p.start;
  t.plannedMs = schedule::plannedByWeekday(op)[calendar::weekday(date)];
  return t;
}

Week week(Op& op, std::int64_t at) {
  Week w;
  const calendar::Date monday = mondayOf(calendar::dateOf(op.zone, at));
  const calendar::Date previousMonday = calendar::addDays(monday, -7);
  const std::int64_t previousFrom = calendar::instantOf(op.zone, previousMonday);
  const std::int64_t to = calendar::instantOf(op.zone, calendar::addDays(monday, 7));
  const auto planned = schedule::plannedByWeekday(op);
  // Sessions are summed by their check-in day, so only check-ins inside the two weeks matter.
  auto sessions = read(op, " AND check_in >= ?1 AND check_in < ?2", {previousFrom, to});
  w.summary = summariseWeek(op.zone, sessions, monday, op.now, planned);
  const WeekSummary previous = summariseWeek(op.zone, sessions, previousMonday, op.now, planned);
  w.previousTotalMs = previous.totalMs;
  w.previousRunning = previous.running;

  const calendar::Date currentMonday = mondayOf(calendar::dateOf(op.zone, op.now));
  w.current = monday == currentMonday;
  w.hasNext = monday < currentMonday;
  // MIN over no rows still yields a row, holding NULL, so an empty log reaches the next lines as
  // an absent first check-in.
  auto first = op.db.queryOne("SELECT MIN(check_in) AS first FROM attendance WHERE deleted_at IS NULL");
  const auto firstCheckIn = first ? store::asInt(first->get("first")) : std::nullopt;
  w.firstWeek = !firstCheckIn || *firstCheckIn >= w.summary.from;
  // With an empty log the current week stands in as the earliest, so there is no going back from
  // it.
  const calendar::Date earliest = mondayOf(calendar::dateOf(op.zone, firstCheckIn.value_or(op.now)));
  w.hasPrevious = monday > earliest;
  return w;
}

}  // namespace pluro::attendance
