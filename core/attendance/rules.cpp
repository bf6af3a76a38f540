/*
 * Measures sessions, cuts them to a stretch of time, sums them by week and proposes repaired
 * exits, using only the arguments given. The week sorts its sessions, gives each to the day of its
 * check-in, and sets tiny ones apart before adding durations. Pieces are cut at the range's edges
 * instead, so the two totals can differ for a session across midnight.
 */
#include "attendance/rules.h"

#include <algorithm>

namespace pluro::attendance {

namespace calendar = base::calendar;

std::int64_t durationAt(const AttendanceSession& s, std::int64_t now) {
  return std::max<std::int64_t>(0, s.checkOut.value_or(now) - s.checkIn);
}

// The 0 passed as now goes unused, since an open session fails the first test; it is therefore
// neither tiny nor, below, anomalous. Exactly 60,000 ms is not tiny.
bool isTiny(const AttendanceSession& s) { return s.checkOut && durationAt(s, 0) < kTinyMs; }

bool isAnomalous(const AttendanceSession& s) { return s.checkOut && durationAt(s, 0) > kAnomalousMs; }

std::vector<Piece> piecesWithin(const std::vector<AttendanceSession>& sessions, std::int64_t from, std::int64_t to,
                                std::int64_t now) {
  std::vector<Piece> pieces;
  for (const auto& s : sessions) {
    const std::int64_t end = s.checkOut.value_or(now);
    if (s.checkIn >= to || end <= from) continue;
    Piece piece{s.id, std::max(s.checkIn, from), std::min(end, to), !s.checkOut && now < to};
    // The minute is measured on the cut piece: a session from 23:59:30 to 08:00 leaves no piece in
    // its first day. The open session's piece stays however short.
    if (!s.checkOut || piece.end - piece.start >= kTinyMs) pieces.push_back(std::move(piece));
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
  return pieces;
}

// Monday is weekday 0, so a Thursday, 3, goes back three days.
calendar::Date mondayOf(const calendar::Date& date) { return calendar::addDays(date, -calendar::weekday(date)); }

WeekSummary summariseWeek(const base::TimeZone& zone, const std::vector<AttendanceSession>& sessions,
                          const calendar::Date& monday, std::int64_t now,
                          const std::array<std::int64_t, 7>& plannedByWeekday) {
  WeekSummary week;
  for (int d = 0; d < 7; ++d) {
    DaySummary& day = week.days[d];
    day.date = calendar::addDays(monday, d);
    day.start = calendar::instantOf(zone, day.date);
    day.end = calendar::instantOf(zone, calendar::addDays(day.date, 1));
    day.plannedMs = plannedByWeekday[d];
  }
  week.from = week.days[0].start;
  week.to = week.days[6].end;

  std::vector<AttendanceSession> inWeek;
  for (const auto& s : sessions) {
    if (s.checkIn >= week.from && s.checkIn < week.to) inWeek.push_back(s);
  }
  std::sort(inWeek.begin(), inWeek.end(), [](const AttendanceSession& a, const AttendanceSession& b) {
    return a.checkIn != b.checkIn ? a.checkIn < b.checkIn : a.id < b.id;
  });
  for (const auto& s : inWeek) {
    // Day boundaries are instants of the local calendar, so the lookup follows the zone.
    auto it = std::find_if(week.days.begin(), week.days.end(),
                           [&](const DaySummary& d) { return s.checkIn >= d.start && s.checkIn < d.end; });
    if (it == week.days.end()) continue;
    DaySummary& day = *it;
    if (isTiny(s)) {
      day.discarded.push_back(s);
      continue;
    }
    day.kept.push_back(s);
    // The whole duration goes to the check-in day: Sunday 23:00 to Monday 02:00 adds three hours
    // to Sunday.
    day.totalMs += durationAt(s, now);
    if (!s.checkOut) day.running = true;
    if (isAnomalous(s)) {
      ++week.reviewCount;
      if (!day.anomaly) day.anomaly = s;
    }
  }
  for (const auto& day : week.days) {
    week.totalMs += day.totalMs;
    week.running = week.running || day.running;
  }
  return week;
}

ExitProposal proposeExit(const AttendanceSession& session, std::optional<std::int64_t> lastActivity,
                         std::int64_t plannedMs) {
  ExitProposal proposal;
  if (lastActivity && *lastActivity > session.checkIn) {
    proposal = {*lastActivity, true};
  } else {
    proposal.at = session.checkIn + (plannedMs > 0 ? plannedMs : kDefaultWorkdayMs);
  }
  const std::int64_t earliest = session.checkIn + kTinyMs;
  // Without this maximum, a check-out 20 seconds after check-in would put the upper bound below
  // the lower one, which std::clamp does not allow.
  const std::int64_t latest = std::max(earliest, session.checkOut.value_or(proposal.at));
  proposal.at = std::clamp(proposal.at, earliest, latest);
  return proposal;
}

}  // namespace pluro::attendance
