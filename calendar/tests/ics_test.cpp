// The calendar file, read back by independent readers (python3-icalendar and dateutil from
// Debian): every dated activity is an event where its due date says, all-day ones on their day,
// timed ones at their wall time in the calendar's zone across a daylight-saving change, rules
// as recurrences only where they say what the application does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/ics.h"

namespace pluro::calendar {
namespace {

using nlohmann::json;

// 2025-01-31 09:30 in Madrid (UTC+1) and other instants of the cases below, in epoch ms.
constexpr std::int64_t kJan31At0930Madrid = 1738312200000;
constexpr std::int64_t kMar28MidnightMadrid = 1743116400000;  // 2025-03-28 00:00 +01:00
constexpr std::int64_t kNow = 1735732800000;                  // 2025-01-01 12:00 UTC

TEST(CalendarFile, RulesBecomeRecurrencesOnlyWhereTheySayWhatTheApplicationDoes) {
  struct Case {
    std::optional<std::string> rule;
    int month, day;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"day:1", 3, 5, "FREQ=DAILY"},
      {"day:3", 3, 5, "FREQ=DAILY;INTERVAL=3"},
      {"week:2", 3, 5, "FREQ=WEEKLY;INTERVAL=2"},
      {"weekdays", 3, 8, "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {"month:1", 1, 28, "FREQ=MONTHLY"},
      {"month:6", 1, 15, "FREQ=MONTHLY;INTERVAL=6"},
      {"month:1", 1, 31, std::nullopt},  // 31 Jan, 28 Feb, then the 28th: no rule says that
      {"month:1", 1, 29, std::nullopt},
      {"year:1", 2, 28, "FREQ=YEARLY"},
      {"year:999", 5, 1, "FREQ=YEARLY;INTERVAL=999"},
      {"year:1", 2, 29, std::nullopt},
      {"day:0", 3, 5, std::nullopt},
      {"day:07", 3, 5, std::nullopt},
      {"week:1000", 3, 5, std::nullopt},
      {"Weekdays", 3, 5, std::nullopt},
      {std::nullopt, 3, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recurrence(c.rule, 2025, c.month, c.day), c.expected)
        << c.rule.value_or("(none)") << " from " << c.month << "/" << c.day;
  }
}

TEST(CalendarFile, TextIsEscapedAndLongLinesFoldWithoutSplittingACharacter) {
  EXPECT_EQ(escapeText("a,b;c\\d\ne\r\nf\x01g\th"), "a\\,b\\;c\\\\d\\ne\\nfg\th");

  const std::string title(40, 'x');
  const std::string line = "SUMMARY:" + title + std::string(20, 'y') + "ñandú—canción🎉" + std::string(30, 'z');
  const std::string folded = fold(line);
  std::string joined;
  std::istringstream lines(folded);
  for (std::string piece; std::getline(lines, piece);) {
    ASSERT_FALSE(piece.empty());
    ASSERT_EQ(piece.back(), '\r') << "every line ends with CRLF";
    piece.pop_back();
    EXPECT_LE(piece.size(), 75u);
    // A continuation starts with one space; its first octet after it never continues a character.
    if (!joined.empty()) {
      ASSERT_EQ(piece.front(), ' ');
      piece.erase(0, 1);
      EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80) << "a character was split";
    }
    joined += piece;
  }
  EXPECT_EQ(joined, line);
}

// Writes the file and has the independent readers read it; answers their lines, the calendar's first.
std::vector<json> readBack(const Calendar& calendar) {
  const auto path = std::filesystem::temp_directory_path() / ("pluro-ics-" + std::to_string(::getpid()) + ".ics");
  {
    std::ofstream out(path, std::ios::binary);
    out << render(calendar);
  }
  const std::string command = std::string(PLURO_PYTHON) + " " + PLURO_ICS_CHECK + " " + path.string() + " 2>&1";
  std::vector<json> items;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) items.push_back(json::parse(line, nullptr, false));
  return items;
}

TEST(CalendarFile, IndependentReadersFindEveryEventWhereItsDueDateSays) {
  Calendar calendar;
  calendar.name = "Pluro";
  calendar.zone = "Europe/Madrid";
  calendar.now = kNow;
  calendar.events = {
      {"a1", "Pagar, el alquiler; ya", kJan31At0930Madrid, "week:1", kNow - 1000, kNow},
      {"a2", "Cumpleaños de Ñandú", kMar28MidnightMadrid, std::nullopt, kNow, kNow},
      {"a3", "Revisión", kJan31At0930Madrid, "month:1", kNow, kNow},
  };
  const auto items = readBack(calendar);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]["calendar"], "Pluro");
  EXPECT_EQ(items[0]["zones"], json::array({"Europe/Madrid"}));

  std::map<std::string, json> byUid;
  for (std::size_t i = 1; i < items.size(); ++i) byUid[items[i]["uid"].get<std::string>()] = items[i];
  const json weekly = byUid.at("a1@pluro");
  EXPECT_EQ(weekly["summary"], "Pagar, el alquiler; ya");
  EXPECT_EQ(weekly["start"], "2025-01-31T09:30:00+01:00");
  EXPECT_EQ(weekly["rrule"], "FREQ=WEEKLY");
  const json allDay = byUid.at("a2@pluro");
  EXPECT_EQ(allDay["allDay"], true);
  EXPECT_EQ(allDay["start"], "2025-03-28");
  EXPECT_EQ(allDay["end"], "2025-03-29");
  EXPECT_EQ(allDay["summary"], "Cumpleaños de Ñandú");
  // The 31st of a month: the application's series does not map, so the one event stands alone.
  EXPECT_FALSE(byUid.at("a3@pluro").contains("rrule"));

  // khal, a calendar program, reads the same file: three events, the timed ones as points in time.
  const auto folder = std::filesystem::temp_directory_path() / ("pluro-khal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "calendar");
  {
    std::ofstream(folder / "calendar.ics", std::ios::binary) << render(calendar);
    std::ofstream(folder / "config") << "[calendars]\n[[pluro]]\npath = " << (folder / "calendar").string()
                                     << "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                                        "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                                        "longdatetimeformat = %Y-%m-%d %H:%M\n";
  }
  const std::string command = "TZ=Europe/Madrid khal -c " + (folder / "config").string() + " printics " +
                              (folder / "calendar.ics").string() + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
  }
  std::filesystem::remove_all(folder);
  EXPECT_NE(output.find("3 events found"), std::string::npos) << output;
  EXPECT_NE(output.find("2025-01-31 09:30-2025-01-31 09:30 Pagar, el alquiler; ya"), std::string::npos) << output;
  EXPECT_NE(output.find("2025-03-28-2025-03-28 Cumpleaños de Ñandú"), std::string::npos) << output;
}

TEST(CalendarFile, ARepeatingTimedEventKeepsItsWallTimeAcrossADaylightSavingChange) {
  Calendar calendar;
  calendar.name = "Pluro";
  calendar.zone = "Europe/Madrid";
  calendar.now = kNow;
  // Friday 21 March 2025 at 09:30 (+01:00), weekly: the clocks move forward on the 30th.
  calendar.events = {{"w", "Semanal", 1742545800000, "week:1", kNow, kNow}};
  const auto items = readBack(calendar);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]["next"], json::array({"2025-03-21T09:30:00+01:00", "2025-03-28T09:30:00+01:00",
                                           "2025-04-04T09:30:00+02:00", "2025-04-11T09:30:00+02:00"}));
}

TEST(CalendarFile, AnUnknownZoneWritesTimedEventsInUtc) {
  Calendar calendar;
  calendar.name = "Pluro";
  calendar.zone = "Mars/Olympus";
  calendar.now = kNow;
  calendar.events = {{"u", "Llamada", kJan31At0930Madrid, std::nullopt, kNow, kNow}};
  const auto items = readBack(calendar);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["zones"], json::array());
  EXPECT_EQ(items[1]["start"], "2025-01-31T08:30:00+00:00");
}

TEST(CalendarFile, AFileOverTheLimitKeepsTheEventsDueSoonest) {
  Calendar calendar;
  calendar.zone = "UTC";
  calendar.now = kNow;
  for (std::size_t i = 0; i < kMaxEvents + 10; ++i) {
    // Ten past ones, then the rest ahead, each a minute apart.
    const std::int64_t due = kNow + (static_cast<std::int64_t>(i) - 10) * 60000 + 3600000;
    calendar.events.push_back({"e" + std::to_string(i), "x", due - 3600000 - 30000, std::nullopt, kNow, kNow});
  }
  const std::string file = render(calendar);
  std::size_t count = 0;
  for (std::size_t at = file.find("BEGIN:VEVENT"); at != std::string::npos; at = file.find("BEGIN:VEVENT", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, kMaxEvents);
  EXPECT_NE(file.find("UID:e10@pluro"), std::string::npos) << "the first one ahead is kept";
  EXPECT_NE(file.find("UID:e" + std::to_string(kMaxEvents + 9) + "@pluro"), std::string::npos);
  EXPECT_EQ(file.find("UID:e9@pluro"), std::string::npos) << "the past gives way first";
}

}  // namespace
}  // namespace pluro::calendar
