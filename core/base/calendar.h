#pragma once
// Calendar arithmetic in a local time zone. Dates are built on the local calendar (days and
// months are added to the calendar date and the time of day is set again), so a
// daylight-saving change never shifts the time of day. The zone is handed in (the core
// gets it at start: the computer's zone, or a fixed one in tests), never read from the
// process's environment here.

#include <cstdint>
#include <string>

#include "base/time_zone.h"

namespace pluro::base::calendar {

struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&,
                          const Date&) = default;  // NOLINT(modernize-use-nullptr): clang-tidy 14 misreads it
};

struct LocalTime {
  Date date;
  int hour = 0;
  int minute = 0;
};

LocalTime toLocal(const TimeZone& zone, std::int64_t instant);
// The instant of a local date and time (seconds and milliseconds 0). A time that the clock
// skips at a daylight-saving change lands on the first valid moment after it.
std::int64_t instantOf(const TimeZone& zone, const Date& date, int hour = 0, int minute = 0);
// The instant a clock reading set by a person stands for, as calendars (RFC 5545) and mktime
// read it: a time the clock skips at a daylight-saving change is read with the offset in force
// before the change, so 02:30 on a day that jumps from 02:00 to 03:00 is 03:30, keeping its
// distance from the hour. Any other reading is instantOf's.
std::int64_t instantOfReading(const TimeZone& zone, const Date& date, int hour, int minute);

Date dateOf(const TimeZone& zone, std::int64_t instant);
std::int64_t localMidnight(const TimeZone& zone, std::int64_t instant);
Date addDays(const Date& date, std::int64_t days);
// The same day of the month `months` later (or earlier), limited to that month's length.
Date addMonths(const Date& date, std::int64_t months);
int daysInMonth(int year, int month);
// 0 = Monday … 6 = Sunday.
int weekday(const Date& date);
// Has a time of day: the local hour or minute is not zero.
bool hasTime(const TimeZone& zone, std::int64_t instant);
// The local calendar date of an instant as YYYY-MM-DD.
std::string localDay(const TimeZone& zone, std::int64_t instant);

}  // namespace pluro::base::calendar
