#include "base/time_zone.h"

// Debian's libdate-tz reads the system's zoneinfo files; its header declares different types
// unless it is told so, and the header must agree with the library (the CMake target date::date-tz
// passes the same definition).
#ifndef USE_OS_TZDB
#define USE_OS_TZDB 1
#endif
#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "base/civil.h"
#include "base/errors.h"

namespace pluro::base {

using civil::daysFromCivil;
using civil::floorDiv;

namespace {

constexpr std::int64_t kDaySeconds = 86400;

// Seconds since 1970-01-01 00:00 of a wall time read as if it were UTC. Fields out of range carry
// over into the next larger one, the way mktime normalizes them.
std::int64_t wallSeconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         std::int64_t minute, std::int64_t second) {
  const std::int64_t monthIndex = year * 12 + (month - 1);
  const std::int64_t normalYear = floorDiv(monthIndex, 12);
  const int normalMonth = static_cast<int>(monthIndex - normalYear * 12) + 1;
  const std::int64_t days = daysFromCivil(normalYear, normalMonth, 1) + (day - 1);
  return days * kDaySeconds + hour * 3600 + minute * 60 + second;
}

CivilTime civilFromWall(std::int64_t wall) {
  const std::int64_t z = floorDiv(wall, kDaySeconds);
  const std::int64_t secondOfDay = wall - z * kDaySeconds;
  const civil::YearMonthDay date = civil::civilFromDays(z);
  return {static_cast<int>(date.year),
          date.month,
          date.day,
          static_cast<int>(secondOfDay / 3600),
          static_cast<int>(secondOfDay / 60 % 60),
          static_cast<int>(secondOfDay % 60)};
}

// The IANA name inside a TZ value or a path into the zoneinfo folder.
std::string zoneNameFrom(std::string text) {
  if (!text.empty() && text.front() == ':') text.erase(0, 1);
  const std::string folder = "zoneinfo/";
  const auto at = text.rfind(folder);
  if (at != std::string::npos) text.erase(0, at + folder.size());
  return text;
}

// The process's zone through the C library. mktime is what the calendar has always used; its
// answer is kept for ordinary wall times and corrected where glibc strays from the rule this
// interface promises: for a skipped time it applies the offset from before the change (02:30 becomes
// 03:30, not 03:00), and for a repeated time its pick depends on the calls made before.
class SystemTimeZone final : public TimeZone {
 public:
  CivilTime toLocal(std::int64_t instantMs) const override { return civilFromWall(wallOf(floorDiv(instantMs, 1000))); }

  std::int64_t instantOf(int year, int month, int day, int hour, int minute, int second) const override {
    const std::int64_t wall = wallSeconds(year, month, day, hour, minute, second);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const auto guess = static_cast<std::int64_t>(std::mktime(&tm));
    // The offset in force a day before: a day spans every UTC offset in use, so it is the one
    // from before any change that this wall time is near.
    const std::int64_t earlyOffset = offsetAt(wall - kDaySeconds);
    if (guess + offsetAt(guess) == wall) {
      // A repeated wall time also happens earlier, under the offset from before the change.
      const std::int64_t earlier = wall - earlyOffset;
      return 1000 * (earlier < guess && offsetAt(earlier) == earlyOffset ? earlier : guess);
    }
    // A skipped wall time: the change lies between its readings under the offsets from before
    // and after; find the change's first second.
    const std::int64_t lateOffset = offsetAt(wall + kDaySeconds);
    std::int64_t before = wall - lateOffset;
    std::int64_t after = wall - earlyOffset;
    if (lateOffset <= earlyOffset || offsetAt(before) != earlyOffset || offsetAt(after) != lateOffset) {
      return 1000 * guess;  // Several changes within a day, or mktime failed: keep its answer.
    }
    while (after - before > 1) {
      const std::int64_t middle = before + (after - before) / 2;
      (offsetAt(middle) == earlyOffset ? before : after) = middle;
    }
    return 1000 * after;
  }

  std::string name() const override {
    if (const char* tz = std::getenv("TZ")) return *tz ? zoneNameFrom(tz) : "UTC";
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
    if (!error) {
      std::string zone = zoneNameFrom(target.string());
      if (!zone.empty()) return zone;
    }
    return "localtime";
  }

 private:
  // The local wall time of an instant in seconds, as seconds read as if UTC.
  static std::int64_t wallOf(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return seconds;
    return wallSeconds(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }

  static std::int64_t offsetAt(std::int64_t seconds) { return wallOf(seconds) - seconds; }
};

class NamedTimeZone final : public TimeZone {
 public:
  NamedTimeZone(std::string name, const date::time_zone* zone) : name_(std::move(name)), zone_(zone) {}

  CivilTime toLocal(std::int64_t instantMs) const override {
    const std::int64_t seconds = floorDiv(instantMs, 1000);
    const date::sys_info info = zone_->get_info(date::sys_seconds{std::chrono::seconds{seconds}});
    return civilFromWall(seconds + info.offset.count());
  }

  std::int64_t instantOf(int year, int month, int day, int hour, int minute, int second) const override {
    const std::int64_t wall = wallSeconds(year, month, day, hour, minute, second);
    const date::local_info info = zone_->get_info(date::local_seconds{std::chrono::seconds{wall}});
    if (info.result == date::local_info::nonexistent) {
      // `second` is the period that begins at the change.
      return 1000 * static_cast<std::int64_t>(info.second.begin.time_since_epoch().count());
    }
    // `first` is the period in force before any change, hence the earlier of two instants.
    return 1000 * (wall - info.first.offset.count());
  }

  std::string name() const override { return name_; }

 private:
  std::string name_;
  // Owned by the library's database, which lives as long as the process.
  const date::time_zone* zone_;
};

}  // namespace

std::shared_ptr<const TimeZone> TimeZone::system() {
  static const auto zone = std::make_shared<const SystemTimeZone>();
  return zone;
}

std::shared_ptr<const TimeZone> TimeZone::named(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const TimeZone>, std::less<>> zones;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto found = zones.find(name); found != zones.end()) return found->second;
  const date::time_zone* zone = nullptr;
  try {
    zone = date::locate_zone(name);
  } catch (const std::runtime_error&) {
    throw CommandError("Zona horaria desconocida: " + name);
  }
  auto made = std::make_shared<const NamedTimeZone>(name, zone);
  zones.emplace(name, made);
  return made;
}

}  // namespace pluro::base
