#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/calendar.h"
#include "reports/reports.h"
#include "work_fixture.h"

using namespace pluro;
using ::testing::ElementsAre;
using json = nlohmann::json;
namespace cal = pluro::base::calendar;

namespace {

// Instants and durations are in milliseconds throughout.
constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kMinute = 60000;

// 2026-03-<day> at that UTC time; the fixture's zone is UTC and its now Saturday the 14th at 12:00.
std::int64_t march(int day, int hour = 0, int minute = 0) {
  // Plain arithmetic is enough because a UTC day is 24 hours long: march(13, 8) is one day and
  // four hours before the test instant. The default hour gives midnight, which as a due date means
  // a day without a time.
  return pluro::testing::kTestNow + (day - 14) * 24 * kHour + (hour - 12) * kHour + minute * kMinute;
}

// Helpers that enter work at chosen instants and read a report back. Each call passes its own
// "now", so the fixture's clock never has to move.
class Reports : public pluro::testing::WorkFixture {
 protected:
  // Returns the new id, which later calls need. Due date and priority are left out of the
  // arguments when not given, instead of being sent as null.
  std::string add(const std::string& text, std::int64_t created, std::optional<std::int64_t> due = std::nullopt,
                  const char* priority = nullptr, const std::string& spaceId = kSeed) {
    json args = {{"ownerId", ""}, {"spaceId", spaceId}, {"text", text}, {"now", created}};
    if (due) args["dueAt"] = *due;
    if (priority) args["priority"] = priority;
    return call("addTask", args).at("id");
  }
  void complete(const std::string& id, std::int64_t when) { call("toggleTaskDone", {{"id", id}, {"now", when}}); }
  void session(const std::string& id, std::int64_t from, std::int64_t to) {
    call("openSession", {{"taskId", id}, {"ownerId", ""}, {"start", from}, {"now", from}});
    call("closeSessions", {{"taskId", id}, {"end", to}, {"now", to}});
  }
  // Extra arguments are merged last and so win over the defaults; the tests use them to narrow the
  // report to one space.
  json report(int days, json extra = json::object()) {
    json args = {{"days", days}, {"now", pluro::testing::kTestNow}};
    args.update(extra);
    return call("reportSeries", args);
  }
  // Flattens a ranking to "label=value" in its given order, so one matcher checks names, numbers
  // and order. Entries that are not items, such as "none" and "other", have no label to rely on
  // and show their kind.
  static std::vector<std::string> ranked(const json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) {
      out.push_back((e.at("kind") == "item" ? e.at("label").get<std::string>() : e.at("kind").get<std::string>()) +
                    "=" + std::to_string(e.at("value").get<std::int64_t>()));
    }
    return out;
  }
};

}  // namespace

// The small week every number below is counted from by hand (UTC, now Saturday 14 at 12:00):
//   A created 10th 09:00, due 12th (no time), done 12th 18:00 → on time; 23:00 11th–01:00 12th timed, tag "deep"
//   B created 10th 10:00, due 11th (no time), done 12th 09:00 → late
//   C created 13th 08:00, due 13th 15:00, open, high → overdue; timed 10:00–10:45 on the 13th
//   D created 20 Feb, due 20 March, open → untouched for 22 days, not yet due
//   E created 14th 11:00, open, high, undated
//   workdays: 12th 08:00–16:00, 13th 09:00–13:30, and one left open since 13th 18:00 (18 h: left out)
//   schedule: Monday to Friday 09:00–17:00
TEST_F(Reports, AWeekOfWorkGivesTheHandCountedSeries) {
  const std::string a = add("A", march(10, 9), march(12));
  const std::string b = add("B", march(10, 10), march(11));
  const std::string c = add("C", march(13, 8), march(13, 15), "high");
  add("D", march(14) - 22 * 24 * kHour, march(20));
  add("E", march(14, 11), std::nullopt, "high");
  complete(a, march(12, 18));
  complete(b, march(12, 9));
  session(a, march(11, 23), march(12, 1));
  session(c, march(13, 10), march(13, 10, 45));
  db().exec(
      "INSERT INTO tags (id, name, color, created_at) VALUES ('00000000-0000-4000-8000-0000000000d1', 'deep', "
      "'#2563eb', 1);"
      "INSERT INTO task_tags (owner_id, task_id, tag_id) VALUES ('', '" +
      a + "', '00000000-0000-4000-8000-0000000000d1');");
  // Two finished workdays, of 8 hours and of 4 and a half. The row after them has no check-out and
  // so is still open at the test instant.
  db().execute("INSERT INTO attendance (id, check_in, check_out, created_at) VALUES (?, ?, ?, 1), (?, ?, ?, 1)",
               {"00000000-0000-4000-8000-0000000000a1", march(12, 8), march(12, 16),
                "00000000-0000-4000-8000-0000000000a2", march(13, 9), march(13, 13, 30)});
  db().execute("INSERT INTO attendance (id, check_in, created_at) VALUES (?, ?, 1)",
               {"00000000-0000-4000-8000-0000000000a3", march(13, 18)});
  // Makes five slots, days 0 to 4 with Monday as 0, each from minute 540 to minute 1020 of the
  // day. That is 480 minutes, or 8 planned hours.
  db().exec(
      "INSERT INTO schedule_blocks (id, name, created_at) VALUES ('00000000-0000-4000-8000-0000000000b1', 'Trabajo', "
      "1);"
      "WITH RECURSIVE d (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 4) "
      "INSERT INTO schedule_slots (id, block_id, day, start_minute, end_minute, created_at) "
      "SELECT '00000000-0000-4000-8000-0000000000c' || n, '00000000-0000-4000-8000-0000000000b1', n, 540, 1020, 1 "
      "FROM d;");

  const json r = report(7);
  std::vector<std::string> keys;
  for (const auto& bucket : r.at("buckets")) keys.push_back(bucket.at("key"));
  EXPECT_THAT(keys, ElementsAre("2026-03-08", "2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12", "2026-03-13",
                                "2026-03-14"));
  // D is missing here because it was created before the week began, though it still counts as open
  // work further down.
  EXPECT_EQ(r.at("created"), json({0, 0, 2, 0, 0, 1, 1}));
  EXPECT_EQ(r.at("completed"), json({0, 0, 0, 0, 2, 0, 0}));
  // A's two hours cross midnight and are shared out, one to the 11th and one to the 12th.
  EXPECT_EQ(r.at("tracked"), json({0, 0, 0, kHour, kHour, 45 * kMinute, 0}));
  // 120 minutes for A and 45 for C make 165. The active buckets are the three with tracked time;
  // the 10th and the 14th saw activities created but are not counted.
  EXPECT_EQ(r.at("totals"),
            json({{"created", 4}, {"completed", 2}, {"trackedMs", 165 * kMinute}, {"activeBuckets", 3}}));
  // A due date without a time lasts until the end of its day, which is why A, done at 18:00 on the
  // 12th, is on time.
  EXPECT_EQ(r.at("deadlines"), json({{"onTime", 1}, {"late", 1}, {"overdueOpen", 1}}));
  // The rankings by priority, status, block and tag cover open activities alone: C, D and E.
  EXPECT_THAT(ranked(r.at("byPriority")), ElementsAre("high=2", "none=1"));
  EXPECT_THAT(ranked(r.at("byStatus")), ElementsAre("Inicio=3"));
  EXPECT_THAT(ranked(r.at("byBlock")), ElementsAre("none=3"));
  EXPECT_THAT(ranked(r.at("byTag")), ElementsAre());  // A, the one tagged, is done
  // E is from today, C one day old and D 22 days old, so they fall into the first, second and
  // fourth age groups.
  EXPECT_EQ(r.at("age"), json({1, 1, 0, 1, 0}));
  ASSERT_EQ(r.at("untouched").size(), 1u);
  EXPECT_EQ(r.at("untouched")[0].at("text"), "D");
  EXPECT_EQ(r.at("untouched")[0].at("days"), 22);
  // Time belongs to the period whether or not the activity is still open, so A's tag appears here
  // although it is absent from the open work by tag.
  EXPECT_THAT(ranked(r.at("timeByTag")), ElementsAre("deep=7200000", "none=2700000"));
  EXPECT_THAT(ranked(r.at("timeByActivity")), ElementsAre("A=7200000", "C=2700000"));
  // The open workday is not measured up to now. It is left out of the hours and reported by the
  // count on the next line.
  EXPECT_EQ(r.at("workday"), json({0, 0, 0, 0, 8 * kHour, 4 * kHour + 30 * kMinute, 0}));
  EXPECT_EQ(r.at("workdayLeftOut"), 1);
  // The week runs from Sunday the 8th to Saturday the 14th, so both ends are days without a slot.
  EXPECT_EQ(r.at("planned"), json({0, 8 * kHour, 8 * kHour, 8 * kHour, 8 * kHour, 8 * kHour, 0}));
}

TEST_F(Reports, NinetyDaysAreThirteenWeeksAndANightSpanningTheirBoundaryIsSplit) {
  const std::string a = add("A", march(1));
  session(a, march(7, 23), march(8, 1));   // the last week starts on the 8th
  session(a, march(9, 23), march(10, 1));  // both hours in the last week
  const json r = report(90);
  // Thirteen weeks are 91 days. The first starts on 14 December, and twelve weeks later the last
  // starts on 8 March.
  ASSERT_EQ(r.at("buckets").size(), 13u);
  EXPECT_EQ(r.at("buckets")[0].at("key"), "2025-12-14");
  EXPECT_EQ(r.at("buckets")[12].at("key"), "2026-03-08");
  // The first session gives an hour to each side of the boundary. The second lies wholly in the
  // last week, which therefore holds 1 + 2 hours.
  EXPECT_EQ(r.at("tracked")[11], kHour);
  EXPECT_EQ(r.at("tracked")[12], 3 * kHour);
}

TEST(ReportBuckets, ADaylightSavingDayIsTwentyThreeHoursLong) {
  const auto madrid = base::TimeZone::named("Europe/Madrid");
  std::vector<std::int64_t> hours;
  // The seven days run from 25 to 31 March 2026. Clocks go forward on the 29th, the fifth of them,
  // so buckets must be cut at local midnights and not every 24 hours.
  for (const auto& b : reports::periodBuckets(*madrid, 7, cal::instantOf(*madrid, {2026, 3, 31}, 12))) {
    hours.push_back((b.end - b.start) / kHour);
  }
  EXPECT_THAT(hours, ElementsAre(24, 24, 24, 24, 23, 24, 24));
}

TEST_F(Reports, StatusesOfTheSameNameAreOneEntryAndTheScopeNarrowsTheActivities) {
  const std::string other = call("createSpace", {{"name", "Casa"}}).at("id");
  for (int i = 0; i < 10; ++i) add("Mine " + std::to_string(i), march(13), std::nullopt, nullptr, kSeed);
  add("Theirs", march(13), std::nullopt, "low", other);
  // Each space has its own status row called "Inicio", and the ranking joins them by name: 10 + 1.
  // Grouping by id would give two entries.
  EXPECT_THAT(ranked(report(30).at("byStatus")), ElementsAre("Inicio=11"));
  const json scoped = report(30, {{"spaceId", other}, {"ownerId", ""}});
  EXPECT_THAT(ranked(scoped.at("byStatus")), ElementsAre("Inicio=1"));
  EXPECT_THAT(ranked(scoped.at("byPriority")), ElementsAre("low=1"));
  EXPECT_EQ(scoped.at("totals").at("created"), 1);
  // Other period lengths are refused, not rounded to the nearest one.
  EXPECT_THAT(refused("reportSeries", {{"days", 14}}), ::testing::HasSubstr("7, 30 o 90"));
}

// The open work by tag follows the activities through completion, deletion and its undoing,
// and a tag's removal; beyond eight tags the rest are summed.
TEST_F(Reports, OpenWorkByTagFollowsTheActivitiesAndKeepsEightEntries) {
  const std::string other = call("createSpace", {{"name", "Casa"}}).at("id");
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "t" + std::to_string(i);
    const std::string tag = call("createTag", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", name}}).at("id");
    ids.push_back(add(name, march(13)));
    // One more link for the first three, so the counts rank them.
    json tagIds = {tag};
    // Activities 1 and 2 also take the first tag in the list, t0, which brings it to three links.
    if (i > 0 && i < 3) tagIds.push_back(call("listTags", {{"spaceId", kSeed}, {"ownerId", ""}})[0].at("id"));
    call("setTaskTags", {{"taskId", ids.back()}, {"tagIds", tagIds}});
  }
  const std::string theirs = add("Theirs", march(13), std::nullopt, nullptr, other);
  const std::string theirTag = call("createTag", {{"ownerId", ""}, {"spaceId", other}, {"name", "casa"}}).at("id");
  call("setTaskTags", {{"taskId", theirs}, {"tagIds", {theirTag}}});

  // Ties are ordered by name, so "casa" comes before "t1". There are eleven tags in use: seven
  // keep their own entry and the eighth sums the other four, t6 to t9.
  EXPECT_THAT(ranked(report(30).at("byTag")),
              ElementsAre("t0=3", "casa=1", "t1=1", "t2=1", "t3=1", "t4=1", "t5=1", "other=4"));
  EXPECT_THAT(ranked(report(30, {{"spaceId", other}, {"ownerId", ""}}).at("byTag")), ElementsAre("casa=1"));

  // Completing and deleting each take one from t0 as well as from the activity's own tag. With
  // "casa" removed, eight tags are left, and exactly eight need no "other" entry.
  complete(ids[1], march(14));
  call("deleteTask", {{"id", ids[2]}});
  call("removeTag", {{"id", theirTag}});
  EXPECT_THAT(ranked(report(30).at("byTag")),
              ElementsAre("t0=1", "t3=1", "t4=1", "t5=1", "t6=1", "t7=1", "t8=1", "t9=1"));
  // Undoing the deletion brings back both links of that activity. Nine tags are now in use, so t8
  // and t9 are summed again.
  call("restoreTask", {{"id", ids[2]}});
  EXPECT_THAT(ranked(report(30).at("byTag")),
              ElementsAre("t0=2", "t2=1", "t3=1", "t4=1", "t5=1", "t6=1", "t7=1", "other=2"));
  // Ten of the eleven activities are open, the completed one being left out. Losing its tag did
  // not close "Theirs".
  EXPECT_EQ(report(30).at("age"), json({0, 10, 0, 0, 0}));
}

// Each case: one activity's due date and when it was finished (none: still open), and the
// deadline class it falls in. The effective due moment is the due instant with a time of day,
// else the midnight that ends the due day; finishing exactly at it is still on time.
TEST_F(Reports, FinishingExactlyAtTheDueMomentIsOnTime) {
  struct Case {
    const char* what;
    std::int64_t due;
    std::optional<std::int64_t> finished;
    json deadlines;
  };
  const std::vector<Case> cases = {
      {"timed, finished at its due instant",
       march(13, 15),
       march(13, 15),
       {{"onTime", 1}, {"late", 0}, {"overdueOpen", 0}}},
      {"timed, finished a millisecond after",
       march(13, 15),
       march(13, 15) + 1,
       {{"onTime", 0}, {"late", 1}, {"overdueOpen", 0}}},
      {"untimed, finished at the midnight that ends its day",
       march(12),
       march(13),
       {{"onTime", 1}, {"late", 0}, {"overdueOpen", 0}}},
      {"untimed, finished a millisecond after that midnight",
       march(12),
       march(13) + 1,
       {{"onTime", 0}, {"late", 1}, {"overdueOpen", 0}}},
      {"untimed yesterday, finished yesterday at 23:30",
       march(13),
       march(13, 23, 30),
       {{"onTime", 1}, {"late", 0}, {"overdueOpen", 0}}},
      {"untimed yesterday, finished today before noon",
       march(13),
       march(14, 11),
       {{"onTime", 0}, {"late", 1}, {"overdueOpen", 0}}},
      {"timed, open and passed", march(13, 15), std::nullopt, {{"onTime", 0}, {"late", 0}, {"overdueOpen", 1}}},
      {"untimed today, open: not yet due", march(14), std::nullopt, {{"onTime", 0}, {"late", 0}, {"overdueOpen", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db().exec("DELETE FROM tasks");
    const std::string id = add(c.what, march(10, 9), c.due);
    if (c.finished) complete(id, *c.finished);
    EXPECT_EQ(report(7).at("deadlines"), c.deadlines);
  }
}
