/*
 * Drives the saving, closing, opening and listing of work sessions through named calls on a real
 * database, then checks both the answers and the rows left behind. A clock change takes one path:
 * the stored task is read, a transition is applied to a copy, and the before and after pair is
 * sent to be saved, which opens or ends session rows to match. Cases that need rows this path
 * would not leave, such as several open stretches at once, write them straight into the table.
 * Times are built from fixed hours of one day, so expected values are plain arithmetic.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "work/activities/records.h"
#include "work/time/stopwatch.h"
#include "work_fixture.h"

using namespace pluro;
using json = nlohmann::json;
using namespace pluro::work;
using ::testing::ElementsAre;

namespace {

using pluro::testing::at;
using pluro::testing::kHour;
using pluro::testing::kMidnight;
using pluro::testing::kMinute;
using pluro::testing::uid;

// Activities are named by labels; their ids are `uid(label)`.
class Sessions : public pluro::testing::WorkFixture {
 protected:
  void addTask(const std::string& id) {
    call("insertTask", {{"task", {{"id", uid(id)}, {"text", "Escribir"}, {"spaceId", kSeed}}}});
  }
  // Reads the task back through the call rather than keeping a copy, so each test sees what was
  // persisted and not what it sent.
  Task stored(const std::string& id) { return taskFromJson(call("getTask", {{"id", uid(id)}})); }

  // Applies a clock change to the stored activity at `when` and saves it with its sessions.
  json change(const std::string& id, std::int64_t when, const std::function<std::optional<Task>(const Task&)>& f) {
    // The state is read afresh for each change, because the save compares before with after to
    // decide what happened to the clock. A copy kept from an earlier step would describe a clock
    // that has since moved.
    Task before = stored(id);
    auto after = f(before);
    EXPECT_TRUE(after.has_value());
    return call("saveWithSessions", {{"before", toJson(before)}, {"after", toJson(*after)}, {"now", when}});
  }
  json start(const std::string& id, std::int64_t when) {
    return change(id, when, [&](const Task& t) { return clock::start(t, when); });
  }
  json pause(const std::string& id, std::int64_t when) {
    return change(id, when, [&](const Task& t) { return clock::pause(t, when); });
  }
  json resume(const std::string& id, std::int64_t when) {
    return change(id, when, [&](const Task& t) { return clock::resume(t, when); });
  }

  // The activity's sessions as "start–end" in minutes after midnight ("…" while open).
  std::vector<std::string> stretches(const std::string& id) {
    // The order of the answer is kept, so expectations read newest start first. A session from
    // 10:00 to 10:30 becomes "600-630", and one still open since 11:20 becomes "680-…".
    std::vector<std::string> out;
    for (const auto& s : call("listTaskSessions", {{"taskId", uid(id)}})) {
      auto minutes = [](const json& v) {
        // Whole-number division drops seconds; the tests use times on full minutes, so nothing is
        // lost.
        return v.is_null() ? std::string("…") : std::to_string((v.get<std::int64_t>() - kMidnight) / kMinute);
      };
      out.push_back(minutes(s["startedAt"]) + "-" + minutes(s["endedAt"]));
    }
    return out;
  }

  // Writes a row without passing through the session calls, so no other stretch is closed on the
  // way. Both created_at and updated_at are 1, which lets a test tell an untouched row from one
  // stamped with a real time. An absent end leaves the session open, and a given deletedAt makes
  // it a deleted row.
  void insertSession(const std::string& id, const std::string& taskId, std::int64_t start,
                     std::optional<std::int64_t> end, std::optional<std::int64_t> deletedAt = std::nullopt) {
    // The owner is the empty string, the same owner that openSession accepts for tasks made by
    // addTask.
    db().execute(
        "INSERT INTO task_sessions (id, owner_id, task_id, started_at, ended_at, created_at, updated_at, deleted_at) "
        "VALUES (?, '', ?, ?, ?, 1, 1, ?)",
        {id, uid(taskId), start, end ? store::Value(*end) : store::Value(nullptr),
         deletedAt ? store::Value(*deletedAt) : store::Value(nullptr)});
  }
};

}  // namespace

TEST_F(Sessions, StartPauseResumeCompleteRecordsTwoDatedStretchesAndTheirTotal) {
  addTask("a");
  start("a", at(10, 0));
  pause("a", at(10, 30));
  resume("a", at(11, 0));
  // Completing: done, finished now, the running stretch added, the clock stopped.
  Task before = stored("a");
  // The completed state is built by hand, since finishing also sets done and finishedAt along with
  // the clock fields.
  Task after = before;
  after.done = true;
  after.finishedAt = at(11, 15);
  // Uses before.runningSince, 11:00, so 15 minutes join the 30 already recorded and give 45. It
  // has to be read before the clock is cleared.
  after.elapsedMs += at(11, 15) - *before.runningSince;
  after.runningSince.reset();
  json saved = call("saveWithSessions", {{"before", toJson(before)}, {"after", toJson(after)}, {"now", at(11, 15)}});

  EXPECT_EQ(saved["elapsedMs"], 45 * kMinute);
  EXPECT_EQ(saved["finishedAt"], at(11, 15));
  EXPECT_EQ(stored("a").elapsedMs, 45 * kMinute);
  // Completing ended the open stretch at 11:15, which is minute 675. The pause between 10:30 and
  // 11:00 belongs to neither stretch.
  EXPECT_THAT(stretches("a"), ElementsAre("660-675", "600-630"));
  // The start time identifies the second stretch, because no other session begins at 11:00. Its
  // update stamp must be the "now" of the save that closed it, and the row must be marked for
  // syncing.
  auto closing =
      db().queryOne("SELECT owner_id, updated_at, sync_dirty FROM task_sessions WHERE started_at = ?", {at(11, 0)});
  EXPECT_EQ(store::asText(closing->get("owner_id")), "");
  EXPECT_EQ(integer(*closing, "updated_at"), at(11, 15));
  EXPECT_EQ(integer(*closing, "sync_dirty"), 1);
}

TEST_F(Sessions, RestartingWhileRunningEndsTheOpenStretchThereAndStartsANewOne) {
  addTask("a");
  start("a", at(10, 0));
  pause("a", at(10, 30));
  resume("a", at(11, 0));
  // One save both ends the stretch open since 11:00 and opens the next, at the same instant 11:20,
  // so there is neither a gap nor an overlap. The total falls to zero, yet the earlier sessions
  // stay listed.
  json saved = change("a", at(11, 20), [](const Task& t) { return clock::restart(t, at(11, 20)); });

  EXPECT_EQ(saved["elapsedMs"], 0);
  EXPECT_EQ(saved["runningSince"], at(11, 20));
  EXPECT_THAT(stretches("a"), ElementsAre("680-…", "660-680", "600-630"));
}

TEST_F(Sessions, ASaveThatDoesNotMoveTheClockLeavesTheSessionsAlone) {
  addTask("a");
  start("a", at(10, 0));
  // An edit made while the clock runs. Both states carry the same runningSince, so the open
  // stretch must be neither ended at 10:05 nor doubled.
  change("a", at(10, 5), [](Task t) -> std::optional<Task> {
    t.text = "Escribir el informe";
    return t;
  });
  change("a", at(10, 6), [](const Task& t) { return clock::pause(t, at(10, 6)); });
  // The same kind of edit with the clock stopped: it must not reopen the stretch or move its end
  // from 10:06 to 10:07.
  change("a", at(10, 7), [](Task t) -> std::optional<Task> {
    t.notes = "sin prisa";
    return t;
  });
  EXPECT_THAT(stretches("a"), ElementsAre("600-606"));
}

TEST_F(Sessions, SavingWhatIsNotALiveActivityAnswersNullAndRecordsNothing) {
  addTask("a");
  Task before = stored("a");
  // Computed before the deletion, so the pair describes a valid start and only the state of the
  // stored row can stop it.
  Task after = *clock::start(before, at(10, 0));
  call("deleteTask", {{"id", uid("a")}});
  EXPECT_TRUE(call("saveWithSessions", {{"before", toJson(before)}, {"after", toJson(after)}}).is_null());

  // Both sides get the same unknown id, so the pair agrees with itself and the answer is null,
  // just as for a deleted task.
  Task ghost = after;
  ghost.id = uid("ghost");
  before.id = uid("ghost");
  EXPECT_TRUE(call("saveWithSessions", {{"before", toJson(before)}, {"after", toJson(ghost)}}).is_null());

  addTask("b");
  Task b = stored("b");
  // Ids that differ between before and after are an error in the request, so the call is refused
  // instead of answering null. The same goes for an "after" that is not a task object.
  EXPECT_THAT(refused("saveWithSessions", {{"before", toJson(b)}, {"after", toJson(ghost)}}),
              ::testing::HasSubstr("no son la misma"));
  EXPECT_THAT(refused("saveWithSessions", {{"before", toJson(b)}, {"after", "b"}}), ::testing::HasSubstr("after"));
  // Counts the table directly, so even a session stored as deleted would show up here.
  EXPECT_EQ(integer(*db().queryOne("SELECT COUNT(*) AS n FROM task_sessions"), "n"), 0);
  EXPECT_FALSE(stored("b").startedAt.has_value());
}

// The time added is the claimed time held between zero and the time since the clock started. The
// clock starts at 01:00 and now is 10:00, so a claim of 24 hours adds 9 and a claim of minus one
// hour adds 0.
TEST_F(Sessions, AForgottenClockStopsWhereTheUserSaysButNeverPastNow) {
  const std::int64_t since = at(1, 0);
  const std::int64_t now = since + 9 * kHour;
  const struct {
    const char* what;
    std::int64_t workedMs;
    std::int64_t added;
  } cases[] = {
      {"two hours of nine", 2 * kHour, 2 * kHour},
      {"a whole day claimed gives the nine that ran", 24 * kHour, 9 * kHour},
      {"a negative time counts as none", -kHour, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round uses the label "a" again, so the rows of the previous round must go first.
    db().exec("DELETE FROM task_sessions; DELETE FROM tasks;");
    addTask("a");
    // Starts the clock with 30 minutes already recorded, to show that stopping adds to the total
    // and does not replace it. Saving this also opens the session that stopAt later ends.
    change("a", since, [&](Task t) -> std::optional<Task> {
      t.startedAt = t.runningSince = since;
      t.elapsedMs = 30 * kMinute;
      return t;
    });
    json saved = call("stopAt", {{"taskId", uid("a")}, {"workedMs", c.workedMs}, {"now", now}});
    // For two claimed hours the total is 30 + 120 = 150 minutes.
    EXPECT_EQ(saved["elapsedMs"], 30 * kMinute + c.added);
    EXPECT_TRUE(saved["runningSince"].is_null());
    Task task = stored("a");
    EXPECT_EQ(task.elapsedMs, 30 * kMinute + c.added);
    EXPECT_FALSE(task.runningSince.has_value());
    auto sessions = call("listTaskSessions", {{"taskId", uid("a")}});
    ASSERT_EQ(sessions.size(), 1u);
    // The session end is moved back to match the time added. A negative claim ends it at its own
    // start, which leaves a session of zero length that is still listed.
    EXPECT_EQ(sessions[0]["endedAt"], since + c.added);
  }
}

TEST_F(Sessions, StoppingAClockThatIsNotRunningDoesNothing) {
  addTask("a");
  start("a", at(10, 0));
  pause("a", at(10, 30));
  // Kept to compare update stamps: answering null must also mean that the task row was not written
  // again at 12:00.
  auto before = row("tasks", uid("a"));
  EXPECT_TRUE(call("stopAt", {{"taskId", uid("a")}, {"workedMs", kHour}, {"now", at(12, 0)}}).is_null());
  // An unknown task gets the same null answer as a stopped clock, not a refusal.
  EXPECT_TRUE(call("stopAt", {{"taskId", uid("nobody")}, {"workedMs", kHour}}).is_null());
  EXPECT_EQ(integer(*row("tasks", uid("a")), "updated_at"), integer(*before, "updated_at"));
  EXPECT_EQ(integer(*row("tasks", uid("a")), "elapsed_ms"), 30 * kMinute);
  EXPECT_THAT(stretches("a"), ElementsAre("600-630"));
}

// Each matching session ends at the later of the requested end and its own start. With an end of
// 09:00, the one begun at 08:00 ends at 09:00, and the one begun at 10:00 ends at 10:00 with zero
// length.
TEST_F(Sessions, ClosingEndsOnlyOpenLiveStretchesAndNeverBeforeTheirStart) {
  addTask("a");
  addTask("b");
  insertSession("open-late", "a", at(10, 0), std::nullopt);
  insertSession("open-early", "a", at(8, 0), std::nullopt);
  insertSession("closed", "a", at(7, 0), at(7, 30));
  // Open but deleted, so only the deletion mark keeps it from being closed.
  insertSession("deleted", "a", at(6, 0), std::nullopt, at(6, 30));
  insertSession("other", "b", at(8, 0), std::nullopt);

  // The answer counts the sessions that were closed: the two open ones of this task, without the
  // closed one, the deleted one and that of the other task.
  EXPECT_EQ(call("closeSessions", {{"taskId", uid("a")}, {"end", at(9, 0)}, {"now", at(12, 0)}}), 2);

  // Looks rows up by id in the table itself, because the lists leave out deleted sessions.
  auto ended = [&](const char* id) { return db().queryOne("SELECT * FROM task_sessions WHERE id = ?", {id}); };
  EXPECT_EQ(integer(*ended("open-late"), "ended_at"), at(10, 0)) << "an end before the start ends it at its start";
  EXPECT_EQ(integer(*ended("open-early"), "ended_at"), at(9, 0));
  EXPECT_EQ(integer(*ended("open-early"), "updated_at"), at(12, 0));
  EXPECT_EQ(integer(*ended("closed"), "ended_at"), at(7, 30));
  // Still the 1 that insertSession wrote, so a session that had already ended is not even stamped
  // again.
  EXPECT_EQ(integer(*ended("closed"), "updated_at"), 1);
  EXPECT_TRUE(isNull(*ended("deleted"), "ended_at"));
  EXPECT_TRUE(isNull(*ended("other"), "ended_at"));
}

TEST_F(Sessions, OpeningAStretchClosesThePreviousOneAtItsStart) {
  addTask("a");
  insertSession("old", "a", at(8, 0), std::nullopt);
  // The start and now differ by a minute to keep their roles apart: the start dates the new
  // stretch and ends the old one, while now only fills the created and updated stamps.
  json session = call("openSession", {{"taskId", uid("a")}, {"ownerId", ""}, {"start", at(9, 0)}, {"now", at(9, 1)}});
  EXPECT_EQ(session["taskId"], uid("a"));
  EXPECT_EQ(session["startedAt"], at(9, 0));
  EXPECT_TRUE(session["endedAt"].is_null());
  EXPECT_THAT(stretches("a"), ElementsAre("540-…", "480-540"));
  auto created = row("task_sessions", session["id"].get<std::string>());
  EXPECT_EQ(integer(*created, "created_at"), at(9, 1));
  EXPECT_EQ(integer(*created, "updated_at"), at(9, 1));

  // The task exists, but under another owner. The refusal reads the same as for an unknown task,
  // and neither attempt may add a row.
  EXPECT_THAT(refused("openSession", {{"taskId", uid("a")}, {"ownerId", uid("someone")}, {"start", at(9, 0)}}),
              ::testing::HasSubstr("no existe"));
  EXPECT_THAT(refused("openSession", {{"taskId", uid("nobody")}, {"ownerId", ""}, {"start", at(9, 0)}}),
              ::testing::HasSubstr("no existe"));
  EXPECT_EQ(stretches("a").size(), 2u);
}

TEST_F(Sessions, ListsAreLiveSessionsNewestStartFirst) {
  addTask("a");
  addTask("b");
  insertSession("s1", "a", at(8, 0), at(9, 0));
  insertSession("s2", "b", at(10, 0), std::nullopt);
  insertSession("s3", "a", at(9, 30), at(9, 45));
  // Has the latest start of all, so it would head both lists if deleted sessions were let through.
  insertSession("gone", "a", at(11, 0), at(11, 5), at(12, 0));
  std::vector<std::string> all, ofA;
  for (const auto& s : call("listSessions")) all.push_back(s["id"]);
  for (const auto& s : call("listTaskSessions", {{"taskId", uid("a")}})) ofA.push_back(s["id"]);
  EXPECT_THAT(all, ElementsAre("s2", "s3", "s1"));
  EXPECT_THAT(ofA, ElementsAre("s3", "s1"));
}

// Three kinds of time compete: session ends, finishing times and task changes. Each is tested
// against the range by itself, so a task changed after the range can still count through its
// finishing time.
TEST_F(Sessions, LastActivityIsTheLatestEndFinishOrChangeWithinTheInclusiveRange) {
  addTask("a");
  addTask("b");
  addTask("gone");
  // Sets the stamps directly so that each lands on a chosen hour. For a, the range 7 to 8 holds
  // the finish at 08:00 but not the change at 09:00.
  db().execute("UPDATE tasks SET updated_at = ?, finished_at = ?, done = 1 WHERE id = ?",
               {at(9, 0), at(8, 0), uid("a")});
  db().execute("UPDATE tasks SET updated_at = ? WHERE id = ?", {at(20, 0), uid("b")});
  // The deleted task at 17:30 and the deleted session ending at 17:45 are both later than the live
  // end at 17:00, so either would win the range 7 to 19 if it counted.
  db().execute("UPDATE tasks SET updated_at = ?, finished_at = ?, deleted_at = 1 WHERE id = ?",
               {at(17, 30), at(17, 30), uid("gone")});
  insertSession("s1", "b", at(10, 0), at(17, 0));
  insertSession("s2", "b", at(17, 10), at(17, 45), at(18, 0));  // deleted

  const struct {
    int fromHour, toHour;
    std::optional<std::int64_t> latest;
  } cases[] = {
      {7, 23, at(20, 0)},  // the later change of b
      {7, 19, at(17, 0)},  // the session end; deleted rows do not count
      {7, 8, at(8, 0)},    // a finishing time at the upper bound
      {9, 9, at(9, 0)},    // a change exactly at both bounds
      {21, 23, std::nullopt},
  };
  for (const auto& c : cases) {
    json answer = call("lastActivityBetween", {{"from", at(c.fromHour, 0)}, {"to", at(c.toHour, 0)}});
    if (c.latest)
      EXPECT_EQ(answer, *c.latest) << c.fromHour << "-" << c.toHour;
    else
      EXPECT_TRUE(answer.is_null()) << c.fromHour << "-" << c.toHour;
  }
}

// A session belongs whole to the local day on which it starts. The one from 23:50 to 00:20 gives
// its 30 minutes to the 28th, and none to the 29th.
TEST_F(Sessions, ByDayGroupsByTheLocalDateOfTheStartAcrossMidnightAndADaylightSavingChange) {
  useTimeZone("Europe/Madrid");
  // Madrid moves from UTC+1 to UTC+2 at 2026-03-29 01:00 UTC.
  const std::int64_t march28 = 1774656000000;  // 2026-03-28 00:00 UTC
  auto utc = [&](int day, int hour, int minute) {
    // Days of exactly 24 hours are right here because these are UTC times; the clock change
    // affects only the local reading.
    return march28 + (day - 28) * 24 * kHour + hour * kHour + minute * kMinute;
  };
  addTask("a");
  insertSession("late-28", "a", utc(28, 22, 50), utc(28, 23, 20));  // 23:50–00:20 local, starts on the 28th
  insertSession("early-29", "a", utc(28, 23, 30), utc(29, 0, 30));  // 00:30 local on the 29th, still the 28th in UTC
  insertSession("over-the-change", "a", utc(29, 0, 45), utc(29, 1, 15));  // 01:45 CET to 03:15 CEST: 30 min
  insertSession("running-30", "a", utc(29, 22, 30), std::nullopt);        // 00:30 CEST on the 30th
  insertSession("deleted", "a", utc(29, 10, 0), utc(29, 11, 0), utc(29, 12, 0));

  // With now at 23:00 UTC, the session open since 22:30 counts for 30 minutes so far.
  json answer = call("sessionsByDay", {{"taskId", uid("a")}, {"now", utc(29, 23, 0)}});  // 01:00 local on the 30th
  ASSERT_EQ(answer["days"].size(), 3u);
  std::vector<std::string> shown;
  for (const auto& day : answer["days"]) {
    std::string ids;
    for (const auto& s : day["sessions"]) ids += s["id"].get<std::string>() + " ";
    // On the 29th, 60 minutes of early-29 and 30 of over-the-change make 90. Durations come from
    // the instants, so the hour skipped by the local clock adds nothing.
    shown.push_back(day["day"].get<std::string>() + ": " + ids +
                    std::to_string(day["totalMs"].get<std::int64_t>() / kMinute));
  }
  EXPECT_THAT(shown, ElementsAre("2026-03-30: running-30 30", "2026-03-29: over-the-change early-29 90",
                                 "2026-03-28: late-28 30"));
  // Counts sessions, not days, and leaves out the deleted one.
  EXPECT_EQ(answer["count"], 4);
  EXPECT_EQ(answer["todayMs"], 30 * kMinute);

  // An unknown task gives an empty result with the same fields, not an error.
  json none = call("sessionsByDay", {{"taskId", uid("nobody")}});
  EXPECT_EQ(none, json::parse(R"({"days":[],"count":0,"todayMs":0})"));
}
