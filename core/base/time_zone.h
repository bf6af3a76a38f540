#pragma once
// A time zone handed to the core instead of the process's TZ, so that the zone of a store can
// be chosen (and tests can fix one) without touching the environment of a running process.
// Zones are immutable and safe to use from several threads at once.
//
// Both kinds of zone resolve the wall times a daylight-saving change makes awkward the same way:
// a skipped wall time gives the instant of the change itself and a repeated wall time gives the
// earlier of its two instants. Fields out of their range are carried over as mktime does
// (month 13 is January of the next year, minute 60 the next hour, day 0 the last of the month before).

#include <cstdint>
#include <memory>
#include <string>

namespace pluro::base {

// Wall-clock fields of a local time.
struct CivilTime {
  int year;
  int month;  // 1..12
  int day;
  int hour;
  int minute;
  int second;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

class TimeZone {
 public:
  virtual ~TimeZone() = default;

  // The local wall time of an instant (epoch ms), seconds included; instants before 1970 round
  // down, so -1 ms is the last second of 1969 in UTC.
  virtual CivilTime toLocal(std::int64_t instantMs) const = 0;

  // The instant (epoch ms, a whole second) of a local wall time. A wall time that the clock skips
  // at a daylight-saving change (spring forward) lands on the first valid moment after the gap,
  // the change itself: 02:30 on a day that jumps from 02:00 to 03:00 gives the instant of 03:00.
  // A wall time that occurs twice (fall back) gives the earlier of the two instants.
  virtual std::int64_t instantOf(int year, int month, int day, int hour, int minute, int second = 0) const = 0;

  // The zone's name: the IANA name a named zone was asked for, or for the system zone the name
  // the C library reads (TZ, else the zone /etc/localtime points to).
  virtual std::string name() const = 0;

  // The computer's zone as the C library sees it (TZ, else /etc/localtime), through localtime_r
  // and mktime, so it follows TZ when the process changes it.
  static std::shared_ptr<const TimeZone> system();

  // An IANA zone by name ("Europe/Madrid", "America/Mexico_City", "UTC") from the system's tz
  // database, independent of TZ. Names are exact (case included). The database lists changes up
  // to 2037; later instants keep the offset in force at the last listed change (standard time in
  // zones with daylight saving), where the system zone keeps applying the current rule.
  // Throws CommandError "Zona horaria desconocida: <name>" for a name the database lacks.
  static std::shared_ptr<const TimeZone> named(const std::string& name);
};

}  // namespace pluro::base
