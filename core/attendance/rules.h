#pragma once
// The pure rules of attendance: durations, what counts as a slip of a click (tiny) or a
// forgotten check-out (anomalous), the pieces of sessions inside a stretch of time, and the
// week's days with their totals. A session belongs to the local day of its check-in; days
// are local calendar days, so a day across a daylight-saving change is 23 or 25 hours long.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attendance/records.h"
#include "base/calendar.h"
#include "base/time_zone.h"

namespace pluro::attendance {

// Shorter than this, a closed session is a slip and is set apart instead of counted.
inline constexpr std::int64_t kTinyMs = 60'000;
// Longer than this, a closed session was almost surely a forgotten check-out.
inline constexpr std::int64_t kAnomalousMs = std::int64_t{16} * 3'600'000;
// An open session begun on an earlier day is still running work until it has lasted this
// long (a night shift checked in at 23:58 is not forgotten two minutes later); past it, it is
// a forgotten one to close.
inline constexpr std::int64_t kStaleAfterMs = kAnomalousMs;
// With nothing better to go on, a repaired exit is proposed this long after the check-in.
inline constexpr std::int64_t kDefaultWorkdayMs = std::int64_t{8} * 3'600'000;

// max(0, (checkOut, or now while open) − checkIn).
std::int64_t durationAt(const AttendanceSession& session, std::int64_t now);
bool isTiny(const AttendanceSession& session);
bool isAnomalous(const AttendanceSession& session);

// The part of a session inside a stretch of time.
struct Piece {
  std::string sessionId;
  std::int64_t start = 0;
  std::int64_t end = 0;  // now for the running piece
  bool running = false;  // the piece of the open session, still growing
};

// The pieces of the sessions overlapping [from, to), each cut to it, without the closed
// ones shorter than a minute, sorted by start.
std::vector<Piece> piecesWithin(const std::vector<AttendanceSession>& sessions, std::int64_t from, std::int64_t to,
                                std::int64_t now);

// One local day of a week.
struct DaySummary {
  base::calendar::Date date;
  std::int64_t start = 0;                    // local midnight
  std::int64_t end = 0;                      // the next local midnight
  std::vector<AttendanceSession> kept;       // checked in that day, not tiny, by check-in
  std::vector<AttendanceSession> discarded;  // the tiny ones, by check-in
  std::int64_t totalMs = 0;                  // of the kept ones, the open one up to now
  bool running = false;                      // the open session is among the kept ones
  std::optional<AttendanceSession> anomaly;  // the first anomalous kept session
  std::int64_t plannedMs = 0;                // the weekday's planned time
};

struct WeekSummary {
  std::int64_t from = 0;           // Monday 00:00
  std::int64_t to = 0;             // the next Monday 00:00
  std::array<DaySummary, 7> days;  // Monday first
  std::int64_t totalMs = 0;
  bool running = false;
  int reviewCount = 0;  // anomalous sessions of the week
};

// The Monday of the week of a date.
base::calendar::Date mondayOf(const base::calendar::Date& date);

// The week beginning on `monday`, from every session given (any order; those checked in
// outside the week are ignored). `plannedByWeekday` is Monday first.
WeekSummary summariseWeek(const base::TimeZone& zone, const std::vector<AttendanceSession>& sessions,
                          const base::calendar::Date& monday, std::int64_t now,
                          const std::array<std::int64_t, 7>& plannedByWeekday);

// Where to propose a repaired exit: the last activity of the session's day when it lies after
// the check-in, else check-in plus the weekday's planned time when there is one, else plus
// 8 hours; always between check-in plus a minute and the current check-out.
struct ExitProposal {
  std::int64_t at = 0;
  bool fromActivity = false;
};
ExitProposal proposeExit(const AttendanceSession& session, std::optional<std::int64_t> lastActivity,
                         std::int64_t plannedMs);

}  // namespace pluro::attendance
