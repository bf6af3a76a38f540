#pragma once
// The agenda: the top-level activities of every space placed on their due days, with the
// future occurrences of repeating ones as ghost items, the overdue band and the undated tray.
// One read answers a whole month (or the list's window) so the interface only draws.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "bridge/registry.h"
#include "work/context.h"

namespace pluro::agenda {

// What one agenda read covers.
struct AgendaQuery {
  std::int64_t from = 0;  // the loaded range's local days: [day of from, day of to)
  std::int64_t to = 0;
  std::optional<std::string> spaceId;  // with ownerId: one space; without: every space
  std::optional<std::string> ownerId;
  bool includeDone = false;  // also the done activities of the range
};

// How many undated and overdue activities the tray and the band list at most (the oldest
// overdue ones, the newest undated ones); their counts are always whole.
inline constexpr int kUndatedListed = 200;
inline constexpr int kOverdueListed = 500;

// The future occurrences of an activity due at `dueAt` with rule `rule` on the local days
// from the day of `from` (or today, when later) up to the day of `to` (exclusive), never the
// due date itself. The same dates as work::occurrencesBetween, reached without walking every
// step from a due date far in the past: a monthly rule on a date two years back starts near
// the range instead of stepping twenty-four times.
std::vector<std::int64_t> ghostOccurrences(const base::TimeZone& zone, std::int64_t dueAt,
                                           const std::optional<std::string>& rule, std::int64_t from, std::int64_t to,
                                           std::int64_t now);

// The moment an activity stops being on time: with a time of day, the due instant; without,
// the following local midnight (the due day counts until it ends).
std::int64_t effectiveDue(const base::TimeZone& zone, std::int64_t dueAt);

// The agenda's answer, as JSON text:
//   entries       every activity the answer mentions, once: id, ownerId, spaceId, text, done,
//                 dueAt, repeat, priority, startedAt, runningSince, elapsedMs, timerMs, plus
//                 spaceName, spaceColor, blockName (or null) and hasReminder
//   items         the range's day items {id, at, ghost}, by moment; ghosts are the future
//                 occurrences of open repeating activities
//   overdue       ids of the oldest open overdue activities (any date, at most
//                 kOverdueListed), by effective due moment
//   undated       ids of the open undated activities, newest first, at most kUndatedListed
//   undatedCount, pendingDated (open activities with a date), overdueCount, anyActivity
//   spaces        {ownerId, id, name, color} of the live spaces, in sidebar order
bridge::JsonText agendaText(work::Op& op, const AgendaQuery& query);

}  // namespace pluro::agenda
