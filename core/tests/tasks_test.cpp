/*
 * Checks the activity commands end to end and the rules for completing and placing activities on
 * their own. The fixture tests send commands with `call` or `refused`, then compare the answer
 * with the stored rows and with the announcements gathered in `events_`. Time stands still at
 * `kTestNow` until a test calls `advance`, so expected times are exact sums. Tags, blocks, extra
 * spaces and child rows are written straight into the database, ahead of the command that needs
 * them. The `CompletionRules` tests use neither database nor clock: they build activities by hand
 * and pass the time in as a number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "work/activities/completion.h"
#include "work_fixture.h"

using namespace pluro;
using namespace pluro::work;
using pluro::testing::kTestNow;
using pluro::testing::uid;
using ::testing::ElementsAre;
using json = nlohmann::json;

namespace {

// Activities, tags and spaces are named by labels; their ids are `uid(label)`.
class Tasks : public pluro::testing::WorkFixture {
 protected:
  // `extra` is merged last, so its keys replace the defaults here, `id` included, and a test can
  // send values that a command should refuse or ignore.
  json record(const std::string& id, json extra = json::object()) {
    json task = {{"id", uid(id)}, {"ownerId", ""}, {"text", "Task " + id}, {"spaceId", kSeed}, {"statusId", kInicio}};
    task.update(extra);
    return task;
  }
  // Answers the record the command returns, which may differ from the one sent: the command sets
  // the times itself, for example.
  json insert(const std::string& id, json extra = json::object()) {
    return call("insertTask", {{"task", record(id, std::move(extra))}});
  }
  // Written by SQL rather than by a command, so it adds nothing to `events_` and tests can count
  // announcements from zero.
  void tag(const std::string& id, const std::string& name) {
    db().execute("INSERT INTO tags (id, name, color, created_at) VALUES (?, ?, '#2563eb', 1)", {uid(id), name});
  }
  // The records a compact list stands for, rebuilt the way the interface rebuilds them.
  static json expandCompact(const json& compact) {
    // A column comes in one of two forms: a plain array with one value per activity, or an object
    // with distinct `values` and an `index` of positions into them. Values ["a","b"] with index
    // [0,1,0] read as a, b, a. Without `index`, each activity takes the first value.
    const auto value = [](const json& column, std::size_t i) -> json {
      if (column.is_array()) return column.at(i);
      return column.at("values").at(column.contains("index") ? column.at("index").at(i).get<std::size_t>() : 0);
    };
    // `count` drives the loop, not the length of a column, since a column of repeated values is
    // shorter than the list. `at` throws when a column or position is missing, so a malformed list
    // fails the test.
    json records = json::array();
    for (std::size_t i = 0; i < compact.at("count").get<std::size_t>(); ++i) {
      json task = json::object();
      for (const auto& [name, column] : compact.at("columns").items()) {
        if (name != "tags") {
          task[name] = value(column, i);
          continue;
        }
        // A tags cell holds positions into the list's shared `tags`, not tag records. The cell [1,
        // 0] becomes the second shared tag followed by the first, which keeps the activity's own
        // order.
        task["tags"] = json::array();
        for (const auto& at : value(column, i)) task["tags"].push_back(compact.at("tags").at(at.get<std::size_t>()));
      }
      records.push_back(task);
    }
    return records;
  }
  std::vector<std::string> tagNames(const json& task) {
    std::vector<std::string> names;
    for (const auto& t : task["tags"]) names.push_back(t["name"]);
    return names;
  }
};

}  // namespace

TEST_F(Tasks, InsertingStoresEveryFieldStampsOneTimeAndAnnouncesIt) {
  tag("g1", "home");
  tag("g2", "work");
  // The tags are given as g2, g1, the reverse of how they were created and of their names'
  // alphabetical order, so a reader that sorts them would show.
  json inserted =
      insert("t1", {{"priority", "high"},
                    {"dueAt", 5000},
                    {"repeat", "week:1"},
                    {"position", 12.5},
                    {"createdAt", 1},
                    {"createdBy", "someone"},
                    {"tags", {{{"id", uid("g2")}, {"name", "work"}}, {{"id", uid("g1")}, {"name", "home"}}}}});
  // The sent `createdAt` of 1 and the sent `createdBy` are not kept: the time comes from the
  // clock, and the author is null here.
  EXPECT_EQ(inserted["createdAt"], kTestNow);
  EXPECT_EQ(inserted["updatedAt"], kTestNow);
  EXPECT_EQ(inserted["createdBy"], nullptr);
  EXPECT_THAT(tagNames(inserted), ElementsAre("work", "home"));  // the order the links were stored

  auto r = *row("tasks", uid("t1"));
  EXPECT_EQ(integer(r, "created_at"), kTestNow);
  EXPECT_EQ(integer(r, "sync_dirty"), 1);
  EXPECT_EQ(store::asText(r.get("repeat_rule")), "week:1");
  EXPECT_TRUE(isNull(r, "created_by"));
  // An ASSERT, because the lines below index the first event and must not run on an empty list.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]["name"], "activity-change");
  EXPECT_EQ(events_[0]["payload"]["tipo"], "creada");
  EXPECT_EQ(events_[0]["payload"]["tarea"]["id"], uid("t1"));

  // The insert's answer must equal what a later listing reads, field by field, so a caller can use
  // it without listing again.
  json listed = call("listSpaceTasks", {{"spaceId", kSeed}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], inserted);

  // A second activity sharing one tag: the compact list names each tag once and keeps every
  // activity's own tag order.
  insert("t2", {{"tags", {{{"id", uid("g1")}}}}});
  const json compact = call("listSpaceTasksCompact", {{"spaceId", kSeed}});
  EXPECT_EQ(compact["tags"].size(), 2u);
  EXPECT_EQ(expandCompact(compact), call("listSpaceTasks", {{"spaceId", kSeed}}));
}

TEST_F(Tasks, TheCompactListSendsRepeatedValuesOnceAndUniqueOnesPlain) {
  tag("g1", "home");
  tag("g2", "work");
  // Eight activities: two statuses, two tag sets, one owner and space, unique ids and texts.
  for (int i = 0; i < 8; ++i) {
    // Odd activities carry g1 alone, even ones g2 then g1. Status alternates in step, so both
    // columns have two distinct values spread over eight rows.
    const json tagSet = i % 2 ? json{{{"id", uid("g1")}}} : json{{{"id", uid("g2")}}, {{"id", uid("g1")}}};
    insert("t" + std::to_string(i), {{"statusId", i % 2 ? kInicio : kEnProceso}, {"tags", tagSet}});
    // Gives each activity its own creation time. The list comes newest first, so t7 leads and the
    // positions expected below are definite.
    advance(1000);
  }
  const json compact = call("listSpaceTasksCompact", {{"spaceId", kSeed}});
  const json& columns = compact["columns"];
  EXPECT_EQ(compact["count"], 8);
  EXPECT_EQ(columns["id"].size(), 8u);  // unique: one value per activity
  EXPECT_EQ(columns["text"].size(), 8u);
  // The whole object is compared, so an unneeded `index` beside the single value would fail here.
  EXPECT_EQ(columns["ownerId"], json::parse(R"({"values": [""]})"));  // shared by all: no positions
  EXPECT_EQ(columns["statusId"]["values"].size(), 2u);
  EXPECT_EQ(columns["statusId"]["index"].size(), 8u);
  // Shared tags are numbered as they are first met. t7 brings g1, which becomes 0, and its cell is
  // [0]; t6 brings g2, which becomes 1, and its cell is [1, 0]. The other six activities repeat
  // these two cells.
  EXPECT_EQ(columns["tags"]["values"], json::parse("[[0], [1, 0]]"));  // newest first: t7 has one tag
  EXPECT_EQ(expandCompact(compact), call("listSpaceTasks", {{"spaceId", kSeed}}));

  // An empty space answers empty columns.
  const json none = call("listSpaceTasksCompact", {{"spaceId", uid("elsewhere")}});
  EXPECT_EQ(none["count"], 0);
  // With no rows the column is still present, as a plain empty array.
  EXPECT_EQ(none["columns"]["id"], json::array());
}

TEST_F(Tasks, EveryFieldIsWrittenOnInsertAndSaveAndReadsBackAlikeThroughEveryReader) {
  // The numbered parameters let both rows share the space in ?1. The first block is used by the
  // insert and the second by the save, so the save has a real block to move to.
  db().execute(
      "INSERT INTO blocks (id, space_id, name, color, created_at) VALUES (?2, ?1, 'Uno', '#2563eb', 1), "
      "(?3, ?1, 'Dos', '#2563eb', 1)",
      {std::string(kSeed), uid("b1"), uid("b2")});
  tag("g", "home");
  // Every field away from its default, so a field that a writer or a reader leaves out shows.
  json stored = {
      {"id", uid("t")},
      {"ownerId", ""},
      {"text", "Informe"},
      {"done", true},
      {"startedAt", 100},
      {"finishedAt", 900},
      {"elapsedMs", 700},
      {"runningSince", 850},
      {"statusId", kEnProceso},
      {"spaceId", kSeed},
      {"blockId", uid("b1")},
      {"parentId", nullptr},
      {"dueAt", 5000},
      {"repeat", "week:1"},
      {"notes", "con notas"},
      {"priority", "high"},
      {"pinned", true},
      {"position", 12.5},
      {"timerMs", 60000},
      {"createdBy", nullptr},
      {"createdAt", kTestNow},
      {"updatedAt", kTestNow},
      {"tags", {{{"id", uid("g")}, {"ownerId", ""}, {"spaceId", kSeed}, {"name", "home"}, {"color", "#2563eb"}}}}};
  // The record is done yet has a running clock and a status of work in progress. The insert must
  // store that combination as given, without applying the completion rules. The times can match
  // because the clock still reads `kTestNow`.
  EXPECT_EQ(insert("t", stored), stored);
  // `getTask` answers an empty tag list even for a tagged activity, while the two lists carry the
  // tags, hence the separate expected record.
  json untagged = stored;
  untagged["tags"] = json::array();
  EXPECT_EQ(call("getTask", {{"id", uid("t")}}), untagged);  // the row reader
  EXPECT_EQ(call("listTasks"), json::array({stored}));       // the column reader, written as text
  EXPECT_EQ(expandCompact(call("listSpaceTasksCompact", {{"spaceId", kSeed}})), json::array({stored}));

  advance(1000);
  // Fields a save may change differ from the stored ones. `repeat`, `createdAt` and the space stay
  // the same because a save keeps the stored values of those, and `updatedAt` moves by the 1000
  // just advanced.
  json changed = {{"id", uid("t")},        {"ownerId", ""},
                  {"text", "Otro"},        {"done", false},
                  {"startedAt", 200},      {"finishedAt", nullptr},
                  {"elapsedMs", 800},      {"runningSince", nullptr},
                  {"statusId", kInicio},   {"spaceId", kSeed},
                  {"blockId", uid("b2")},  {"parentId", nullptr},
                  {"dueAt", 6000},         {"repeat", "week:1"},
                  {"notes", "otras"},      {"priority", "low"},
                  {"pinned", false},       {"position", 3.25},
                  {"timerMs", 0},          {"createdBy", nullptr},
                  {"createdAt", kTestNow}, {"updatedAt", kTestNow + 1000},
                  {"tags", stored["tags"]}};
  EXPECT_EQ(call("saveTask", {{"task", changed}}), changed);
  untagged = changed;
  untagged["tags"] = json::array();
  EXPECT_EQ(call("getTask", {{"id", uid("t")}}), untagged);
  EXPECT_EQ(call("listTasks"), json::array({changed}));
  EXPECT_EQ(expandCompact(call("listSpaceTasksCompact", {{"spaceId", kSeed}})), json::array({changed}));
}

TEST_F(Tasks, StoredValuesFromElsewhereReadTheSameThroughEveryReader) {
  // A row another device or version wrote: flags other than 1 and a priority this version
  // does not know.
  db().execute("INSERT INTO tasks (id, text, done, pinned, priority, created_at) VALUES (?, 'x', 2, 2, 'critical', 1)",
               {uid("t")});
  // A flag reads as true only when it is stored as 1, so 2 reads as false, and an unknown priority
  // reads as null instead of failing. The row names no space and still reads as being in `kSeed`.
  json read = call("getTask", {{"id", uid("t")}});
  EXPECT_EQ(read["done"], false);
  EXPECT_EQ(read["pinned"], false);
  EXPECT_EQ(read["priority"], nullptr);
  EXPECT_EQ(read["spaceId"], kSeed);
  // `getTask` and the list read rows by different paths, so both must apply the same leniency.
  EXPECT_EQ(call("listTasks"), json::array({read}));
}

TEST_F(Tasks, AnOperationThatFailsPartWayLeavesNothingWrittenAndAnnouncesNothing) {
  // The activity row is written before its tags are linked; the unknown tag fails the call.
  std::string error = refused("insertTask", {{"task", record("t1", {{"tags", {{{"id", uid("no-such-tag")}}}}})}});
  EXPECT_THAT(error, ::testing::HasSubstr(uid("no-such-tag")));
  // The write and the announcement stand or fall together: the activity row already written is
  // rolled back, and no listener hears of an activity that does not exist.
  EXPECT_FALSE(row("tasks", uid("t1")).has_value());
  EXPECT_TRUE(events_.empty());
  insert("t1");  // the id is free: nothing was left behind
}

TEST_F(Tasks, ASubtaskNeverRepeatsAndNeedsATopLevelParentInItsSpace) {
  insert("p");
  // A rule sent for a subtask is dropped quietly rather than refused: the insert succeeds and both
  // the answer and the row hold null.
  json sub = insert("s", {{"parentId", uid("p")}, {"repeat", "day:1"}});
  EXPECT_EQ(sub["repeat"], nullptr);
  EXPECT_TRUE(isNull(*row("tasks", uid("s")), "repeat_rule"));

  // The parent named here is itself a subtask, so nesting stops at one level. The refusals that
  // follow cover a missing parent, a missing space, an id already taken and a value of the wrong
  // type.
  EXPECT_THAT(refused("insertTask", {{"task", record("x", {{"parentId", uid("s")}})}}),
              ::testing::HasSubstr("subtarea"));
  EXPECT_THAT(refused("insertTask", {{"task", record("y", {{"parentId", uid("missing")}})}}),
              ::testing::HasSubstr("madre"));
  EXPECT_THAT(refused("insertTask", {{"task", record("z", {{"spaceId", uid("nowhere")}})}}),
              ::testing::HasSubstr("espacio"));
  EXPECT_THAT(refused("insertTask", {{"task", record("p")}}), ::testing::HasSubstr("Ya existe"));
  EXPECT_THAT(refused("insertTask", {{"task", record("w", {{"elapsedMs", "ten"}})}}),
              ::testing::HasSubstr("elapsedMs"));
  // Counts p and s alone, so a refused insert that left its row behind would show here.
  EXPECT_EQ(db().queryOne("SELECT count(*) AS n FROM tasks")->get("n"), store::Value(std::int64_t{2}));
}

TEST_F(Tasks, SavingChangesOnlyWhatASaveMayChangeAndKeepsTheStoredRule) {
  db().execute("INSERT INTO spaces (id, name, created_at) VALUES (?, 'Other', 1)", {uid("other")});
  insert("t1", {{"repeat", "day:2"}});
  advance(1000);
  // Mixes changes a save accepts (`text`, `pinned`) with ones it must ignore. The other space
  // really exists, so staying in `kSeed` cannot be put down to an unknown space.
  json changed = record("t1", {{"text", "Renamed"},
                               {"spaceId", uid("other")},
                               {"ownerId", ""},
                               {"parentId", uid("zzz")},
                               {"repeat", nullptr},
                               {"createdAt", 7},
                               {"pinned", true}});
  json saved = call("saveTask", {{"task", changed}});
  EXPECT_EQ(saved["text"], "Renamed");
  EXPECT_EQ(saved["spaceId"], kSeed);
  EXPECT_EQ(saved["parentId"], nullptr);
  // A null rule in the saved record does not clear the stored one; an ordinary save cannot stop an
  // activity from repeating.
  EXPECT_EQ(saved["repeat"], "day:2");
  EXPECT_EQ(saved["createdAt"], kTestNow);
  EXPECT_EQ(saved["updatedAt"], kTestNow + 1000);
  auto r = *row("tasks", uid("t1"));
  // The row is checked as well as the answer, since an answer could show the kept values while the
  // table held the sent ones.
  EXPECT_EQ(store::asText(r.get("space_id")), kSeed);
  EXPECT_EQ(store::asText(r.get("repeat_rule")), "day:2");
  EXPECT_EQ(integer(r, "pinned"), 1);
  EXPECT_EQ(events_.back()["payload"]["tipo"], "guardada");
  EXPECT_EQ(events_.back()["payload"]["tarea"]["repeat"], "day:2");

  // Saving an unknown id is not an error and does not announce anything: it answers null, and the
  // event count stays as it was.
  const auto count = events_.size();
  EXPECT_EQ(call("saveTask", {{"task", record("ghost")}}), nullptr);
  EXPECT_EQ(events_.size(), count);
}

TEST_F(Tasks, SettingTagsRevivesOldLinksInsteadOfAddingNewOnes) {
  tag("g1", "a");
  tag("g2", "b");
  insert("t");
  call("setTaskTags", {{"taskId", uid("t")}, {"tagIds", {uid("g1"), uid("g2")}}});
  // Remembers the link's own id, to prove later that the same row came back to life. One activity
  // uses the tag, so looking up by tag alone finds a single link.
  auto firstLink = store::asText(db().queryOne("SELECT id FROM task_tags WHERE tag_id = ?", {uid("g1")})->get("id"));
  advance(10);
  // Leaving g1 out marks its link as deleted at the current time and keeps the row. The link to g2
  // was already right, so it must not be rewritten, not even its `updated_at`.
  EXPECT_EQ(call("setTaskTags", {{"taskId", uid("t")}, {"tagIds", {uid("g2")}}}).size(), 1u);
  auto g1 = *db().queryOne("SELECT * FROM task_tags WHERE tag_id = ?", {uid("g1")});
  EXPECT_EQ(integer(g1, "deleted_at"), kTestNow + 10);
  auto g2 = *db().queryOne("SELECT * FROM task_tags WHERE tag_id = ?", {uid("g2")});
  EXPECT_EQ(integer(g2, "updated_at"), kTestNow);  // untouched

  advance(10);
  // g1 is asked for twice and already has a deleted link. The count of two, which includes deleted
  // rows, shows that neither the repeat nor the return added a link. The revived row keeps its id
  // and is stamped after both advances, 10 + 10.
  call("setTaskTags", {{"taskId", uid("t")}, {"tagIds", {uid("g1"), uid("g2"), uid("g1")}}});
  EXPECT_EQ(store::asInt(db().queryOne("SELECT count(*) AS n FROM task_tags")->get("n")), 2);
  g1 = *db().queryOne("SELECT * FROM task_tags WHERE tag_id = ?", {uid("g1")});
  EXPECT_TRUE(isNull(g1, "deleted_at"));
  EXPECT_EQ(store::asText(g1.get("id")), firstLink);
  EXPECT_EQ(integer(g1, "updated_at"), kTestNow + 20);

  // One unknown tag refuses the whole request, and the links that were there stay live.
  EXPECT_THAT(refused("setTaskTags", {{"taskId", uid("t")}, {"tagIds", {uid("g1"), uid("nope")}}}),
              ::testing::HasSubstr(uid("nope")));
  EXPECT_TRUE(isNull(*db().queryOne("SELECT * FROM task_tags WHERE tag_id = ?", {uid("g1")}), "deleted_at"));
}

TEST_F(Tasks, DeletingAParentSendsItsSubtasksAndTheirChildRowsToTheTrashAtOneInstant) {
  tag("g", "x");
  insert("p", {{"tags", {{{"id", uid("g")}}}}});
  insert("s1", {{"parentId", uid("p")}, {"tags", {{{"id", uid("g")}}}}});
  insert("s2", {{"parentId", uid("p")}});
  insert("other");
  // The child rows are spread over the parent and both subtasks, so the deletion has to reach each
  // of them. The comment on the unrelated activity must survive.
  db().execute("INSERT INTO task_reminders (id, task_id) VALUES ('r1', ?)", {uid("p")});
  db().execute("INSERT INTO task_sessions (id, task_id, started_at) VALUES ('x1', ?, 1)", {uid("s2")});
  db().execute("INSERT INTO task_comments (id, task_id, created_at) VALUES ('c1', ?, 1), ('c2', ?, 1)",
               {uid("s1"), uid("other")});
  advance(500);
  // Kept as text because `deletedAt` describes each row as its label followed by its deletion time
  // or by `live`.
  const std::string t = std::to_string(kTestNow + 500);
  EXPECT_EQ(call("deleteTask", {{"id", uid("p")}}), true);
  EXPECT_THAT(deletedAt("tasks"), ElementsAre("other:live", "p:" + t, "s1:" + t, "s2:" + t));
  EXPECT_THAT(deletedAt("task_reminders"), ElementsAre("r1:" + t));
  EXPECT_THAT(deletedAt("task_sessions"), ElementsAre("x1:" + t));
  EXPECT_THAT(deletedAt("task_comments"), ElementsAre("c1:" + t, "c2:live"));
  // The two links are those of p and s1, both to the same tag; they carry the same instant as the
  // activities.
  EXPECT_EQ(store::asInt(
                db().queryOne("SELECT count(*) AS n FROM task_tags WHERE deleted_at = ?", {kTestNow + 500})->get("n")),
            2);
  // The last announcement names the parent alone, so a listener has to drop the subtasks itself.
  EXPECT_EQ(events_.back()["payload"], json({{"tipo", "borrada"}, {"id", uid("p")}}));

  // Deleting again finds nothing live: it answers false rather than failing.
  EXPECT_EQ(call("deleteTask", {{"id", uid("p")}}), false);
  EXPECT_EQ(call("getTask", {{"id", uid("p")}}), nullptr);
}

TEST_F(Tasks, ClearingCompletedAlsoClearsTheOpenSubtasksOfCompletedParents) {
  insert("done-parent", {{"done", true}});
  // An open subtask goes when its completed parent goes, while a completed subtask under an open
  // parent stays. The completed activity in the other space shows that clearing keeps to the space
  // it was given.
  insert("open-sub", {{"parentId", uid("done-parent")}});
  insert("open-parent");
  insert("done-sub", {{"parentId", uid("open-parent")}, {"done", true}});
  db().execute("INSERT INTO spaces (id, name, created_at) VALUES (?, 'Other', 1)", {uid("other")});
  insert("elsewhere", {{"done", true}, {"spaceId", uid("other")}});
  db().execute("INSERT INTO task_sessions (id, task_id, started_at) VALUES ('x1', ?, 1)", {uid("open-sub")});
  advance(5);
  const std::string t = std::to_string(kTestNow + 5);
  // The answer lists the ids of everything removed, the open subtask included. Their order is not
  // part of the contract, so the check ignores it.
  json cleared = call("clearDoneTasks", {{"spaceId", kSeed}});
  EXPECT_THAT(cleared.get<std::vector<std::string>>(),
              ::testing::UnorderedElementsAre(uid("done-parent"), uid("open-sub")));
  EXPECT_THAT(deletedAt("tasks"),
              ElementsAre("done-parent:" + t, "done-sub:live", "elsewhere:live", "open-parent:live", "open-sub:" + t));
  EXPECT_THAT(deletedAt("task_sessions"), ElementsAre("x1:" + t));
}

TEST_F(Tasks, TheRunningActivityIsTheOpenOneStartedMostRecently) {
  EXPECT_EQ(call("getRunningTask"), nullptr);
  insert("a", {{"runningSince", 100}, {"startedAt", 100}});
  insert("b", {{"runningSince", 300}, {"startedAt", 300}});
  insert("c", {{"runningSince", 900}, {"startedAt", 900}, {"done", true}});
  // c started last, at 900, but is done and does not count. Of the open ones b, at 300, is later
  // than a, at 100.
  EXPECT_EQ(call("getRunningTask")["id"], uid("b"));
  EXPECT_EQ(call("taskLocation", {{"id", uid("a")}}), json({{"ownerId", ""}, {"spaceId", kSeed}}));
  EXPECT_EQ(call("taskLocation", {{"id", uid("zzz")}}), nullptr);
}

// --- Pure rules -----------------------------------------------------------------------------

namespace {
// The last field tells whether a status is final, which here is s9 alone. The order matters,
// because the rules take the first status that fits.
std::vector<Status> seedStatuses() {
  return {{"s0", "", "sp", "Inicio", "#64748b", false},
          {"s1", "", "sp", "En proceso", "#d97706", false},
          {"s9", "", "sp", "Finalizada", "#16a34a", true}};
}
// The elapsed time starts at 1000 rather than zero, so a rule that overwrites it instead of adding
// to it shows. A done sample has a finish time of 50, which reopening must clear.
Task sample(bool done, std::optional<std::string> status, std::optional<std::int64_t> runningSince = std::nullopt) {
  Task t;
  t.id = "t";
  t.done = done;
  t.statusId = std::move(status);
  t.runningSince = runningSince;
  t.elapsedMs = 1000;
  if (done) t.finishedAt = 50;
  return t;
}
}  // namespace

TEST(CompletionRules, TogglingPicksTheStatusTheActivityEndsUpIn) {
  struct Case {
    const char* name;
    Task task;
    std::vector<Status> statuses;
    bool done;
    std::optional<std::string> status;
  };
  // Completing moves to the first final status, or keeps the current one when the space has none.
  // Reopening keeps the activity's own status if it still exists and is not final; otherwise it
  // takes the first open one, or none. So "gone", which matches no status, ends up in s0.
  const std::vector<Case> cases = {
      {"open is completed with the first final status", sample(false, "s1"), seedStatuses(), true, "s9"},
      {"open in a space without final status keeps its status",
       sample(false, "s1"),
       {seedStatuses()[0], seedStatuses()[1]},
       true,
       "s1"},
      {"open in a space without statuses stays without", sample(false, std::nullopt), {}, true, std::nullopt},
      {"done reopens into its own non-final status", sample(true, "s1"), seedStatuses(), false, "s1"},
      {"done in a final status reopens into the first open one", sample(true, "s9"), seedStatuses(), false, "s0"},
      {"done whose status was deleted reopens into the first open one", sample(true, "gone"), seedStatuses(), false,
       "s0"},
      {"done in a space with only final statuses reopens without",
       sample(true, "s9"),
       {seedStatuses()[2]},
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Task after = toggleDone(c.task, c.statuses, 2000);
    EXPECT_EQ(after.done, c.done) << c.name;
    EXPECT_EQ(after.statusId, c.status) << c.name;
    // Completing stamps the time passed in, 2000; reopening clears the old finish time.
    EXPECT_EQ(after.finishedAt, c.done ? std::optional<std::int64_t>(2000) : std::nullopt) << c.name;
  }
}

TEST(CompletionRules, CompletingARunningClockAddsItsStretchAndStopsIt) {
  // The clock ran from 1500 to 2000, so 500 is added to the 1000 already counted. Reopening adds
  // nothing for the time the activity was closed and leaves the total at 1000.
  Task after = complete(sample(false, "s0", 1500), "s9", 2000);
  EXPECT_EQ(after.elapsedMs, 1500);
  EXPECT_EQ(after.runningSince, std::nullopt);
  Task reopened = reopen(sample(true, "s9"), "s0");
  EXPECT_EQ(reopened.elapsedMs, 1000);
  EXPECT_EQ(reopened.finishedAt, std::nullopt);
}

TEST(CompletionRules, SettingAStatusCompletesReopensOrOnlyRelabels) {
  const auto statuses = seedStatuses();
  // `withStatus` answers an optional that is empty when there is nothing to change, as the last
  // check shows, so a caller must test it before using the activity.
  EXPECT_TRUE(withStatus(sample(false, "s0"), "s9", statuses, 7)->done);
  auto reopened = withStatus(sample(true, "s9"), "s1", statuses, 7);
  EXPECT_FALSE(reopened->done);
  EXPECT_EQ(reopened->statusId, "s1");
  // Taking the status away from a done activity reopens it too, just as choosing a non-final one
  // does.
  EXPECT_FALSE(withStatus(sample(true, "s9"), std::nullopt, statuses, 7)->done);
  auto relabelled = withStatus(sample(false, "s0"), "s1", statuses, 7);
  EXPECT_FALSE(relabelled->done);
  EXPECT_EQ(relabelled->statusId, "s1");
  EXPECT_FALSE(withStatus(sample(false, "s1"), "s1", statuses, 7).has_value());
}

TEST(CompletionRules, ACardDroppedInAColumnTakesANumberBetweenItsNeighbours) {
  const std::vector<double> column = {5000, 3000};
  struct Case {
    std::vector<double> positions;
    std::size_t index;
    double expected;
  };
  // Positions run from high to low. Between two cards the result is their midpoint, (5000 + 3000)
  // / 2 = 4000; at the top it is 1000 above the first, at the bottom 1000 below the last. An index
  // past the end, such as 9, counts as the bottom, and an empty column takes the fallback passed
  // as the third argument.
  const std::vector<Case> cases = {
      {column, 1, 4000}, {column, 0, 6000}, {column, 2, 2000}, {column, 9, 2000}, {{}, 0, 123456},
  };
  for (const auto& c : cases) EXPECT_EQ(placement(c.positions, c.index, 123456), c.expected) << c.index;
}
