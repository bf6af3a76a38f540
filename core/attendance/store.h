#pragma once
// The attendance log's stored operations. Every write marks its row for sync and announces
// `attendance-change`, so every screen that shows attendance reads it again. All days are
// local days of the core's time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attendance/records.h"
#include "attendance/rules.h"
#include "work/context.h"

namespace pluro::attendance {

// Every live session, newest check-in first.
std::vector<AttendanceSession> listAttendance(work::Op& op);
// The live sessions overlapping [from, to): checked in before `to` and not ended by `from`.
std::vector<AttendanceSession> sessionsOverlapping(work::Op& op, std::int64_t from, std::int64_t to);
// The newest session without a check-out, or nothing.
std::optional<AttendanceSession> openAttendance(work::Op& op);
// The open session when it was checked in on an earlier local day than today.
std::optional<AttendanceSession> staleAttendance(work::Op& op);

// Opens a session now; nothing while one is open. Yields the open session.
AttendanceSession checkIn(work::Op& op);
// Closes the open session now; nothing without one. Yields the closed session.
std::optional<AttendanceSession> checkOut(work::Op& op);

// The last activity (clock session end, finishing time, change of an activity) between
// 00:00 and 23:59:59.999 of the local day of `at`.
std::optional<std::int64_t> lastActivityOnDayOf(work::Op& op, std::int64_t at);
// The last activity between the stale session's check-in and the end of that day.
std::optional<std::int64_t> suggestStaleCheckOut(work::Op& op);
// Closes the stale session at `at`, kept between its check-in and now. Nothing without one.
std::optional<AttendanceSession> resolveStaleSession(work::Op& op, std::int64_t at);

// The proposal of the "adjust the exit" dialog for a closed session.
ExitProposal proposeCheckOut(work::Op& op, const std::string& id);
// Moves a closed session's check-out earlier, to `at`. A moment before the check-in is
// refused; one after the current check-out leaves it where it is (an exit only moves
// earlier). Fails for an open or unknown session.
AttendanceSession adjustCheckOut(work::Op& op, const std::string& id, std::int64_t at);

// Today as the strip, the today card and the stale-workday check see it.
struct Today {
  std::string date;  // YYYY-MM-DD
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<AttendanceSession> open;
  std::optional<AttendanceSession> stale;
  int sessionCount = 0;          // checked in today
  std::int64_t checkedInMs = 0;  // their summed durations, the open one up to now
  std::vector<Piece> pieces;     // every session overlapping today, cut to it
  std::int64_t piecesMs = 0;
  std::int64_t plannedMs = 0;  // today's weekday in the schedule
};
Today today(work::Op& op);

// A week with the previous week's total and what the week arrows may do.
struct Week {
  WeekSummary summary;
  bool current = false;              // it is the week of today
  std::int64_t previousTotalMs = 0;  // the previous week's total
  bool previousRunning = false;      // the open session counts in that total
  bool firstWeek = false;            // no session was checked in before this week
  bool hasPrevious = false;          // this week is after the week of the first session (or of today)
  bool hasNext = false;              // this week is before the current one
};
// The week holding `at`.
Week week(work::Op& op, std::int64_t at);

}  // namespace pluro::attendance
