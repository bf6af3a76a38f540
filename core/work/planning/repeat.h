#pragma once
// Due dates and repeat rules: the rule text, stepping on the local calendar, the next
// occurrence on completion, future occurrences for the agenda, moving due dates, and the
// hand-over of the rule to the next occurrence (with its undo on reopening).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "work/activities/records.h"
#include "work/context.h"

namespace pluro::work {

// `weekdays`, or every `count` days/weeks/months/years.
struct RepeatRule {
  bool weekdays = false;
  std::string unit;  // day, week, month, year
  int count = 1;
  friend bool operator==(const RepeatRule&, const RepeatRule&) = default;
};

// The rule of a stored text; nothing unless it matches exactly (`weekdays`, or
// `day|week|month|year:n` with n 1..999 without a leading zero).
std::optional<RepeatRule> parseRepeat(const std::optional<std::string>& text);
// The text of a rule, its count rounded and clamped to 1..999.
std::string formatRepeat(const RepeatRule& rule);

// The k-th occurrence after `base`, keeping its local time of day (seconds dropped).
std::int64_t stepOccurrence(const base::TimeZone& zone, std::int64_t base, const RepeatRule& rule, std::int64_t k);
// The occurrence to create when an activity due at `dueAt` is completed at `now`: stepped
// from the due date itself (no drift), missed periods skipped, today or later; nothing when
// none is found within 10,000 steps or the rule does not parse.
std::optional<std::int64_t> nextOccurrence(const base::TimeZone& zone, std::int64_t dueAt,
                                           const std::optional<std::string>& rule, std::int64_t now);
// The future occurrences between the local days of `from` (or today, if later) and `to`
// (exclusive), never the due date itself.
std::vector<std::int64_t> occurrencesBetween(const base::TimeZone& zone, std::int64_t dueAt,
                                             const std::optional<std::string>& rule, std::int64_t from, std::int64_t to,
                                             std::int64_t now);
// The same day at `minutes` after midnight (clamped to 0..1439); nothing = midnight (no time).
std::int64_t withTime(const base::TimeZone& zone, std::int64_t dueAt, std::optional<std::int64_t> minutes);
// The given day at the due date's time of day (midnight when it has none or there is none).
std::int64_t onDay(const base::TimeZone& zone, std::optional<std::int64_t> dueAt, int year, int month, int day);

// Sets an activity's rule (top-level activities only) and announces the saved activity.
std::optional<Task> setTaskRepeat(Op& op, const std::string& id, const std::optional<std::string>& rule);
// The views' rule change: top-level activities only, a rule needs a due date, an empty
// rule removes it, an unchanged rule does nothing (nothing then). An invalid rule fails.
std::optional<Task> setRepetition(Op& op, const std::string& id, std::optional<std::string> rule);
// Moves the due dates of open activities to `day` (any instant of that local day) keeping
// their time of day, or removes them (and their rules) when `day` is empty; re-resolves
// their reminders. Yields the activities moved.
std::vector<Task> rescheduleTasks(Op& op, const std::vector<std::string>& ids, std::optional<std::int64_t> day);

// The repeat step of a save that takes an activity from open to done or back, decided
// before the row is written and carried out after it.
struct RepeatStep {
  struct HandOver {
    std::string rule;
    std::int64_t dueAt = 0;
  };
  std::optional<std::string> rule;           // the rule the saved row keeps
  std::optional<HandOver> handOver;          // create the next occurrence with this rule and date
  std::optional<std::string> undoSuccessor;  // remove this untouched occurrence again
};
// `stored` is the row as it is, `saving` the record about to be written.
RepeatStep planRepeatStep(Op& op, const Task& stored, const Task& saving);
void applyRepeatStep(Op& op, const RepeatStep& step, const Task& saved);

}  // namespace pluro::work
