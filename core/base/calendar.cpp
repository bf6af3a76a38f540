/*
 * Converts between instants in milliseconds and local calendar dates, and does date arithmetic.
 * The zone decides every conversion, while days and months are moved on plain dates without it.
 * Callers therefore go from instant to date, shift the date, and return through instantOf, which
 * keeps local midnights right across clock changes.
 */
#include "base/calendar.h"

#include <cstdio>

#include "base/civil.h"

namespace pluro::base::calendar {

using civil::daysFromCivil;
using civil::floorDiv;

namespace {

Date civilFromDays(std::int64_t z) {
  const civil::YearMonthDay date = civil::civilFromDays(z);
  return {static_cast<int>(date.year), date.month, date.day};
}

}  // namespace

// Seconds are dropped, so hasTime takes 00:00:30 for midnight.
LocalTime toLocal(const TimeZone& zone, std::int64_t instant) {
  const CivilTime t = zone.toLocal(instant);
  return {{t.year, t.month, t.day}, t.hour, t.minute};
}

std::int64_t instantOf(const TimeZone& zone, const Date& date, int hour, int minute) {
  return zone.instantOf(date.year, date.month, date.day, hour, minute);
}

std::int64_t instantOfReading(const TimeZone& zone, const Date& date, int hour, int minute) {
  const std::int64_t found = instantOf(zone, date, hour, minute);
  const LocalTime local = toLocal(zone, found);
  // A reading that exists survives the round trip; a skipped one comes back as another time.
  if (local.date == date && local.hour == hour && local.minute == minute) return found;
  // Skipped: `found` is the change itself. The offset just before it, applied to the reading.
  constexpr std::int64_t kSecond = 1000;
  const CivilTime before = zone.toLocal(found - kSecond);
  const auto wallMs = [](std::int64_t days, std::int64_t h, std::int64_t m, std::int64_t s) {
    return (((days * 24 + h) * 60 + m) * 60 + s) * kSecond;
  };
  // Local reading minus instant. For a jump from 02:00 to 03:00 at 01:00 UTC, 01:59:59 less
  // 00:59:59 gives one hour, so 02:30 becomes 01:30 UTC, shown as 03:30. The seconds must be
  // counted, or the offset would be 59 seconds short.
  const std::int64_t offset =
      wallMs(daysFromCivil(before.year, before.month, before.day), before.hour, before.minute, before.second) -
      (found - kSecond);
  return wallMs(daysFromCivil(date.year, date.month, date.day), hour, minute, 0) - offset;
}

Date dateOf(const TimeZone& zone, std::int64_t instant) { return toLocal(zone, instant).date; }

std::int64_t localMidnight(const TimeZone& zone, std::int64_t instant) {
  return instantOf(zone, dateOf(zone, instant));
}

Date addDays(const Date& date, std::int64_t days) {
  // Going through a day number carries over month and year ends, and negative days go back.
  return civilFromDays(daysFromCivil(date.year, date.month, date.day) + days);
}

int daysInMonth(int year, int month) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be 1 to 12, as it indexes the table directly.
  return month == 2 && leap ? 29 : lengths[month - 1];
}

Date addMonths(const Date& date, std::int64_t months) {
  // Months counted from year 0. For 31 January 2024 plus one, 24289 splits into 2024 and month 2,
  // and the day is cut to 29.
  const std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
  const int year = static_cast<int>(floorDiv(index, 12));
  const int month = static_cast<int>(index - static_cast<std::int64_t>(year) * 12) + 1;
  const int day = date.day < daysInMonth(year, month) ? date.day : daysInMonth(year, month);
  return {year, month, day};
}

int weekday(const Date& date) {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  const std::int64_t days = daysFromCivil(date.year, date.month, date.day);
  // The remainder is negative before 1970, hence the added 7: day -1 gives (-1 + 7 + 3) % 7 = 2, a
  // Wednesday.
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

bool hasTime(const TimeZone& zone, std::int64_t instant) {
  const LocalTime local = toLocal(zone, instant);
  return local.hour != 0 || local.minute != 0;
}

std::string localDay(const TimeZone& zone, std::int64_t instant) {
  const Date date = dateOf(zone, instant);
  char text[32];
  // Zero padding makes four-digit years sort as text in date order.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace pluro::base::calendar
