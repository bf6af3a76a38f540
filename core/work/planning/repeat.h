#pragma once
// Due dates and repeat rules: the rule text, stepping on the local calendar, the next
// occurrence on completion, future occurrences for the agenda, moving due dates, and the
// hand-over of the rule to the next occurrence (with its undo on reopening).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/registry.h"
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
std::int64_t stepOccurrence(std::int64_t base, const RepeatRule& rule, std::int64_t k);
// The occurrence to create when an activity due at `dueAt` is completed at `now`: stepped
// from the due date itself (no drift), missed periods skipped, today or later; nothing when
// none is found within 10,000 steps or the rule does not parse.
std::optional<std::int64_t> nextOccurrence(std::int64_t dueAt, const std::optional<std::string>& rule, std::int64_t now);
// The future occurrences between the local days of `from` (or today, if later) and `to`
// (exclusive), never the due date itself.
std::vector<std::int64_t> occurrencesBetween(std::int64_t dueAt, const std::optional<std::string>& rule,
                                             std::int64_t from, std::int64_t to, std::int64_t now);
// The same day at `minutes` after midnight (clamped to 0..1439); nothing = midnight (no time).
std::int64_t withTime(std::int64_t dueAt, std::optional<std::int64_t> minutes);
// The given day at the due date's time of day (midnight when it has none or there is none).
std::int64_t onDay(std::optional<std::int64_t> dueAt, int year, int month, int day);

// Sets an activity's rule (top-level activities only) and announces the saved activity.
std::optional<Task> setTaskRepeat(Op& op, const std::string& id, const std::optional<std::string>& rule);
// Moves the due dates of open activities to `day` (any instant of that local day) keeping
// their time of day, or removes them (and their rules) when `day` is empty; re-resolves
// their reminders. Yields the activities moved.
std::vector<Task> rescheduleTasks(Op& op, const std::vector<std::string>& ids, std::optional<std::int64_t> day);

// Installs the repeat step into every save and registers the commands.
void registerRepeatCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
