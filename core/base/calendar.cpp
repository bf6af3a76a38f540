#include "base/calendar.h"

#include <cstdio>

namespace pluro::base::calendar {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

LocalTime toLocal(const TimeZone& zone, std::int64_t instant) {
  const CivilTime t = zone.toLocal(instant);
  return {{t.year, t.month, t.day}, t.hour, t.minute};
}

std::int64_t instantOf(const TimeZone& zone, const Date& date, int hour, int minute) {
  return zone.instantOf(date.year, date.month, date.day, hour, minute);
}

Date dateOf(const TimeZone& zone, std::int64_t instant) { return toLocal(zone, instant).date; }

std::int64_t localMidnight(const TimeZone& zone, std::int64_t instant) { return instantOf(zone, dateOf(zone, instant)); }

Date addDays(const Date& date, std::int64_t days) {
  return civilFromDays(daysFromCivil(date.year, date.month, date.day) + days);
}

int daysInMonth(int year, int month) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : lengths[month - 1];
}

Date addMonths(const Date& date, std::int64_t months) {
  const std::int64_t index = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + months;
  const int year = static_cast<int>(floorDiv(index, 12));
  const int month = static_cast<int>(index - static_cast<std::int64_t>(year) * 12) + 1;
  const int day = date.day < daysInMonth(year, month) ? date.day : daysInMonth(year, month);
  return {year, month, day};
}

int weekday(const Date& date) {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  const std::int64_t days = daysFromCivil(date.year, date.month, date.day);
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

bool hasTime(const TimeZone& zone, std::int64_t instant) {
  const LocalTime local = toLocal(zone, instant);
  return local.hour != 0 || local.minute != 0;
}

std::string localDay(const TimeZone& zone, std::int64_t instant) {
  const Date date = dateOf(zone, instant);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace pluro::base::calendar
