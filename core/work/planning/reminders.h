#pragma once
// Reminders: a lead time before an activity's due date (amount and unit) on a channel,
// with its resolved instant stored for scheduling.

#include <cstdint>
#include <optional>
#include <string>

#include "base/time_zone.h"

namespace pluro::work {

struct ReminderUnit {
  const char* name;
  std::int64_t minutes;  // for ordering only
  std::int64_t largest;
};

// The unit of that name; an unknown unit reads as `day`.
const ReminderUnit& reminderUnit(const std::string& name);
// Rounded and clamped to 0..the unit's largest amount; not a finite number → 0.
std::int64_t normalizeAmount(double amount, const ReminderUnit& unit);
// `native` or `email`; anything else reads as `native`.
std::string normalizeChannel(const std::string& channel);

// The moment reminders count back from: the due date itself when it has a time of day,
// else 18:00 local time of the due day.
std::int64_t reminderAnchor(const base::TimeZone& zone, std::int64_t dueAt);
// The instant of a reminder, on the local calendar for days, weeks and months; nothing
// without a due date.
std::optional<std::int64_t> reminderInstant(const base::TimeZone& zone, std::optional<std::int64_t> dueAt,
                                            std::int64_t amount, const std::string& unit);

}  // namespace pluro::work
