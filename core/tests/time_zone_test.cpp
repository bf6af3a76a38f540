/*
 * Checks conversions between wall times and instants, in both directions, against two tables of
 * worked-out values. One table walk serves zones looked up by name and the computer's own zone
 * under a changed TZ, so both have to give the same answers. The walk uses just the rows whose
 * zone matches the name it is given, and the list of zones to try is collected from the tables, so
 * a new row brings its zone into the tests. Separate tests cover unknown names and lookups from
 * several threads.
 */
#include "base/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "test_support.h"

using pluro::base::CivilTime;
using pluro::base::CommandError;
using pluro::base::TimeZone;
using pluro::testing::ScopedTimeZone;

namespace {

// Zero-padded text lets the tables hold plain strings and makes a failed comparison print two
// readable times.
std::string shown(const CivilTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

// A wall time, the instant it stands for (epoch seconds, worked out with zdump and `TZ=... date`),
// and the wall time that instant reads as: the same one except where the clock skips it.
struct WallTimeCase {
  const char* note;
  const char* zone;
  int year, month, day, hour, minute, second;
  // In seconds, unlike kInstants; the table walk multiplies it by 1000 before comparing.
  std::int64_t instant;
  const char* readBack;
};

// A wall time inside a gap resolves to the first instant after the jump, not to a time shifted by
// the gap: Madrid's 02:30 on 29 March gives 1774746000, which reads back as 03:00:00, not
// 03:30:00. A repeated wall time resolves to its earlier pass: 02:30 on 25 October gives
// 1792888200, while the later pass, 3600 seconds on, appears only in kInstants.
const std::vector<WallTimeCase> kWallTimes = {
    {"winter", "Europe/Madrid", 2026, 1, 15, 12, 0, 0, 1768474800, "2026-01-15 12:00:00"},
    {"summer", "Europe/Madrid", 2026, 7, 1, 12, 0, 0, 1782900000, "2026-07-01 12:00:00"},
    {"last second before the jump", "Europe/Madrid", 2026, 3, 29, 1, 59, 59, 1774745999, "2026-03-29 01:59:59"},
    {"skipped: start of the gap", "Europe/Madrid", 2026, 3, 29, 2, 0, 0, 1774746000, "2026-03-29 03:00:00"},
    {"skipped: inside the gap", "Europe/Madrid", 2026, 3, 29, 2, 30, 0, 1774746000, "2026-03-29 03:00:00"},
    {"skipped: last second of the gap", "Europe/Madrid", 2026, 3, 29, 2, 59, 59, 1774746000, "2026-03-29 03:00:00"},
    {"first moment after the gap", "Europe/Madrid", 2026, 3, 29, 3, 0, 0, 1774746000, "2026-03-29 03:00:00"},
    {"repeated: start, earlier one", "Europe/Madrid", 2026, 10, 25, 2, 0, 0, 1792886400, "2026-10-25 02:00:00"},
    {"repeated: earlier one", "Europe/Madrid", 2026, 10, 25, 2, 30, 0, 1792888200, "2026-10-25 02:30:00"},
    {"repeated: last second, earlier one", "Europe/Madrid", 2026, 10, 25, 2, 59, 59, 1792889999, "2026-10-25 02:59:59"},
    {"after the repeated hour", "Europe/Madrid", 2026, 10, 25, 3, 0, 0, 1792893600, "2026-10-25 03:00:00"},
    {"before 1970", "Europe/Madrid", 1969, 12, 31, 23, 59, 59, -3601, "1969-12-31 23:59:59"},
    {"hour 24 is the next midnight", "Europe/Madrid", 2026, 3, 29, 24, 0, 0, 1774821600, "2026-03-30 00:00:00"},
    {"no gap any more", "America/Mexico_City", 2026, 4, 5, 2, 30, 0, 1775377800, "2026-04-05 02:30:00"},
    {"no repeat any more", "America/Mexico_City", 2026, 10, 25, 1, 30, 0, 1792913400, "2026-10-25 01:30:00"},
    {"summer time while it lasted", "America/Mexico_City", 2022, 7, 1, 12, 0, 0, 1656694800, "2022-07-01 12:00:00"},
    {"standard time in summer now", "America/Mexico_City", 2026, 7, 1, 12, 0, 0, 1782928800, "2026-07-01 12:00:00"},
    {"no gap", "UTC", 2026, 3, 29, 2, 30, 0, 1774751400, "2026-03-29 02:30:00"},
    {"last second of 1969", "UTC", 1969, 12, 31, 23, 59, 59, -1, "1969-12-31 23:59:59"},
    {"month 15 is March of the next year", "UTC", 2026, 15, 1, 0, 0, 0, 1803859200, "2027-03-01 00:00:00"},
    {"day 0 is the last of the month before", "UTC", 2024, 3, 0, 12, 0, 0, 1709208000, "2024-02-29 12:00:00"},
    {"southern summer", "America/Santiago", 2026, 1, 15, 12, 0, 0, 1768489200, "2026-01-15 12:00:00"},
    {"southern winter", "America/Santiago", 2026, 7, 1, 12, 0, 0, 1782921600, "2026-07-01 12:00:00"},
    {"skipped midnight", "America/Santiago", 2026, 9, 6, 0, 0, 0, 1788667200, "2026-09-06 01:00:00"},
    {"skipped: inside the gap", "America/Santiago", 2026, 9, 6, 0, 30, 0, 1788667200, "2026-09-06 01:00:00"},
    {"repeated the evening before", "America/Santiago", 2026, 4, 4, 23, 30, 0, 1775356200, "2026-04-04 23:30:00"},
    {"midnight after the repeat", "America/Santiago", 2026, 4, 5, 0, 0, 0, 1775361600, "2026-04-05 00:00:00"},
    {"skipped", "Australia/Sydney", 2026, 10, 4, 2, 30, 0, 1791043200, "2026-10-04 03:00:00"},
    {"repeated", "Australia/Sydney", 2026, 4, 5, 2, 30, 0, 1775316600, "2026-04-05 02:30:00"},
    {"half-hour gap", "Australia/Lord_Howe", 2026, 10, 4, 2, 15, 0, 1791041400, "2026-10-04 02:30:00"},
    {"half-hour repeat", "Australia/Lord_Howe", 2026, 4, 5, 1, 45, 0, 1775313900, "2026-04-05 01:45:00"},
};

// Instants (epoch ms) and the wall time each reads as.
struct InstantCase {
  const char* note;
  const char* zone;
  std::int64_t instantMs;
  const char* local;
};

// Milliseconds are floored to whole seconds, which matters below zero: -1500 ms becomes second -2
// and reads 23:59:58, where cutting towards zero would give second -1 and 23:59:59. The two passes
// of a repeated hour are distinct instants with the same reading, so this direction can be tested
// for both.
const std::vector<InstantCase> kInstants = {
    {"milliseconds are dropped", "UTC", 1774751400999, "2026-03-29 02:30:00"},
    {"one ms before 1970 rounds down", "UTC", -1, "1969-12-31 23:59:59"},
    {"negative with a fraction rounds down", "UTC", -1500, "1969-12-31 23:59:58"},
    {"one ms before 1970, an hour ahead", "Europe/Madrid", -1, "1970-01-01 00:59:59"},
    {"before 1970, the day before", "Europe/Madrid", -3601000, "1969-12-31 23:59:59"},
    {"last second before the jump", "Europe/Madrid", 1774745999999, "2026-03-29 01:59:59"},
    {"the jump", "Europe/Madrid", 1774746000000, "2026-03-29 03:00:00"},
    {"repeated hour, first time", "Europe/Madrid", 1792888200000, "2026-10-25 02:30:00"},
    {"repeated hour, second time", "Europe/Madrid", 1792891800000, "2026-10-25 02:30:00"},
    {"southern repeat, second time", "America/Santiago", 1775359800000, "2026-04-04 23:30:00"},
    {"last second before a skipped midnight", "America/Santiago", 1788667199000, "2026-09-05 23:59:59"},
    {"quarter-hour offset", "Asia/Kathmandu", 1773489600000, "2026-03-14 17:45:00"},
};

void expectZoneFollowsTheTables(const TimeZone& zone, const std::string& zoneName) {
  for (const auto& c : kWallTimes) {
    // Since zoneName is a std::string, this compares the text of the names and not their
    // addresses.
    if (c.zone != zoneName) continue;
    const std::int64_t instant = zone.instantOf(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(instant, c.instant * 1000) << c.zone << ": " << c.note;
    // Reads the table's instant, not the one computed above, so a wrong instantOf does not also
    // show up as a toLocal failure.
    EXPECT_EQ(shown(zone.toLocal(c.instant * 1000)), c.readBack) << c.zone << ": " << c.note;
  }
  for (const auto& c : kInstants) {
    if (c.zone != zoneName) continue;
    EXPECT_EQ(shown(zone.toLocal(c.instantMs)), c.local) << c.zone << ": " << c.note;
  }
}

// Gives each zone once, in order of first appearance, so a zone present in both tables is walked a
// single time.
std::vector<std::string> tableZones() {
  std::vector<std::string> zones;
  auto add = [&](const std::string& zone) {
    if (std::find(zones.begin(), zones.end(), zone) == zones.end()) zones.push_back(zone);
  };
  for (const auto& c : kWallTimes) add(c.zone);
  for (const auto& c : kInstants) add(c.zone);
  return zones;
}

}  // namespace

TEST(TimeZone, NamedZonesTurnWallTimesIntoInstantsAndBackAcrossDaylightSavingChanges) {
  for (const std::string& name : tableZones()) {
    const auto zone = TimeZone::named(name);
    EXPECT_EQ(zone->name(), name);
    expectZoneFollowsTheTables(*zone, name);
  }
}

TEST(TimeZone, NamedZonesDoNotDependOnTheProcessZone) {
  // Tokyo is nine hours ahead of UTC all year, so any use of the process zone would shift the
  // Madrid results by hours.
  ScopedTimeZone tokyo("Asia/Tokyo");
  expectZoneFollowsTheTables(*TimeZone::named("Europe/Madrid"), "Europe/Madrid");
}

TEST(TimeZone, AnUnknownNameIsAUserFacingError) {
  // Besides an invented place, the names include one in the wrong case, one without its region and
  // one shaped like a file path; each has to end in the same error, with the name repeated as it
  // was given.
  for (const char* name : {"Europe/Atlantis", "", "europe/madrid", "Madrid", "../../../etc/passwd"}) {
    try {
      TimeZone::named(name);
      // Records the failure without leaving the loop, so the remaining names are still tried. An
      // exception of another type is not caught here and fails the test.
      ADD_FAILURE() << "no error for '" << name << "'";
    } catch (const CommandError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Zona horaria desconocida: ") + name);
    }
  }
}

TEST(TimeZone, SeveralThreadsCanLookUpAndUseAZoneAtOnce) {
  // A zone no other test touches, so that its first load happens here, in the threads.
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized: each thread writes only its own element, so
  // no lock is needed around the results.
  std::vector<std::string> seen(4);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&seen, i] {
      for (int round = 0; round < 200; ++round) {
        // The lookup is repeated in every round, so threads overlap in named() as well as in
        // toLocal().
        seen[i] = shown(TimeZone::named("Pacific/Chatham")->toLocal(1773489600000));
      }
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  // Chatham is 13:45 ahead of UTC in its summer.
  for (const auto& local : seen) EXPECT_EQ(local, "2026-03-15 01:45:00");
}

TEST(TimeZone, TheSystemZoneFollowsTZAndAgreesWithTheNamedZone) {
  for (const std::string& name : tableZones()) {
    // Has to come before TimeZone::system(), which is expected to pick up TZ. It lives for one
    // pass of the loop, so the previous TZ is back before the next zone is set.
    ScopedTimeZone fixed(name.c_str());
    const auto system = TimeZone::system();
    const auto named = TimeZone::named(name);
    EXPECT_EQ(system->name(), name);
    expectZoneFollowsTheTables(*system, name);
    // Every ten minutes of the days around each change the table covers, both ways.
    for (const auto& c : kWallTimes) {
      if (c.zone != name) continue;
      // Runs from a day before the row's midnight to two days after it. The minute goes far
      // outside 0 to 59, so both zones must also carry overflow alike: minute 150 stands for
      // 02:30.
      for (int minute = -24 * 60; minute <= 48 * 60; minute += 10) {
        // An ASSERT ends the test at the first difference, instead of reporting hundreds of
        // neighbouring minutes.
        ASSERT_EQ(system->instantOf(c.year, c.month, c.day, 0, minute),
                  named->instantOf(c.year, c.month, c.day, 0, minute))
            << name << " " << c.year << "-" << c.month << "-" << c.day << " minute " << minute;
        // Here the offset counts from the row's own instant rather than from its midnight.
        const std::int64_t instant = c.instant * 1000 + minute * 60'000LL;
        ASSERT_EQ(shown(system->toLocal(instant)), shown(named->toLocal(instant))) << name << " " << instant;
      }
    }
  }
}
