/*
 * Turns a due date and a lead time into the instant a reminder fires. reminderInstant drives the
 * rest: it looks the unit up, anchors the due date, clamps the amount and counts back, in fixed
 * milliseconds for minutes and hours and on the local calendar for longer units.
 */
#include "work/planning/reminders.h"

#include <cmath>

#include "base/calendar.h"

namespace pluro::work {

namespace cal = base::calendar;

namespace {
const ReminderUnit kUnits[] = {
    {"minute", 1, 5000}, {"hour", 60, 500}, {"day", 1440, 730}, {"week", 10080, 104}, {"month", 43200, 24},
};
}

const ReminderUnit& reminderUnit(const std::string& name) {
  for (const auto& unit : kUnits) {
    if (name == unit.name) return unit;
  }
  // Index 2 is the day row, so reordering kUnits changes the fallback.
  return kUnits[2];
}

std::int64_t normalizeAmount(double amount, const ReminderUnit& unit) {
  if (!std::isfinite(amount)) return 0;
  const double rounded = std::round(amount);
  if (rounded <= 0) return 0;
  // Compared as doubles before the cast, since converting a double too large for int64_t is
  // undefined.
  if (rounded >= static_cast<double>(unit.largest)) return unit.largest;
  return static_cast<std::int64_t>(rounded);
}

std::string normalizeChannel(const std::string& channel) { return channel == "email" ? "email" : "native"; }

std::int64_t reminderAnchor(const base::TimeZone& zone, std::int64_t dueAt) {
  if (cal::hasTime(zone, dueAt)) return dueAt;
  return cal::instantOf(zone, cal::dateOf(zone, dueAt), 18, 0);
}

std::optional<std::int64_t> reminderInstant(const base::TimeZone& zone, std::optional<std::int64_t> dueAt,
                                            std::int64_t amount, const std::string& unitName) {
  if (!dueAt) return std::nullopt;
  const ReminderUnit& unit = reminderUnit(unitName);
  const std::int64_t anchor = reminderAnchor(zone, *dueAt);
  const std::int64_t n = normalizeAmount(static_cast<double>(amount), unit);
  if (n == 0) return anchor;
  const std::string name = unit.name;
  if (name == "minute") return anchor - n * 60000;
  if (name == "hour") return anchor - n * 3600000;
  // Three days before 18:00 is 18:00 local three days earlier, even across a clock change, which
  // subtracting 72 hours would miss.
  const cal::LocalTime local = cal::toLocal(zone, anchor);
  cal::Date date =
      name == "month" ? cal::addMonths(local.date, -n) : cal::addDays(local.date, -(name == "week" ? 7 * n : n));
  return cal::instantOf(zone, date, local.hour, local.minute);
}

}  // namespace pluro::work
