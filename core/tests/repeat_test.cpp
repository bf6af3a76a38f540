/*
 * Checks repeat rules, due dates and reminders against the local calendar, first as plain
 * functions and then through the application's named calls. The helpers turn Madrid dates into
 * instants and back into text, so expected values read as local times even where the clock
 * changes. The first groups of tests pass every date in as an argument and touch no database. The
 * later ones share a fixture that sets the zone and clock, stores one repeating task with a
 * subtask, a tag and a reminder, and then completes, reopens or moves it. They judge the outcome
 * by the returned JSON, the rows in the database and the events recorded since setup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/calendar.h"
#include "work/planning/reminders.h"
#include "work/planning/repeat.h"
#include "work_fixture.h"

using namespace pluro;
using namespace pluro::work;
using ::testing::ElementsAre;
using json = nlohmann::json;
namespace cal = pluro::base::calendar;

namespace {

// Every calendar here is Madrid's, which has daylight saving.
const base::TimeZone& madrid() {
  // Looked up once, on first use, and kept until the program ends, so the returned reference stays
  // valid.
  static const auto zone = base::TimeZone::named("Europe/Madrid");
  return *zone;
}

// A local date and time in Madrid, as an instant.
std::int64_t at(int y, int m, int d, int hour = 0, int minute = 0) {
  // Leaving out the hour gives local midnight, which the due-date functions read as a date without
  // a time of day.
  return cal::instantOf(madrid(), {y, m, d}, hour, minute);
}

// Takes an optional so that a missing result prints as "none", the same word the tables expect. A
// plain instant converts implicitly.
std::string shown(std::optional<std::int64_t> instant) {
  if (!instant) return "none";
  const cal::LocalTime t = cal::toLocal(madrid(), *instant);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute);
  return text;
}

}  // namespace

// Parses each text and formats it back, so an accepted rule must survive the round trip unchanged.
// Refused are a count of 0 or above 999, a leading zero, stray spaces, capitals and a missing
// count. "hour" is refused here although reminders accept it as a unit.
TEST(RepeatRules, OnlyTheExactTextIsARule) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"weekdays", "weekdays"}, {"day:1", "day:1"}, {"year:999", "year:999"}, {"month:12", "month:12"},
      {"day:0", "none"},        {"day:07", "none"}, {"week:1000", "none"},    {"Weekdays", "none"},
      {"day:", "none"},         {"hour:2", "none"}, {" day:1", "none"},       {"day:1 ", "none"},
  };
  for (const auto& [text, expected] : cases) {
    auto rule = parseRepeat(std::string(text));
    EXPECT_EQ(rule ? formatRepeat(*rule) : "none", expected) << text;
  }
  // A rule built in code can hold a count the parser would refuse. Formatting pulls it into 1 to
  // 999, so 0 is written as 1 and 5000 as 999.
  EXPECT_EQ(formatRepeat({false, "week", 0}), "week:1");
  EXPECT_EQ(formatRepeat({false, "day", 5000}), "day:999");
}

// The next date is the first whole number of steps from the original due date that falls after it
// and not before the day of completion. Counting from the original prevents drift: 31 January plus
// three months is 30 April, whereas stepping through 28 February would give 28 April. Days are
// compared, not instants, so a daily task due at 08:00 and completed on the 14th at 20:00 lands on
// the 14th at 08:00, already past.
TEST(RepeatRules, NextOccurrenceStepsFromTheDueDateOnTheLocalCalendar) {
  struct Case {
    const char* name;
    std::int64_t due;
    const char* rule;
    std::int64_t completed;
    const char* expected;
  };
  // In the spring-forward rows, 02:30 does not exist on 30 March 2025. Read with the winter offset
  // of one hour it is 01:30 UTC, which the clock then shows as 03:30. The following week gives
  // 02:30 because the time comes from the due date, not from the shifted occurrence.
  const std::vector<Case> cases = {
      {"month end, completed in February", at(2025, 1, 31, 9, 30), "month:1", at(2025, 2, 10, 12), "2025-02-28 09:30"},
      {"month end, two months missed: no drift", at(2025, 1, 31, 9, 30), "month:1", at(2025, 4, 5, 12),
       "2025-04-30 09:30"},
      {"from the 28th the 28th follows", at(2025, 2, 28, 9, 30), "month:1", at(2025, 2, 28, 10), "2025-03-28 09:30"},
      {"Friday to Monday on working days", at(2025, 3, 14, 17), "weekdays", at(2025, 3, 14, 18), "2025-03-17 17:00"},
      {"missed days land today", at(2025, 3, 11, 8), "day:1", at(2025, 3, 14, 20), "2025-03-14 08:00"},
      {"a daylight-saving change keeps the time of day", at(2025, 3, 29, 9, 30), "day:1", at(2025, 3, 29, 10),
       "2025-03-30 09:30"},
      {"a time the spring-forward change skips keeps its distance from the hour", at(2025, 3, 23, 2, 30), "week:1",
       at(2025, 3, 23, 3), "2025-03-30 03:30"},
      {"and the week after is at its own time again", at(2025, 3, 23, 2, 30), "week:1", at(2025, 3, 31, 9),
       "2025-04-06 02:30"},
      {"leap day yearly", at(2024, 2, 29, 7), "year:1", at(2024, 3, 1, 7), "2025-02-28 07:00"},
      {"every two weeks", at(2025, 3, 3), "week:2", at(2025, 3, 3, 9), "2025-03-17 00:00"},
      {"no rule", at(2025, 3, 3), "weekly", at(2025, 3, 3, 9), "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(nextOccurrence(madrid(), c.due, std::string(c.rule), c.completed)), c.expected) << c.name;
  }
}

TEST(RepeatRules, TheAgendaShowsOnlyFutureOccurrencesAfterTheDueDate) {
  // The time is 10:00 on purpose: the occurrence at 08:00 on the same day has passed but is still
  // listed, because the cut is made by day.
  const std::int64_t now = at(2025, 3, 12, 10);
  std::vector<std::string> days;
  // Due two days ago, daily; asked for a week that started three days ago.
  for (auto instant :
       occurrencesBetween(madrid(), at(2025, 3, 10, 8), std::string("day:1"), at(2025, 3, 9), at(2025, 3, 16), now)) {
    days.push_back(shown(instant));
  }
  // The 10th is missing because it is the due date itself, the 11th because that day is over, and
  // the 16th because the window ends at its midnight, before 08:00.
  EXPECT_THAT(days, ElementsAre("2025-03-12 08:00", "2025-03-13 08:00", "2025-03-14 08:00", "2025-03-15 08:00"));
  // An unreadable rule gives an empty list, not an error.
  EXPECT_TRUE(
      occurrencesBetween(madrid(), at(2025, 3, 10), std::string("nonsense"), at(2025, 3, 9), at(2025, 3, 16), now)
          .empty());
}

// withTime replaces the time and keeps the day, taking minutes since midnight: 15 * 60 + 45 is
// 945, or 15:45. onDay does the reverse, keeping the local time and replacing the day.
TEST(DueDates, TimeOfDayAndDayAreSetOnTheLocalCalendar) {
  EXPECT_EQ(shown(withTime(madrid(), at(2025, 3, 10, 8), 15 * 60 + 45)), "2025-03-10 15:45");
  EXPECT_EQ(shown(withTime(madrid(), at(2025, 3, 10, 8), std::nullopt)), "2025-03-10 00:00");
  // Minutes past the end of the day are cut to 1439, which is 23:59. Without that limit 5000
  // minutes would run on into the 13th.
  EXPECT_EQ(shown(withTime(madrid(), at(2025, 3, 10), 5000)), "2025-03-10 23:59");
  EXPECT_EQ(shown(onDay(madrid(), at(2025, 3, 10, 8), 2025, 3, 30)),
            "2025-03-30 08:00");  // across the change to summer time
  // With no earlier due date there is no time to keep, so the result is midnight of the new day.
  EXPECT_EQ(shown(onDay(madrid(), std::nullopt, 2025, 3, 30)), "2025-03-30 00:00");
  // A time the clock skips that day is read with the offset from before the change.
  EXPECT_EQ(shown(withTime(madrid(), at(2025, 3, 30), 2 * 60 + 30)), "2025-03-30 03:30");
  EXPECT_EQ(shown(onDay(madrid(), at(2025, 3, 23, 2, 30), 2025, 3, 30)), "2025-03-30 03:30");
}

// The anchor is the due instant, or 18:00 when the due date is at midnight, so two hours before 10
// March is 16:00 that day. Going back a month from 31 March stops at 28 February and stays at
// 12:00, although the offset from UTC differs between the two dates.
TEST(ReminderInstants, CountBackFromTheAnchorOnTheCalendar) {
  struct Case {
    std::int64_t due;
    std::int64_t amount;
    const char* unit;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {at(2025, 3, 10, 9, 30), 1, "day", "2025-03-09 09:30"},
      {at(2025, 3, 10), 2, "hour", "2025-03-10 16:00"},  // a date alone counts from 18:00
      {at(2025, 3, 10), 0, "minute", "2025-03-10 18:00"},
      {at(2025, 3, 31, 12), 1, "month", "2025-02-28 12:00"},
      {at(2025, 3, 31, 12), 0, "week", "2025-03-31 12:00"},
      {at(2025, 3, 31, 12), 1, "fortnight", "2025-03-30 12:00"},  // unknown unit reads as day
      {at(2025, 3, 31, 12), 1, "day", "2025-03-30 12:00"},        // across the change: same local time
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(reminderInstant(madrid(), c.due, c.amount, c.unit)), c.expected) << c.expected;
  // Without a due date there is nothing to count back from, so there is no instant.
  EXPECT_EQ(reminderInstant(madrid(), std::nullopt, 1, "day"), std::nullopt);
  // Too large an amount is cut to the limit, not refused.
  EXPECT_EQ(normalizeAmount(9999, reminderUnit("minute")), 5000);
}

namespace {

// Starts each test from a task due on Friday 14 March at 17:00, an hour overdue on the fixture's
// clock. Completing it under the "weekdays" rule therefore leads to Monday the 17th.
class HandOver : public pluro::testing::WorkFixture {
 protected:
  HandOver() {
    // The calls must use the same zone as at() and shown(), or the expected local times would not
    // match.
    useTimeZone("Europe/Madrid");
    clock_->set(at(2025, 3, 14, 18));
    db().exec(
        "INSERT INTO tags (id, name, color, created_at) VALUES ('00000000-0000-4000-8000-000000000067', 'home', "
        "'#2563eb', 1)");
    // The innermost braces form a name and value pair, the next an object and the outer ones the
    // array, so "tags" is a list with one entry.
    json task = {{"id", "00000000-0000-4000-8000-000000000074"},
                 {"ownerId", ""},
                 {"text", "Water plants"},
                 {"spaceId", kSeed},
                 {"statusId", kEnProceso},
                 {"dueAt", at(2025, 3, 14, 17)},
                 {"repeat", "weekdays"},
                 {"notes", "n"},
                 {"priority", "high"},
                 {"timerMs", 600000},
                 {"tags", {{{"id", "00000000-0000-4000-8000-000000000067"}}}}};
    call("insertTask", {{"task", task}});
    call("insertTask", {{"task",
                         {{"id", "00000000-0000-4000-8000-000000000073"},
                          {"text", "Sub"},
                          {"spaceId", kSeed},
                          {"parentId", "00000000-0000-4000-8000-000000000074"},
                          {"position", 0}}}});
    // Written straight to the table with remind_at at 0, so a real time found there later was
    // computed by a call.
    db().exec(
        "INSERT INTO task_reminders (id, task_id, lead_amount, lead_unit, remind_at, created_at, updated_at) "
        "VALUES ('00000000-0000-4000-8000-000000000072', '00000000-0000-4000-8000-000000000074', 1, 'hour', 0, 1, 1)");
    // Drops what setup recorded, so the first and last events a test sees come from its own calls.
    events_.clear();
  }
  // Gives one line of text per task that is not in the trash. Rows created at the same moment are
  // ordered by text, which puts "Sub" before "Water plants".
  std::vector<std::string> liveTasks() {
    std::vector<std::string> out;
    for (const auto& r : db().query("SELECT text, parent_id IS NOT NULL AS sub, repeat_rule, done FROM tasks "
                                    "WHERE deleted_at IS NULL ORDER BY created_at, text")) {
      out.push_back(store::asText(r.get("text")).value_or("") + (integer(r, "sub") ? "(sub)" : "") + " rule=" +
                    store::asText(r.get("repeat_rule")).value_or("-") + " done=" + std::to_string(integer(r, "done")));
    }
    return out;
  }
  // Finds the new occurrence by its rule, since completing moves the rule from the old task to the
  // new one. Call it after completing and before reopening: at other times the row holding the
  // rule may be the original, and if no row holds one there is nothing to dereference.
  std::string successorId() {
    return *store::asText(db().queryOne("SELECT id FROM tasks WHERE repeat_rule IS NOT NULL")->get("id"));
  }
};

}  // namespace

TEST_F(HandOver, CompletingARepeatingActivityCreatesTheNextOccurrenceWithItsRule) {
  json done = call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  EXPECT_EQ(done["repeat"], nullptr);
  // Four rows: the completed task without its rule, its subtask, and a fresh open copy of both.
  // The order is left open because the texts repeat.
  EXPECT_THAT(liveTasks(),
              ::testing::UnorderedElementsAre("Sub(sub) rule=- done=0", "Water plants rule=- done=1",
                                              "Sub(sub) rule=- done=0", "Water plants rule=weekdays done=0"));
  const std::string next = successorId();
  json successor = call("getTask", {{"id", next}});
  EXPECT_EQ(shown(successor["dueAt"].get<std::int64_t>()), "2025-03-17 17:00");
  // The occurrence starts over in status and elapsed time, while priority and timer length carry
  // across.
  EXPECT_EQ(successor["statusId"], kInicio);
  EXPECT_EQ(successor["priority"], "high");
  EXPECT_EQ(successor["timerMs"], 600000);
  EXPECT_EQ(successor["elapsedMs"], 0);
  EXPECT_EQ(call("setTaskTags", {{"taskId", next}, {"tagIds", {"00000000-0000-4000-8000-000000000067"}}}).size(),
            1u);  // already linked: unchanged
  auto reminder = db().queryOne("SELECT remind_at FROM task_reminders WHERE task_id = ?", {next});
  ASSERT_TRUE(reminder.has_value());
  // The one-hour reminder is copied and counted from the new due time: Monday 17:00 less an hour.
  EXPECT_EQ(shown(integer(*reminder, "remind_at")), "2025-03-17 16:00");

  std::vector<std::string> order;
  for (const auto& e : events_) {
    const json& payload = e["payload"];
    // Reading a key with value() throws on JSON that is not an object, so other payloads give an
    // empty suffix.
    order.push_back(e["name"].get<std::string>() + ":" + (payload.is_object() ? payload.value("tipo", "") : ""));
  }
  // The completed task is announced before its successor, and the reminder change comes last.
  EXPECT_EQ(order.front(), "activity-change:guardada");
  EXPECT_THAT(order, ::testing::Contains("activity-change:creada"));
  EXPECT_EQ(order.back(), "reminders-changed:");
}

TEST_F(HandOver, ReopeningAtOnceTakesTheRuleBackAndRemovesTheUntouchedOccurrence) {
  call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  // Must be read before reopening, which gives the rule back to the original.
  const std::string next = successorId();
  events_.clear();
  json reopened = call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  EXPECT_EQ(reopened["repeat"], "weekdays");
  EXPECT_THAT(liveTasks(), ElementsAre("Sub(sub) rule=- done=0", "Water plants rule=weekdays done=0"));
  // Counts trashed rows too, so 2 proves that the occurrence and its subtask are gone from the
  // table.
  EXPECT_EQ(store::asInt(db().queryOne("SELECT count(*) AS n FROM tasks")->get("n")), 2);  // hard-deleted
  EXPECT_EQ(events_.back()["payload"], json({{"tipo", "borrada"}, {"id", next}}));
}

TEST_F(HandOver, AnOccurrenceThatReachedTheServiceGoesToTheTrashInstead) {
  call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  const std::string next = successorId();
  // Marks the occurrence's subtask, not the occurrence itself. One such row below it is enough to
  // rule out a hard delete.
  db().execute("UPDATE tasks SET server_seq = 7 WHERE parent_id = ?", {next});
  call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  EXPECT_FALSE(store::isNull(db().queryOne("SELECT deleted_at FROM tasks WHERE id = ?", {next})->get("deleted_at")));
}

TEST_F(HandOver, AnOccurrenceAlreadyWorkedOnIsKept) {
  call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  const std::string next = successorId();
  advance(60000);
  // Starting the occurrence means it is no longer untouched, so reopening the original leaves the
  // rule with it and all four rows stay.
  call("startTask", {{"id", next}});
  json reopened = call("toggleTaskDone", {{"id", "00000000-0000-4000-8000-000000000074"}});
  EXPECT_EQ(reopened["repeat"], nullptr);
  EXPECT_EQ(call("getTask", {{"id", next}})["repeat"], "weekdays");
  // The link is consumed: completing and reopening again hands over anew.
  EXPECT_EQ(liveTasks().size(), 4u);
}

TEST_F(HandOver, MovingOrRemovingADueDateCarriesTheRuleAndRemindersAlong) {
  // Due yesterday at 17:00; it is 18:00 now. Tomorrow keeps the time of day; today would
  // already be overdue at 17:00, so it lands on today without time.
  clock_->set(at(2025, 3, 15, 18));
  // The second id belongs to no task created in this setup. It is left out of the result and does
  // not make the call fail.
  json moved = call("rescheduleTasks",
                    {{"ids", {"00000000-0000-4000-8000-000000000074", "ffa63583-dfa6-406b-87d2-84b86b0d693a"}},
                     {"day", at(2025, 3, 16, 12)}});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(shown(moved[0]["dueAt"].get<std::int64_t>()), "2025-03-16 17:00");
  // The hour inside "day" is ignored: 09:00 here and 23:00 below name the same date, so the second
  // call finds nothing to change.
  moved = call("rescheduleTasks", {{"ids", {"00000000-0000-4000-8000-000000000074"}}, {"day", at(2025, 3, 15, 9)}});
  EXPECT_EQ(shown(moved[0]["dueAt"].get<std::int64_t>()), "2025-03-15 00:00");
  EXPECT_EQ(
      call("rescheduleTasks", {{"ids", {"00000000-0000-4000-8000-000000000074"}}, {"day", at(2025, 3, 15, 23)}}).size(),
      0u);  // unchanged

  // Passing just a due date leaves the rule alone and recomputes the stored reminder, from 09:00
  // back to 08:00.
  json details =
      call("updateTaskDetails", {{"id", "00000000-0000-4000-8000-000000000074"}, {"dueAt", at(2025, 3, 20, 9)}});
  EXPECT_EQ(details["repeat"], "weekdays");
  EXPECT_EQ(shown(integer(*db().queryOne(
                              "SELECT remind_at FROM task_reminders WHERE id = '00000000-0000-4000-8000-000000000072'"),
                          "remind_at")),
            "2025-03-20 08:00");
  // Clearing the due date removes the rule but keeps the reminder row, with an empty remind_at.
  details = call("updateTaskDetails", {{"id", "00000000-0000-4000-8000-000000000074"}, {"dueAt", nullptr}});
  EXPECT_EQ(details["repeat"], nullptr);
  EXPECT_TRUE(
      isNull(*db().queryOne("SELECT remind_at FROM task_reminders WHERE id = '00000000-0000-4000-8000-000000000072'"),
             "remind_at"));
  EXPECT_EQ(events_.back()["name"], "reminders-changed");
}

// A null answer means nothing was changed, whether the rule is the same, the task is a subtask or
// it has no due date. A rule that cannot be parsed is refused with an error instead.
TEST_F(HandOver, RulesAreSetOnlyWhereTheyCanRepeat) {
  EXPECT_EQ(call("setTaskRepetition", {{"id", "00000000-0000-4000-8000-000000000074"}, {"rule", "weekdays"}}),
            nullptr);  // unchanged
  EXPECT_EQ(call("setTaskRepetition", {{"id", "00000000-0000-4000-8000-000000000074"}, {"rule", "month:2"}})["repeat"],
            "month:2");
  EXPECT_EQ(call("setTaskRepetition", {{"id", "00000000-0000-4000-8000-000000000073"}, {"rule", "day:1"}}),
            nullptr);  // a subtask
  EXPECT_THAT(refused("setTaskRepetition", {{"id", "00000000-0000-4000-8000-000000000074"}, {"rule", "day:0"}}),
              ::testing::HasSubstr("no válida"));
  call("updateTaskDetails", {{"id", "00000000-0000-4000-8000-000000000074"}, {"dueAt", nullptr}});
  EXPECT_EQ(call("setTaskRepetition", {{"id", "00000000-0000-4000-8000-000000000074"}, {"rule", "day:1"}}),
            nullptr);  // no due date
}

TEST_F(HandOver, RemindersAreKeyedByLeadTimeAndListedByInstant) {
  json list =
      call("addTaskReminder",
           {{"id", "00000000-0000-4000-8000-000000000074"}, {"amount", 15}, {"unit", "minute"}, {"channel", "native"}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["leadUnit"], "hour");  // longest lead first
  call("removeTaskReminder",
       {{"id", "00000000-0000-4000-8000-000000000074"}, {"amount", 15}, {"unit", "minute"}, {"channel", "native"}});
  call("addTaskReminder",
       {{"id", "00000000-0000-4000-8000-000000000074"}, {"amount", 15}, {"unit", "minute"}, {"channel", "native"}});
  // The count includes removed rows, so a removed reminder left beside a new one would make it 3.
  EXPECT_EQ(store::asInt(db().queryOne("SELECT count(*) AS n FROM task_reminders")->get("n")), 2);  // revived
  // Moved back to 16:30 because at 18:00 both reminders would be past. The 15-minute one falls at
  // 16:45, a quarter of an hour before the task is due.
  clock_->set(at(2025, 3, 14, 16, 30));
  json upcoming = call("upcomingNativeReminders");
  ASSERT_EQ(upcoming.size(), 1u);  // the 16:00 one is past
  EXPECT_EQ(shown(upcoming[0]["remindAt"].get<std::int64_t>()), "2025-03-14 16:45");
  EXPECT_EQ(upcoming[0]["taskText"], "Water plants");
}
