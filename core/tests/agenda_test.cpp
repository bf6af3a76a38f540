/*
 * Drives the agendaRange command over a store set to Madrid time and checks the items, ghosts and
 * trays it answers. The fixture adds tasks and repeats through commands, reads a range with a
 * fixed now, and joins the answer's ids with its entries to get short texts. Expected moments are
 * built from local dates, so a slip at the change to summer time shows up as a wrong hour. One
 * test calls the ghost calculation directly and holds it against the repeat rules.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agenda/agenda.h"
#include "base/calendar.h"
#include "work/planning/repeat.h"
#include "work_fixture.h"

using namespace pluro;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;
namespace cal = pluro::base::calendar;

namespace {

// The static keeps the zone alive, so the reference stays valid for every test. The name has to be
// one the lookup knows, as its result is dereferenced.
const base::TimeZone& madrid() {
  static const auto zone = base::TimeZone::named("Europe/Madrid");
  return *zone;
}

// The offset depends on the date: 12:00 on 14 March is 11:00 UTC, while 09:00 on 30 March, after
// the change, is 07:00 UTC.
std::int64_t at(int y, int m, int d, int hour = 0, int minute = 0) {
  return cal::instantOf(madrid(), {y, m, d}, hour, minute);
}

std::string shown(std::int64_t instant) {
  const cal::LocalTime t = cal::toLocal(madrid(), instant);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute);
  return text;
}

// Every agenda here is read on Saturday 2026-03-14 at 12:00 in Madrid, whose clocks go
// forward on Sunday 2026-03-29.
class Agenda : public pluro::testing::WorkFixture {
 protected:
  // The core has to count days in the zone the helpers use, or its midnights would not be theirs.
  Agenda() { useTimeZone("Europe/Madrid"); }

  const std::int64_t now_ = at(2026, 3, 14, 12);

  // Both commands are stamped an hour before now_, so the task is already there when the agenda is
  // read. Without a due date the dueAt key is left out, not sent as null.
  std::string add(const std::string& text, std::optional<std::int64_t> due, const char* rule = nullptr) {
    json args = {{"ownerId", ""}, {"spaceId", kSeed}, {"text", text}, {"now", now_ - 3600000}};
    if (due) args["dueAt"] = *due;
    const std::string id = call("addTask", args).at("id");
    if (rule) call("setTaskRepeat", {{"id", id}, {"rule", rule}, {"now", now_ - 3600000}});
    return id;
  }

  json read(std::int64_t from, std::int64_t to, json extra = json::object()) {
    json args = {{"from", from}, {"to", to}, {"now", now_}};
    args.update(extra);
    return call("agendaRange", args);
  }

  // The range's items as "text local-time" (ghosts marked), in the answer's order.
  static std::vector<std::string> items(const json& answer) {
    // A task and its ghosts share one entry, so texts are looked up by id. An id without an entry
    // would give an empty text and fail the comparison.
    std::map<std::string, std::string> text;
    for (const auto& e : answer.at("entries")) text[e.at("id")] = e.at("text");
    std::vector<std::string> out;
    for (const auto& item : answer.at("items")) {
      out.push_back(text[item.at("id")] + " " + shown(item.at("at").get<std::int64_t>()) +
                    (item.at("ghost").get<bool>() ? " ghost" : ""));
    }
    return out;
  }

  static std::vector<std::string> texts(const json& answer, const char* list) {
    std::map<std::string, std::string> text;
    for (const auto& e : answer.at("entries")) text[e.at("id")] = e.at("text");
    std::vector<std::string> out;
    for (const auto& id : answer.at(list)) out.push_back(text[id]);
    return out;
  }
};

}  // namespace

TEST_F(Agenda, AMonthlyRepeatOnThe31stLandsOnEachMonthsLastDayFromTodayOn) {
  // Each month counts from the 31st, not from the previous result: after 30 April comes 31 May,
  // not 30 May.
  add("Rent", at(2026, 1, 31, 10), "month:1");
  // February's 28th is before today: no ghost there.
  EXPECT_THAT(items(read(at(2026, 2, 1), at(2026, 6, 1))),
              ElementsAre("Rent 2026-03-31 10:00 ghost", "Rent 2026-04-30 10:00 ghost", "Rent 2026-05-31 10:00 ghost"));
}

TEST_F(Agenda, AWeeklyRepeatKeepsItsTimeOfDayAcrossTheChangeToSummerTime) {
  // 09:00 is 08:00 UTC on 23 March and 07:00 UTC on 30 March, so adding 7 times 24 hours would
  // show 10:00 from the 30th on.
  add("Standup", at(2026, 3, 16, 9), "week:1");
  // The month grid of March: 7 days before the 1st to the 8th of April.
  EXPECT_THAT(items(read(at(2026, 2, 22), at(2026, 4, 8))),
              ElementsAre("Standup 2026-03-16 09:00", "Standup 2026-03-23 09:00 ghost",
                          "Standup 2026-03-30 09:00 ghost", "Standup 2026-04-06 09:00 ghost"));
}

TEST_F(Agenda, GhostsMatchTheRepeatRulesWhateverHowOldTheDueDateIs) {
  const std::int64_t from = at(2026, 3, 1);
  const std::int64_t to = at(2026, 4, 8);
  // Seven rules by three due dates give 21 comparisons. The dates are a month's end two years
  // back, a plain midnight, and the late evening before now_.
  for (const char* rule : {"day:1", "day:3", "week:2", "month:1", "month:5", "year:1", "weekdays"}) {
    for (const std::int64_t due : {at(2024, 1, 31, 7, 30), at(2025, 12, 29), at(2026, 3, 13, 23, 15)}) {
      EXPECT_EQ(agenda::ghostOccurrences(madrid(), due, std::string(rule), from, to, now_),
                work::occurrencesBetween(madrid(), due, std::string(rule), from, to, now_))
          << rule << " from " << shown(due);
    }
  }
}

TEST_F(Agenda, UndatedAndOverdueActivitiesWaitInTheirTrays) {
  // At 12:00 today's 09:00 is overdue, but today without a time is not, although its 00:00 has
  // passed. The four pending dated tasks include the one from November, outside the range; the two
  // done ones are not counted.
  add("Yesterday, no time", at(2026, 3, 13));
  add("Today at 09:00", at(2026, 3, 14, 9));
  add("Today, no time", at(2026, 3, 14));
  add("Long ago", at(2025, 11, 2, 8));
  add("Someday", std::nullopt);
  const std::string done = add("Done someday", std::nullopt);
  const std::string doneDated = add("Done yesterday", at(2026, 3, 13, 10));
  call("toggleTaskDone", {{"id", done}, {"now", now_}});
  call("toggleTaskDone", {{"id", doneDated}, {"now", now_}});

  const json answer = read(at(2026, 3, 1), at(2026, 4, 1));
  // A date without time is due until its day ends; ordered by that moment.
  EXPECT_THAT(texts(answer, "overdue"), ElementsAre("Long ago", "Yesterday, no time", "Today at 09:00"));
  EXPECT_THAT(texts(answer, "undated"), ElementsAre("Someday"));
  EXPECT_EQ(answer.at("undatedCount"), 1);
  EXPECT_EQ(answer.at("pendingDated"), 4);
  EXPECT_EQ(answer.at("overdueCount"), 3);
  // Untimed items of a day come before its timed ones only in the interface; here by moment.
  EXPECT_THAT(items(answer), ElementsAre("Yesterday, no time 2026-03-13 00:00", "Today, no time 2026-03-14 00:00",
                                         "Today at 09:00 2026-03-14 09:00"));
  // Only the done task with a date joins the list; the undated one has no moment to stand at.
  EXPECT_THAT(items(read(at(2026, 3, 1), at(2026, 4, 1), {{"includeDone", true}})),
              ElementsAre("Yesterday, no time 2026-03-13 00:00", "Done yesterday 2026-03-13 10:00",
                          "Today, no time 2026-03-14 00:00", "Today at 09:00 2026-03-14 09:00"));
}

TEST_F(Agenda, EntriesCarryTheirSpaceAndTheOtherSpacesAreFilteredOut) {
  const json space = call("createSpace", {{"name", "Casa"}, {"now", now_}});
  const std::string other = space.at("id");
  call("addTask", {{"ownerId", ""}, {"spaceId", other}, {"text", "Elsewhere"}, {"dueAt", at(2026, 3, 20)}});
  add("Here", at(2026, 3, 20, 8), "day:1");

  const json all = read(at(2026, 3, 16), at(2026, 3, 23));
  EXPECT_EQ(all.at("items").size(), 4u);  // Here, its ghosts on the 21st and 22nd, Elsewhere
  EXPECT_EQ(all.at("spaces").size(), 2u);
  const json one = read(at(2026, 3, 16), at(2026, 3, 23), {{"spaceId", other}, {"ownerId", ""}});
  EXPECT_THAT(items(one), ElementsAre("Elsewhere 2026-03-20 00:00"));
  const json& entry = one.at("entries").at(0);
  EXPECT_EQ(entry.at("spaceName"), "Casa");
  EXPECT_TRUE(entry.at("spaceColor").get<std::string>().starts_with("#"));
  EXPECT_TRUE(entry.at("blockName").is_null());
  EXPECT_FALSE(entry.at("hasReminder").get<bool>());
  // What the calendar draws, not the whole record: long notes never ride along.
  EXPECT_FALSE(entry.contains("notes"));
  EXPECT_THAT(refused("agendaRange", {{"from", at(2026, 3, 2)}, {"to", at(2026, 3, 1)}}),
              ::testing::HasSubstr("anterior"));
}

TEST_F(Agenda, DraggingToAnotherDayKeepsTheTimeOfDay) {
  const std::string id = add("Dentist", at(2026, 3, 20, 16, 45));
  // The target day lies beyond the clock change: 16:45 is 15:45 UTC on the 20th and 14:45 UTC on
  // the 31st, so adding eleven times 24 hours would give 17:45.
  call("rescheduleTasks", {{"ids", {id}}, {"day", at(2026, 3, 31)}, {"now", now_}});
  EXPECT_THAT(items(read(at(2026, 3, 30), at(2026, 4, 1))), ElementsAre("Dentist 2026-03-31 16:45"));
}

TEST_F(Agenda, TheRangeIsWholeLocalDaysWithItsEndExcluded) {
  // The first three sit on the edges: the opening moment, the last minute and the excluded end.
  // The daily one is due on the 14th, before the range, so it shows ghosts only. At equal moments
  // the expected order puts the real item first.
  add("Opens the range", at(2026, 3, 16));
  add("Last minute", at(2026, 3, 22, 23, 59));
  add("Closes the range", at(2026, 3, 23));  // the midnight that ends the 22nd, without a time
  add("Daily", at(2026, 3, 14), "day:1");    // its ghosts stop on the 22nd too
  const std::vector<std::string> expected = {
      "Opens the range 2026-03-16 00:00", "Daily 2026-03-16 00:00 ghost", "Daily 2026-03-17 00:00 ghost",
      "Daily 2026-03-18 00:00 ghost",     "Daily 2026-03-19 00:00 ghost", "Daily 2026-03-20 00:00 ghost",
      "Daily 2026-03-21 00:00 ghost",     "Daily 2026-03-22 00:00 ghost", "Last minute 2026-03-22 23:59"};
  EXPECT_EQ(items(read(at(2026, 3, 16), at(2026, 3, 23))), expected);
  // Moments inside the first and the last day stand for their whole days: the end still
  // excludes the 23rd.
  EXPECT_EQ(items(read(at(2026, 3, 16, 10), at(2026, 3, 23, 18))), expected);
}
