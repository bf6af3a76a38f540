/*
 * Runs task commands by name through the fixture and checks the JSON they return, in places
 * together with the rows left in the database. The clock starts at kTestNow, written as 10:00 in
 * the notes below, and the tests move it with advance so that times can be compared exactly. A
 * null result stands for a command that had nothing to do, while refused gives the error text of
 * one that rejected its input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "work_fixture.h"

using namespace pluro;
using pluro::testing::kTestNow;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

namespace {

class SpaceView : public pluro::testing::WorkFixture {
 protected:
  // `options` is merged last, so a test can add fields or override the defaults. The result is
  // null when the command adds nothing, as with blank text.
  json add(const std::string& text, json options = json::object()) {
    json args = {{"ownerId", ""}, {"spaceId", kSeed}, {"text", text}};
    args.update(options);
    return call("addTask", args);
  }
  // Writes each session as start and end in milliseconds after kTestNow, in order of start, so a
  // session from 10:00 to 10:30 reads "0-1800000" and a running one ends in "open".
  std::vector<std::string> sessions(const std::string& taskId) {
    std::vector<std::string> out;
    for (const auto& r :
         db().query("SELECT started_at, ended_at FROM task_sessions WHERE task_id = ? ORDER BY started_at", {taskId})) {
      out.push_back(std::to_string(integer(r, "started_at") - kTestNow) + "-" +
                    (isNull(r, "ended_at") ? std::string("open") : std::to_string(integer(r, "ended_at") - kTestNow)));
    }
    return out;
  }
  static constexpr std::int64_t kMinute = 60000;
};

}  // namespace

TEST_F(SpaceView, QuickAddTakesTheSpacesFirstStatusAndOnlyTagsThatExist) {
  db().exec(
      "INSERT INTO tags (id, name, color, created_at) VALUES ('00000000-0000-4000-8000-000000000067', 'home', "
      "'#2563eb', 1)");
  // The second tag id has no row. It is dropped without failing the command, so one tag is
  // expected below.
  json task = add("  Write report  ",
                  {{"tagIds", {"00000000-0000-4000-8000-000000000067", "00000000-0000-4000-8000-0067686f7374"}},
                   {"priority", "urgent"},
                   {"dueAt", 99}});
  EXPECT_EQ(task["text"], "Write report");
  EXPECT_EQ(task["statusId"], kInicio);
  EXPECT_EQ(task["done"], false);
  // A new task takes the current time as its position, which places it above older ones because
  // columns are sorted from high to low.
  EXPECT_EQ(task["position"], static_cast<double>(kTestNow));
  EXPECT_EQ(task["priority"], "urgent");
  EXPECT_EQ(task["dueAt"], 99);
  ASSERT_EQ(task["tags"].size(), 1u);
  EXPECT_EQ(task["tags"][0]["name"], "home");

  json done = add("Already finished", {{"statusId", kFinalizada}});
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["finishedAt"], kTestNow);

  EXPECT_EQ(add("   "), nullptr);
  EXPECT_THAT(
      refused(
          "addTask",
          {{"ownerId", ""}, {"spaceId", kSeed}, {"text", "x"}, {"statusId", "00000000-0000-4000-8000-00006e6f7065"}}),
      HasSubstr("status"));
  EXPECT_THAT(refused("addTask", {{"ownerId", ""}, {"spaceId", kSeed}, {"text", "x"}, {"priority", "asap"}}),
              HasSubstr("Prioridad"));
  // Only the two successful calls left rows; the blank text and both refusals wrote nothing.
  EXPECT_EQ(store::asInt(db().queryOne("SELECT count(*) AS n FROM tasks")->get("n")), 2);
}

TEST_F(SpaceView, ALeadingNoBreakSpaceIsCleanedFromAnActivityAsFromATag) {
  // The literal is split because a hex escape takes every hex digit that follows: joined, the "Ca"
  // of "Casa" would become part of \xA0.
  const std::string typed =
      "\xC2\xA0"
      "Casa";  // U+00A0, as pasted from another program
  EXPECT_EQ(add(typed)["text"], "Casa");
  EXPECT_EQ(call("createTag", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", typed}})["name"], "Casa");
}

TEST_F(SpaceView, InASpaceWithoutStatusesActivitiesHaveNoneEvenWhenToggled) {
  // Marks the statuses as deleted and leaves their rows in place, so the commands must skip marked
  // rows to find none.
  db().exec("UPDATE statuses SET deleted_at = 1");
  json task = add("Bare");
  EXPECT_EQ(task["statusId"], nullptr);
  json done = call("toggleTaskDone", {{"id", task["id"]}});
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["statusId"], nullptr);
}

TEST_F(SpaceView, SubtasksAreNumberedByHowManyTheParentHas) {
  json parent = add("Parent");
  call("addSubtask", {{"parentId", parent["id"]}, {"text", "one"}});
  json second = call("addSubtask", {{"parentId", parent["id"]}, {"text", "two"}});
  call("toggleSubtaskDone", {{"id", second["id"]}});
  json third = call("addSubtask", {{"parentId", parent["id"]}, {"text", "three"}});
  // Two siblings exist, one of them done, and both count, so the third gets position 2.
  EXPECT_EQ(third["position"], 2.0);
  EXPECT_EQ(third["statusId"], nullptr);
  EXPECT_EQ(third["parentId"], parent["id"]);
  // A subtask cannot be a parent, so nesting stops at one level; an unknown parent gives the same
  // null.
  EXPECT_EQ(call("addSubtask", {{"parentId", third["id"]}, {"text", "nested"}}), nullptr);
  EXPECT_EQ(call("addSubtask", {{"parentId", "ffa63583-dfa6-406b-87d2-84b86b0d693a"}, {"text", "x"}}), nullptr);
}

TEST_F(SpaceView, DraggingAcrossColumnsCompletesAndReopens) {
  json a = add("A");
  json b = add("B");
  call("moveTask", {{"id", a["id"]}, {"statusId", kEnProceso}, {"position", 5000}});
  call("moveTask", {{"id", b["id"]}, {"statusId", kEnProceso}, {"position", 3000}});
  json c = add("C");
  // The column runs from high to low, A at 5000 and B at 3000. Index 1 falls between them, giving
  // the midpoint 4000; index 0 goes 1000 above the top, and index 2 goes 1000 below the bottom.
  EXPECT_EQ(call("moveTask", {{"id", c["id"]}, {"statusId", kEnProceso}, {"index", 1}})["position"], 4000.0);
  EXPECT_EQ(call("moveTask", {{"id", c["id"]}, {"statusId", kEnProceso}, {"index", 0}})["position"], 6000.0);
  // C now sits at 6000 but is left out when its place is counted. Otherwise index 2 would fall
  // between A and B and give 4000.
  EXPECT_EQ(call("moveTask", {{"id", c["id"]}, {"statusId", kEnProceso}, {"index", 2}})["position"], 2000.0);

  advance(kMinute);
  json done = call("moveTask", {{"id", c["id"]}, {"statusId", kFinalizada}, {"index", 0}});
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["finishedAt"], kTestNow + kMinute);
  EXPECT_EQ(done["position"], static_cast<double>(kTestNow + kMinute));  // the column was empty
  json back = call("moveTask", {{"id", c["id"]}, {"statusId", kInicio}, {"index", 0}});
  EXPECT_EQ(back["done"], false);
  EXPECT_EQ(back["finishedAt"], nullptr);
  // A move needs either a position or an index to say where the task goes.
  EXPECT_THAT(refused("moveTask", {{"id", c["id"]}, {"statusId", kInicio}}), HasSubstr("position"));
}

TEST_F(SpaceView, ClockButtonsRecordSessionsAndCompletionClosesTheOpenOne) {
  std::string id = add("Timed")["id"];
  call("startTask", {{"id", id}});  // 10:00
  advance(30 * kMinute);
  call("pauseTask", {{"id", id}});                      // 10:30
  EXPECT_EQ(call("pauseTask", {{"id", id}}), nullptr);  // not running: nothing
  advance(30 * kMinute);
  call("resumeTask", {{"id", id}});  // 11:00
  advance(15 * kMinute);
  json done = call("toggleTaskDone", {{"id", id}});  // 11:15
  // Worked time is 30 + 15 minutes and leaves out the pause, while finishedAt is clock time, 75
  // minutes after the start.
  EXPECT_EQ(done["elapsedMs"], 45 * kMinute);
  EXPECT_EQ(done["finishedAt"], kTestNow + 75 * kMinute);
  EXPECT_EQ(done["statusId"], kFinalizada);
  // No pause was sent before completion, so the second end, 4500000 ms or 75 minutes, comes from
  // the toggle itself.
  EXPECT_THAT(sessions(id), ElementsAre("0-1800000", "3600000-4500000"));
  EXPECT_EQ(call("startTask", {{"id", id}}), nullptr);  // done: a transition that does not apply
}

TEST_F(SpaceView, ResettingTheStopwatchZeroesAndStopsItInOneCallAndClosesTheRunningSession) {
  std::string id = add("Timed")["id"];
  call("startTask", {{"id", id}});  // 10:00
  advance(20 * kMinute);
  json reset = call("resetTask", {{"id", id}});  // 10:20
  EXPECT_EQ(reset["elapsedMs"], 0);
  EXPECT_EQ(reset["runningSince"], nullptr);
  EXPECT_EQ(reset["startedAt"], kTestNow);  // the first start stays
  EXPECT_EQ(reset["done"], false);
  // The 20 minutes remain in the session history although the task's own elapsed time is now zero.
  EXPECT_THAT(sessions(id), ElementsAre("0-1200000"));
  EXPECT_EQ(call("getTask", {{"id", id}})["elapsedMs"], 0);
  EXPECT_EQ(call("resetTask", {{"id", "00000000-0000-4000-8000-0000000000ff"}}), nullptr);  // gone: nothing
}

TEST_F(SpaceView, ACountdownFromNowEndsThatLongAfterTheTimeAlreadyWorkedAndStartsTheClockOnlyWhenAsked) {
  std::string id = add("Timed")["id"];
  json set = call("setTaskCountdown", {{"id", id}, {"ms", 25 * kMinute}});  // 10:00, never started
  EXPECT_EQ(set["timerMs"], 25 * kMinute);
  EXPECT_EQ(set["startedAt"], nullptr);
  EXPECT_EQ(set["runningSince"], nullptr);

  json started = call("setTaskCountdown", {{"id", id}, {"ms", 25 * kMinute}, {"start", true}});
  EXPECT_EQ(started["startedAt"], kTestNow);
  EXPECT_EQ(started["runningSince"], kTestNow);
  advance(10 * kMinute);
  call("pauseTask", {{"id", id}});  // 10:10, 10 minutes worked
  advance(5 * kMinute);
  json paused = call("setTaskCountdown", {{"id", id}, {"ms", 15 * kMinute}});  // stays paused
  // timerMs is a total that includes time already worked: 10 minutes done plus the 15 requested
  // gives 25.
  EXPECT_EQ(paused["timerMs"], 25 * kMinute);
  EXPECT_EQ(paused["runningSince"], nullptr);

  json resumed = call("setTaskCountdown", {{"id", id}, {"ms", 5 * kMinute}, {"start", true}});  // 10:15
  // 10 minutes worked plus 5 requested. The 5 minutes spent paused do not count.
  EXPECT_EQ(resumed["timerMs"], 15 * kMinute);
  EXPECT_EQ(resumed["startedAt"], kTestNow);  // the first start stays
  EXPECT_EQ(resumed["runningSince"], kTestNow + 15 * kMinute);
  advance(2 * kMinute);
  json running = call("setTaskCountdown", {{"id", id}, {"ms", 10 * kMinute}});  // 10:17, still running
  // 10 minutes from the first session, 2 from the running one and 10 requested make 22. The clock
  // was already running, so runningSince stays at 10:15.
  EXPECT_EQ(running["timerMs"], 22 * kMinute);
  EXPECT_EQ(running["runningSince"], kTestNow + 15 * kMinute);
  EXPECT_THAT(sessions(id), ElementsAre("0-600000", "900000-open"));
  EXPECT_EQ(call("getTask", {{"id", id}})["timerMs"], 22 * kMinute);
  EXPECT_EQ(call("setTaskCountdown", {{"id", "00000000-0000-4000-8000-0000000000ff"}, {"ms", 1}}), nullptr);
}

TEST_F(SpaceView, SmallEditsChangeOnlyWhatTheyNameAndRefuseNothingSilently) {
  json task = add("Original");
  const std::string id = task["id"];
  // The text is compared after trimming, so added spaces alone are no change and give null.
  EXPECT_EQ(call("editTask", {{"id", id}, {"text", " Original "}}), nullptr);  // unchanged
  EXPECT_EQ(call("editTask", {{"id", id}, {"text", "  "}}), nullptr);
  EXPECT_EQ(call("editTask", {{"id", id}, {"text", "New"}})["text"], "New");

  json details = call("updateTaskDetails", {{"id", id}, {"notes", "n"}, {"priority", "low"}, {"dueAt", 77}});
  EXPECT_EQ(details["notes"], "n");
  EXPECT_EQ(details["text"], "New");
  // An explicit null clears a field, while an absent one is left alone, which is why the notes
  // survive.
  json cleared = call("updateTaskDetails", {{"id", id}, {"priority", nullptr}, {"dueAt", nullptr}});
  EXPECT_EQ(cleared["priority"], nullptr);
  EXPECT_EQ(cleared["dueAt"], nullptr);
  EXPECT_EQ(cleared["notes"], "n");

  EXPECT_EQ(call("toggleTaskPinned", {{"id", id}})["pinned"], true);
  // Fractions round to the nearest millisecond, and negative values become 0.
  EXPECT_EQ(call("setTaskTimer", {{"id", id}, {"ms", 1500.6}})["timerMs"], 1501);
  EXPECT_EQ(call("setTaskTimer", {{"id", id}, {"ms", -5}})["timerMs"], 0);
  // The task has no block, so setting null changes nothing; an unknown block id is refused
  // instead.
  EXPECT_EQ(call("setTaskBlock", {{"id", id}, {"blockId", nullptr}}), nullptr);
  EXPECT_THAT(refused("setTaskBlock", {{"id", id}, {"blockId", "00000000-0000-4000-8000-00006e6f7065"}}),
              HasSubstr("bloque"));
  EXPECT_EQ(call("setTaskStatus", {{"id", id}, {"statusId", kInicio}}), nullptr);  // unchanged

  auto before = *row("tasks", id);
  EXPECT_THAT(refused("updateTaskDetails", {{"id", id}, {"priority", "whenever"}}), HasSubstr("Prioridad"));
  EXPECT_EQ(integer(*row("tasks", id), "updated_at"), integer(before, "updated_at"));
  EXPECT_EQ(call("toggleTaskDone", {{"id", "ffa63583-dfa6-406b-87d2-84b86b0d693a"}}), nullptr);
}

TEST_F(SpaceView, RemovingAndClearingGoThroughTheTrashRules) {
  json open = add("Open");
  json done = add("Done", {{"statusId", kFinalizada}});
  // The answer lists the ids that were removed, and the open task is not among them.
  EXPECT_EQ(call("clearDone", {{"ownerId", ""}, {"spaceId", kSeed}}), json({done["id"]}));
  EXPECT_EQ(call("removeTask", {{"id", open["id"]}}), true);
  EXPECT_EQ(call("listSpaceTasks", {{"spaceId", kSeed}}).size(), 0u);
}
