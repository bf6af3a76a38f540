/*
 * Checks exporting the user's activities as JSON, importing such a text, and exporting a calendar
 * file. Tests build data through commands, or through SQL where a row needs a state of its own,
 * such as another owner or a deleted link. They then import a JSON document and read the stored
 * columns back, because the import answers with nothing but a count. The round-trip tests open a
 * second Core on an empty database and compare what comes out of both. Time comes from the
 * fixture's clock, so a test calls advance() before a step whose writes it must recognise by their
 * timestamps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/conventions.h"
#include "work/activities/records.h"
#include "work_fixture.h"

using namespace pluro;
using pluro::testing::kTestNow;
using ::testing::HasSubstr;
using json = nlohmann::json;

namespace {

class Backup : public pluro::testing::WorkFixture {
 protected:
  // The command takes text, so the document is serialised first. The answer is the number of
  // activities the backup holds after normalisation, which can exceed the number of rows inserted.
  std::int64_t import(const json& backup) {
    return call("importBackup", {{"text", backup.dump()}}).get<std::int64_t>();
  }

  // One stored column as text ("NULL" for null, "<absent>" when the row is missing).
  std::string cell(const std::string& table, const std::string& id, const char* column) {
    auto r = row(table, id);
    if (!r) return "<absent>";
    const auto& v = r->get(column);
    if (store::isNull(v)) return "NULL";
    // Text is tried first and the rest is read as an integer. Fractional values need the
    // type-aware reading used in the test of unusable positions.
    if (auto text = store::asText(v)) return *text;
    return std::to_string(integer(*r, column));
  }
  // The query must return a row with an integer column named n, since both results are
  // dereferenced directly.
  std::int64_t count(const std::string& sql) { return *store::asInt(db().queryOne(sql)->get("n")); }
  // Leaves out links marked as deleted. The ids are sorted so that ElementsAre can compare the
  // whole list in a fixed order.
  std::vector<std::string> liveTagsOf(const std::string& taskId) {
    std::vector<std::string> out;
    for (const auto& r : db().query(
             "SELECT tag_id FROM task_tags WHERE task_id = ? AND deleted_at IS NULL ORDER BY tag_id", {taskId})) {
      out.push_back(*store::asText(r.get("tag_id")));
    }
    return out;
  }
};

}  // namespace

TEST_F(Backup, ExportWritesTheObjectInItsOrderWithTwoSpaceIndentationAndNullWhenThereIsNoActivity) {
  // The database already holds a space and statuses at this point, so it is the lack of activities
  // that makes the answer null.
  EXPECT_EQ(call("exportBackup"), nullptr);

  // Inserted by SQL because the space has to belong to another owner.
  db().execute(
      "INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('00000000-0000-4000-8000-736861726564', "
      "'00000000-0000-4000-8000-667269656e64', 'Theirs', 1)");
  call("insertTask", {{"task", {{"id", "00000000-0000-4000-8000-0000006f6c64"}, {"text", "Old"}, {"position", 12.0}}}});
  // Gives the second activity a later creation time, which the newest-first order below relies on.
  advance(1000);
  call("insertTask", {{"task", {{"id", "00000000-0000-4000-8000-0000006e6577"}, {"text", "New"}, {"position", 2.5}}}});

  std::string text = call("exportBackup", {{"now", 777}});
  // rfind with position 0 tests for a prefix: it returns 0 when the text starts with the string,
  // and npos otherwise. This pins the indentation and the first members byte by byte.
  EXPECT_EQ(
      text.rfind("{\n  \"app\": \"pluro\",\n  \"version\": 2,\n  \"exportedAt\": 777,\n  \"spaces\": [\n    {\n", 0),
      0u)
      << text;
  // A plain json object sorts its keys, so the order of the members would be lost in parsing.
  // ordered_json keeps them as written.
  auto backup = nlohmann::ordered_json::parse(text);
  std::vector<std::string> members;
  for (const auto& [key, value] : backup.items()) members.push_back(key);
  EXPECT_THAT(members,
              ::testing::ElementsAre("app", "version", "exportedAt", "spaces", "blocks", "statuses", "tags", "tasks"));
  EXPECT_EQ(backup["spaces"].size(), 2u);  // a space shared with the user travels too
  EXPECT_EQ(backup["statuses"].size(), 3u);
  ASSERT_EQ(backup["tasks"].size(), 2u);
  EXPECT_EQ(backup["tasks"][0]["id"], "00000000-0000-4000-8000-0000006e6577");  // newest first
  std::vector<std::string> taskMembers;
  for (const auto& [key, value] : backup["tasks"][0].items()) taskMembers.push_back(key);
  // The order of the members is part of the format, so a new field has to be added here in its
  // place.
  EXPECT_THAT(taskMembers, ::testing::ElementsAre(
                               "id", "ownerId", "text", "done", "startedAt", "finishedAt", "elapsedMs", "runningSince",
                               "statusId", "spaceId", "blockId", "parentId", "dueAt", "repeat", "notes", "priority",
                               "pinned", "position", "timerMs", "createdBy", "tags", "createdAt", "updatedAt"));
  // A whole position is written as the interface writes numbers: 12, never 12.0.
  EXPECT_THAT(text, HasSubstr("\"position\": 12,"));
  EXPECT_THAT(text, HasSubstr("\"position\": 2.5,"));
}

TEST_F(Backup, ARoundTripIntoAFreshDatabaseGivesTheSameActivities) {
  json space = call("createSpace", {{"name", "Casa"}});
  const std::string s = space["id"];
  call("insertBlock",
       {{"block",
         {{"id", "00000000-0000-4000-8000-000000006231"}, {"spaceId", s}, {"name", "Mañana"}, {"color", "#2563eb"}}},
        {"position", 0}});
  call("insertTag",
       {{"tag",
         {{"id", "00000000-0000-4000-8000-000000006731"}, {"spaceId", s}, {"name", "urgente"}, {"color", "#db2777"}}}});
  // The parent carries the fields that a subtask would not keep, such as the block's repeat rule,
  // together with fractional and non-default values that a fresh row would not have by chance.
  call("insertTask", {{"task",
                       {{"id", "00000000-0000-4000-8000-000000000070"},
                        {"text", "Limpiar"},
                        {"spaceId", s},
                        {"blockId", "00000000-0000-4000-8000-000000006231"},
                        {"repeat", "week:1"},
                        {"priority", "high"},
                        {"dueAt", 5000},
                        {"notes", "con ganas"},
                        {"pinned", true},
                        {"startedAt", 10},
                        {"elapsedMs", 3600},
                        {"position", 3.25},
                        {"timerMs", 60000},
                        {"tags", {{{"id", "00000000-0000-4000-8000-000000006731"}}}}}}});
  advance(10);
  call("insertTask", {{"task",
                       {{"id", "00000000-0000-4000-8000-000000000063"},
                        {"text", "Cocina"},
                        {"spaceId", s},
                        {"parentId", "00000000-0000-4000-8000-000000000070"},
                        {"done", true},
                        {"finishedAt", 99},
                        {"tags", {{{"id", "00000000-0000-4000-8000-000000006731"}}}}}}});
  json before = call("listTasks");
  std::string text = call("exportBackup");

  // A second Core on its own file starts without the activities above, so what it lists afterwards
  // came from the import. It shares the clock and ignores events. The fixture's call() reaches the
  // first Core, hence the direct use of the dispatcher.
  Core fresh(CoreOptions{dir_.file("fresh.db"), clock_, [](const std::string&) {}});
  auto answer = fresh.dispatcher().call("importBackup", {{"text", text}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.valueJson(), 2);
  json after = fresh.dispatcher().call("listTasks", json::object()).valueJson();

  // Import times are the import's own; everything else comes back as it was.
  for (json* list : {&before, &after}) {
    for (auto& task : *list) task.erase("createdAt"), task.erase("updatedAt");
  }
  // Both sides are arrays, so this compares the order of the activities as well as their fields.
  EXPECT_EQ(after, before);
  EXPECT_EQ(fresh.dispatcher().call("listAllBlocks", json::object()).valueJson(), call("listAllBlocks"));
  EXPECT_EQ(fresh.dispatcher().call("listAllTags", json::object()).valueJson(), call("listAllTags"));
}

TEST_F(Backup, ImportNormalisesEachActivityAndPlacesItOnlyWhereItsSpaceBlockAndParentExist) {
  // This space exists in the database but belongs to someone else. An activity that names it must
  // still land in the user's own space.
  db().execute(
      "INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('00000000-0000-4000-8000-746865697273', "
      "'00000000-0000-4000-8000-667269656e64', 'Shared', 1)");
  // One activity for each way a reference can fail: a parent listed later, a parent that does not
  // exist, an unknown space and block, and a space of another owner. The last activity has values
  // of the wrong type throughout.
  json backup = {
      {"spaces",
       {{{"id", "00000000-0000-4000-8000-000000007331"},
         {"name", "Trabajo"},
         {"icon", "not-an-icon"},
         {"color", "red"}}}},
      {"blocks",
       {{{"id", "00000000-0000-4000-8000-000000006231"},
         {"spaceId", "00000000-0000-4000-8000-000000007331"},
         {"name", "Mañana"}}}},
      {"tasks",
       {
           // A subtask listed before its parent, as an export lists them.
           {{"id", "00000000-0000-4000-8000-006368696c64"},
            {"text", "Sub"},
            {"spaceId", "00000000-0000-4000-8000-000000007331"},
            {"parentId", "00000000-0000-4000-8000-706172656e74"},
            {"repeat", "day:1"}},
           {{"id", "00000000-0000-4000-8000-706172656e74"},
            {"text", "Top"},
            {"spaceId", "00000000-0000-4000-8000-000000007331"},
            {"blockId", "00000000-0000-4000-8000-000000006231"},
            {"repeat", "week:1"}},
           {{"id", "00000000-0000-4000-8000-6f727068616e"},
            {"text", "Lost"},
            {"parentId", "00000000-0000-4000-8000-0000676f6e65"},
            {"repeat", "day:1"}},
           {{"id", "b2ea99bf-c7af-45c3-86b3-811d379d2c10"},
            {"text", "x"},
            {"spaceId", "20aeff04-94e8-48d1-88c7-04e1f488a589"},
            {"blockId", "1af427eb-eba4-4519-8043-0306b200be7b"}},
           {{"id", "b964f9d2-cc41-4dcf-89c9-fa55757ab776"},
            {"text", "x"},
            {"spaceId", "00000000-0000-4000-8000-746865697273"}},
           {{"id", "00000000-0000-4000-8000-006c6f6f7365"},
            {"text", "x"},
            {"done", "true"},
            {"pinned", 1},
            {"priority", "bogus"},
            {"startedAt", "5"},
            {"elapsedMs", nullptr},
            {"ownerId", "00000000-0000-4000-8000-667269656e64"},
            {"createdBy", "00000000-0000-4000-8000-667269656e64"}},
       }},
  };
  // All six are counted: a bad reference or field is replaced or dropped, but the activity itself
  // stays.
  EXPECT_EQ(import(backup), 6);

  // The rule of "Lost" is dropped although it ends up without a parent, so naming a parent in the
  // backup is enough to lose it. Values are not converted: the text "true" gives done 0, the
  // number 1 gives pinned 0, and the text "5" gives no start. The owner and author in the backup
  // are not taken over, and a missing position becomes the import time.
  struct Case {
    const char* id;
    const char* column;
    std::string expected;
  } cases[] = {
      {"00000000-0000-4000-8000-006368696c64", "parent_id", "00000000-0000-4000-8000-706172656e74"},
      {"00000000-0000-4000-8000-006368696c64", "repeat_rule", "NULL"},
      {"00000000-0000-4000-8000-706172656e74", "block_id", "00000000-0000-4000-8000-000000006231"},
      {"00000000-0000-4000-8000-706172656e74", "space_id", "00000000-0000-4000-8000-000000007331"},
      {"00000000-0000-4000-8000-706172656e74", "repeat_rule", "week:1"},
      {"00000000-0000-4000-8000-6f727068616e", "parent_id", "NULL"},
      {"00000000-0000-4000-8000-6f727068616e", "repeat_rule", "NULL"},
      {"b2ea99bf-c7af-45c3-86b3-811d379d2c10", "space_id", kSeed},
      {"b2ea99bf-c7af-45c3-86b3-811d379d2c10", "block_id", "NULL"},
      {"b964f9d2-cc41-4dcf-89c9-fa55757ab776", "space_id", kSeed},
      {"00000000-0000-4000-8000-006c6f6f7365", "done", "0"},
      {"00000000-0000-4000-8000-006c6f6f7365", "pinned", "0"},
      {"00000000-0000-4000-8000-006c6f6f7365", "priority", "NULL"},
      {"00000000-0000-4000-8000-006c6f6f7365", "started_at", "NULL"},
      {"00000000-0000-4000-8000-006c6f6f7365", "elapsed_ms", "0"},
      {"00000000-0000-4000-8000-006c6f6f7365", "owner_id", ""},
      {"00000000-0000-4000-8000-006c6f6f7365", "created_by", "NULL"},
      {"00000000-0000-4000-8000-006c6f6f7365", "position", std::to_string(kTestNow)},
      {"00000000-0000-4000-8000-006c6f6f7365", "created_at", std::to_string(kTestNow)},
      {"00000000-0000-4000-8000-006c6f6f7365", "sync_dirty", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell("tasks", c.id, c.column), c.expected) << c.id << "." << c.column;
  // An unknown icon or a malformed colour is cleared without rejecting the space. A block that has
  // no colour gets a default instead of NULL.
  EXPECT_EQ(cell("spaces", "00000000-0000-4000-8000-000000007331", "icon"), "NULL");
  EXPECT_EQ(cell("spaces", "00000000-0000-4000-8000-000000007331", "color"), "NULL");
  EXPECT_EQ(cell("blocks", "00000000-0000-4000-8000-000000006231", "color"), "#64748b");
}

TEST_F(Backup, ImportSkipsBlankRecordsAndAcceptsABareArrayOfActivities) {
  // An activity without an id is still imported, whereas one without usable text is skipped. In
  // the "blank text" case, the blank one, the one with no text and the bare number 7 all drop out,
  // which leaves 1 of 4. A list of the wrong type counts as empty and is not an error.
  struct Case {
    const char* name;
    json backup;
    std::int64_t count;
    std::vector<std::string> taskTexts;
  } cases[] = {
      {"bare array",
       json::array({{{"id", "00000000-0000-4000-8000-000000000061"}, {"text", "Uno"}}, {{"text", "Sin id"}}}),
       2,
       {"Sin id", "Uno"}},
      {"blank text",
       {{"tasks",
         {{{"id", "00000000-0000-4000-8000-000000000061"}, {"text", "  "}},
          {{"id", "00000000-0000-4000-8000-000000000062"}},
          {{"id", "00000000-0000-4000-8000-000000000063"}, {"text", "Ok"}},
          7}}},
       1,
       {"Ok"}},
      {"not a list", {{"tasks", "nope"}, {"spaces", 3}}, 0, {}},
      {"neither object nor array", json(42), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse ids, and an import does not replace an existing row, so a row left from one
    // case would hide the result of the next.
    db().exec("DELETE FROM tasks");
    EXPECT_EQ(import(c.backup), c.count);
    std::vector<std::string> texts;
    for (const auto& r : db().query("SELECT text FROM tasks ORDER BY text"))
      texts.push_back(*store::asText(r.get("text")));
    EXPECT_EQ(texts, c.taskTexts);
  }

  import({{"spaces",
           {
             { {"id", "00000000-0000-4000-8000-000000000073"},
               { "name",
                 " " } }
           }},
          {"blocks",
           {
             { {"id", "00000000-0000-4000-8000-000000000062"},
               { "name",
                 "" } }
           }},
          {"statuses",
           { {{"id", "00000000-0000-4000-8000-000000007374"},
              { "name",
                "\t" }},
             { {"id", "00000000-0000-4000-8000-000000737432"},
               {"name", "Hecho"},
               { "isFinal",
                 "yes" } } }},
          {"tags",
           {
             { {"id", "00000000-0000-4000-8000-000000000067"},
               { "name",
                 " " } }
           }},
          { "tasks",
            {
              { {"id", "00000000-0000-4000-8000-000000000074"},
                {"text", "T"},
                { "tags",
                  {
                    { {"id", "00000000-0000-4000-8000-000000006732"},
                      { "name",
                        "" } }
                  } } }
            } }});
  // The last pair is a tag that appears just inside an activity. It is held to the same rule about
  // blank names as the tags in their own list.
  for (auto [table, id] : {std::pair{"spaces", "00000000-0000-4000-8000-000000000073"},
                           {"blocks", "00000000-0000-4000-8000-000000000062"},
                           {"statuses", "00000000-0000-4000-8000-000000007374"},
                           {"tags", "00000000-0000-4000-8000-000000000067"},
                           {"tags", "00000000-0000-4000-8000-000000006732"}}) {
    EXPECT_EQ(cell(table, id, "id"), "<absent>") << table;
  }
  // The status is kept, but the text "yes" is not a boolean and reads as false.
  EXPECT_EQ(cell("statuses", "00000000-0000-4000-8000-000000737432", "is_final"), "0");
  // The activity itself was imported, but a skipped tag must not leave a link that points to
  // nothing. The count includes deleted links.
  EXPECT_EQ(count("SELECT count(*) AS n FROM task_tags"), 0);
}

TEST_F(Backup, ImportNeverReplacesExistingRowsOrRemovesTagLinks) {
  db().exec(
      "INSERT INTO tags (id, name, color, created_at) VALUES ('00000000-0000-4000-8000-000000006731', 'casa', "
      "'#2563eb', 1);"
      "INSERT INTO tags (id, name, color, created_at) VALUES ('00000000-0000-4000-8000-000000006732', 'ocio', "
      "'#2563eb', 1);");
  // This activity starts with two tags while the backup lists one of them, which shows whether an
  // import takes links away.
  call("insertTask",
       {{"task",
         {{"id", "00000000-0000-4000-8000-000000000074"},
          {"text", "Mine"},
          {"tags",
           {{{"id", "00000000-0000-4000-8000-000000006731"}}, {{"id", "00000000-0000-4000-8000-000000006732"}}}}}}});
  db().exec(
      "INSERT INTO tasks (id, text, created_at, updated_at) VALUES ('00000000-0000-4000-8000-000000000075', "
      "'Untagged', 1, 1)");
  // A link that was removed earlier, with its own id. The import has to bring this row back
  // instead of adding a second one for the same pair.
  db().exec(
      "INSERT INTO task_tags (id, task_id, tag_id, deleted_at) VALUES ('61b1a84a-7b05-42a1-81e1-7d1908d4fd80', "
      "'00000000-0000-4000-8000-000000000075', '00000000-0000-4000-8000-000000006731', 5)");
  // Rows written by the import will carry kTestNow + 100, which tells them apart from those made
  // above.
  advance(100);

  // Each list has one id twice, and the lists settle it differently: the later tag wins, but the
  // first activity does. The tag ending in 6734 is absent from the tag list and appears just
  // inside an activity.
  json backup = {
      {"tags",
       {{{"id", "00000000-0000-4000-8000-000000006731"}, {"name", "renamed"}},
        {{"id", "00000000-0000-4000-8000-000000006733"}, {"name", "first"}},
        {{"id", "00000000-0000-4000-8000-000000006733"}, {"name", "second"}}}},
      {"tasks",
       {
           {{"id", "00000000-0000-4000-8000-000000000074"},
            {"text", "Theirs"},
            {"tags", {{{"id", "00000000-0000-4000-8000-000000006731"}, {"name", "casa"}}}}},
           {{"id", "00000000-0000-4000-8000-000000000075"},
            {"text", "Theirs"},
            {"tags",
             {{{"id", "00000000-0000-4000-8000-000000006731"}, {"name", "casa"}},
              {{"id", "00000000-0000-4000-8000-000000006734"}, {"name", "nuevo"}}}}},
           {{"id", "00000000-0000-4000-8000-00000000006e"}, {"text", "New"}},
           {{"id", "00000000-0000-4000-8000-00000000006e"}, {"text", "Duplicate"}},
       }},
  };
  EXPECT_EQ(import(backup), 4);  // the activities the backup holds, not the ones inserted
  // The existing activity keeps its own text, even though the backup has another for the same id.
  EXPECT_EQ(cell("tasks", "00000000-0000-4000-8000-000000000074", "text"), "Mine");
  EXPECT_EQ(cell("tasks", "00000000-0000-4000-8000-00000000006e", "text"), "New");
  EXPECT_EQ(cell("tags", "00000000-0000-4000-8000-000000006731", "name"), "casa");
  EXPECT_EQ(cell("tags", "00000000-0000-4000-8000-000000006733", "name"),
            "second");  // a later tag with the same id wins
  EXPECT_EQ(cell("tags", "00000000-0000-4000-8000-000000006734", "name"), "nuevo");  // known only from an activity
  EXPECT_THAT(liveTagsOf("00000000-0000-4000-8000-000000000074"),
              ::testing::ElementsAre("00000000-0000-4000-8000-000000006731", "00000000-0000-4000-8000-000000006732"));
  // Tags are merged into an existing activity whose other fields stay as they are: one link is
  // revived and one is new.
  EXPECT_THAT(liveTagsOf("00000000-0000-4000-8000-000000000075"),
              ::testing::ElementsAre("00000000-0000-4000-8000-000000006731", "00000000-0000-4000-8000-000000006734"));
  EXPECT_EQ(cell("task_tags", "61b1a84a-7b05-42a1-81e1-7d1908d4fd80", "updated_at"),
            std::to_string(kTestNow + 100));  // revived, not duplicated

  // The sum covers deleted rows too, so a link that was added and then marked as deleted would
  // still be noticed.
  const auto rows = count(
      "SELECT (SELECT count(*) FROM tasks) + (SELECT count(*) FROM tags) + "
      "(SELECT count(*) FROM task_tags) AS n");
  advance(100);
  // A second import of the same document gives the same answer, adds no rows, and does not give an
  // activity a newer updated_at.
  EXPECT_EQ(import(backup), 4);
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM tasks) + (SELECT count(*) FROM tags) + "
                  "(SELECT count(*) FROM task_tags) AS n"),
            rows);
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE updated_at > " + std::to_string(kTestNow + 100)), 0);
}

TEST_F(Backup, TextThatIsNotJsonIsRefusedAndWritesNothing) {
  // The last text holds a complete activity followed by stray characters. It would leave a row
  // behind if the import wrote anything before it had accepted the text as a whole.
  for (const char* text :
       {"", "{\"tasks\": [", "not json", "{\"tasks\": [{\"id\": \"a\", \"text\": \"x\"}]} trailing"}) {
    EXPECT_THAT(refused("importBackup", {{"text", text}}), HasSubstr("JSON")) << text;
  }
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks"), 0);
}

TEST_F(Backup, ImportKeepsSubtasksOneLevelDeepSoNoActivityTakesAnotherDownWithIt) {
  using pluro::testing::uid;
  // The parents form a cycle of two, a link to itself, a chain of three (low, mid, top) and a
  // parent that is missing. Several children come before their parents, so the result cannot
  // depend on the order of the list.
  json backup = {{"tasks",
                  {
                      {{"id", uid("a")}, {"text", "A"}, {"parentId", uid("b")}},
                      {{"id", uid("b")}, {"text", "B"}, {"parentId", uid("a")}},
                      {{"id", uid("self")}, {"text", "Self"}, {"parentId", uid("self")}},
                      {{"id", uid("low")}, {"text", "Low"}, {"parentId", uid("mid")}},
                      {{"id", uid("mid")}, {"text", "Mid"}, {"parentId", uid("top")}},
                      {{"id", uid("top")}, {"text", "Top"}},
                      {{"id", uid("under-orphan")}, {"text", "Under"}, {"parentId", uid("orphan")}},
                      {{"id", uid("orphan")}, {"text", "Orphan"}, {"parentId", uid("gone")}},
                  }}};
  EXPECT_EQ(import(backup), 8);  // activities after normalisation, whatever their parents
  // In the chain, mid keeps top, and low is cut loose because its parent is itself a subtask. The
  // missing parent is cleared before depth is judged: orphan becomes a top-level activity, so
  // under-orphan may stay below it.
  const std::pair<const char*, std::string> parents[] = {
      {"a", "NULL"},
      {"b", "NULL"},
      {"self", "NULL"},
      {"low", "NULL"},
      {"mid", uid("top")},
      {"top", "NULL"},
      {"under-orphan", uid("orphan")},
      {"orphan", "NULL"},
  };
  for (const auto& [name, parent] : parents) EXPECT_EQ(cell("tasks", uid(name), "parent_id"), parent) << name;

  // Each member of the former cycle lives on its own: removing one leaves the other, and the
  // removed one comes back from the trash.
  call("deleteTask", {{"id", uid("a")}});
  // Had the cycle been stored, deleting one member could have taken the other along.
  EXPECT_EQ(cell("tasks", uid("b"), "deleted_at"), "NULL");
  call("restoreTask", {{"id", uid("a")}});
  EXPECT_EQ(cell("tasks", uid("a"), "deleted_at"), "NULL");
}

TEST_F(Backup, ImportDropsUnknownStatusesBadRulesAndUnusablePositionsAndTimes) {
  using pluro::testing::uid;
  // Each activity pairs one field that is checked for meaning with one that is checked for range.
  // A negative position is valid and kept, while 1e300 is replaced by the import time. The due
  // time 9e15 and the start -1 become NULL.
  json backup = {{"tasks",
                  {
                      {{"id", uid("known")}, {"text", "x"}, {"statusId", kEnProceso}, {"position", -5.5}},
                      {{"id", uid("unknown")}, {"text", "x"}, {"statusId", uid("nope")}, {"position", 1e300}},
                      {{"id", uid("rule")}, {"text", "x"}, {"repeat", "every:day"}, {"dueAt", 9e15}},
                      {{"id", uid("good-rule")}, {"text", "x"}, {"repeat", "week:2"}, {"startedAt", -1}},
                  }}};
  EXPECT_EQ(import(backup), 4);
  struct Case {
    const char* name;
    const char* column;
    std::string expected;
  } cases[] = {
      {"known", "status_id", kEnProceso},     {"known", "position", "-5.5"},
      {"unknown", "status_id", "NULL"},       {"unknown", "position", nlohmann::json(double(kTestNow)).dump()},
      {"rule", "repeat_rule", "NULL"},        {"rule", "due_at", "NULL"},
      {"good-rule", "repeat_rule", "week:2"}, {"good-rule", "started_at", "NULL"},
  };
  for (const auto& c : cases) {
    auto r = row("tasks", uid(c.name));
    // Stops here if the row is missing, because the next line dereferences it.
    ASSERT_TRUE(r) << c.name;
    const auto& v = r->get(c.column);
    // Formats by stored type, since position is a double. Going through JSON writes -5.5 as
    // "-5.5", where std::to_string would give "-5.500000".
    std::string text = store::isNull(v)          ? "NULL"
                       : store::asText(v)        ? *store::asText(v)
                       : std::get_if<double>(&v) ? nlohmann::json(*store::asDouble(v)).dump()
                                                 : std::to_string(*store::asInt(v));
    EXPECT_EQ(text, c.expected) << c.name << "." << c.column;
  }
}

TEST_F(Backup, IdsThatAreNotUuidsBecomeStableUuidsThatStillReferToEachOther) {
  // Short ids such as "p" are not UUIDs, yet other records refer to them. The same input must give
  // the same UUID wherever it occurs, or the parent and tag references would break.
  json backup = {{"tags", {{{"id", "g"}, {"name", "casa"}}}},
                 {"tasks",
                  {
                      {{"id", "child"}, {"text", "Sub"}, {"parentId", "p"}, {"tags", {{{"id", "g"}}}}},
                      {{"id", "p"}, {"text", "Top"}},
                  }}};
  EXPECT_EQ(import(backup), 2);
  EXPECT_EQ(import(backup), 2);
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks"), 2);  // the second import found the same rows
  // Looked up by text, because the ids in the database are no longer those of the backup.
  auto child = db().queryOne("SELECT id, parent_id FROM tasks WHERE text = 'Sub'");
  auto parent = db().queryOne("SELECT id FROM tasks WHERE text = 'Top'");
  ASSERT_TRUE(child && parent);
  const std::string childId = *store::asText(child->get("id"));
  EXPECT_TRUE(bridge::isUuid(childId)) << childId;
  EXPECT_EQ(store::asText(child->get("parent_id")), store::asText(parent->get("id")));
  // One link after two imports: the tag's id inside the activity was converted like the others,
  // and the repeat did not double it.
  EXPECT_EQ(liveTagsOf(childId).size(), 1u);
  // The rows it made answer the commands that expect UUIDs.
  EXPECT_TRUE(call("getTask", {{"id", childId}}).is_object());
}

namespace {

// A value a fresh record also holds, which a round trip would keep without carrying anything.
bool unset(const json& value) {
  // The test uses this to reject a field that is equal on both sides merely because both hold the
  // default.
  return value.is_null() || value == false || value == 0 || value == "" || (value.is_array() && value.empty());
}

// What the import keeps of a record: every carried column but the owner, the author and the
// times, which are the importing computer's own.
bool keptByImport(const store::ColumnInfo& column) {
  using store::Kind;
  // A column with an empty key has no name under which to look it up in an exported record, so it
  // is left out first.
  return !column.key.empty() && column.kind != Kind::Owner && column.kind != Kind::Author && column.kind != Kind::Stamp;
}

}  // namespace

// Driven by the field tables: a column added to a table is checked here without a new line,
// and the fixture below must give it a value (the test says which one it lacks).
TEST_F(Backup, EveryFieldOfEveryRecordTableSurvivesExportAndImport) {
  // A chosen id lets the records below refer to the space before any answer is read.
  const std::string s = "00000000-0000-4000-8000-000000000573";
  call("insertSpace",
       {{"space", {{"id", s}, {"name", "Casa"}, {"icon", "backpack"}, {"color", "#2563eb"}}}, {"position", 0}});
  call("insertBlock",
       {{"block",
         {{"id", "00000000-0000-4000-8000-000000006231"}, {"spaceId", s}, {"name", "Mañana"}, {"color", "#16a34a"}}},
        {"position", 0}});
  // Two statuses, so that one can be final and the other can belong to an activity that is still
  // running.
  call("insertStatus", {{"status",
                         {{"id", "00000000-0000-4000-8000-000000007331"},
                          {"spaceId", s},
                          {"name", "Lista"},
                          {"color", "#ea580c"},
                          {"isFinal", true}}},
                        {"position", 0}});
  call("insertStatus",
       {{"status",
         {{"id", "00000000-0000-4000-8000-000000007332"}, {"spaceId", s}, {"name", "En curso"}, {"color", "#0891b2"}}},
        {"position", 1}});
  call("insertTag",
       {{"tag",
         {{"id", "00000000-0000-4000-8000-000000006731"}, {"spaceId", s}, {"name", "urgente"}, {"color", "#db2777"}}}});
  // The two activities share out the columns, because one record cannot hold them all: this one
  // has the block, the repeat rule and the running clock, which go with an open top-level
  // activity.
  call("insertTask", {{"task",
                       {{"id", "00000000-0000-4000-8000-000000000070"},
                        {"text", "Limpiar"},
                        {"spaceId", s},
                        {"blockId", "00000000-0000-4000-8000-000000006231"},
                        {"statusId", "00000000-0000-4000-8000-000000007332"},
                        {"repeat", "week:1"},
                        {"priority", "high"},
                        {"dueAt", 5000},
                        {"notes", "con ganas"},
                        {"pinned", true},
                        {"startedAt", 10},
                        {"runningSince", 20},
                        {"elapsedMs", 3600},
                        {"position", 3.25},
                        {"timerMs", 60000},
                        {"tags", {{{"id", "00000000-0000-4000-8000-000000006731"}}}}}}});
  // Supplies what the parent cannot: a parentId, done and a finish time.
  call("insertTask", {{"task",
                       {{"id", "00000000-0000-4000-8000-000000000063"},
                        {"text", "Cocina"},
                        {"spaceId", s},
                        {"parentId", "00000000-0000-4000-8000-000000000070"},
                        {"statusId", "00000000-0000-4000-8000-000000007331"},
                        {"done", true},
                        {"startedAt", 30},
                        {"finishedAt", 99}}}});
  // The command answers with the file's text as a JSON string, hence the second parse to reach the
  // records.
  const json before = json::parse(call("exportBackup").get<std::string>());

  Core fresh(CoreOptions{dir_.file("fresh.db"), clock_, [](const std::string&) {}});
  ASSERT_TRUE(fresh.dispatcher().call("importBackup", {{"text", before.dump()}}).ok);
  // Exporting again from the new database means that a field has to pass the export, the import
  // and the export once more. Losing it at any of these steps makes the two documents differ.
  auto exported = fresh.dispatcher().call("exportBackup", json::object());
  ASSERT_TRUE(exported.ok) << exported.error;
  const json after = json::parse(exported.valueJson().get<std::string>());

  // Pairs the name of each list in the backup with the table that describes its columns. A new
  // record type needs a line here, while a new column does not.
  const std::vector<std::pair<const char*, const store::TableInfo*>> lists = {
      {"spaces", &work::spaceTable()}, {"blocks", &work::blockTable()}, {"statuses", &work::statusTable()},
      {"tags", &work::tagTable()},     {"tasks", &work::taskTable()},
  };
  for (const auto& [list, table] : lists) {
    for (const auto& column : table->columns) {
      if (!keptByImport(column)) continue;
      const std::string key(column.key);
      // Starts afresh for each column and becomes true once some record holds a value other than a
      // default.
      bool given = false;
      for (const auto& record : before[list]) {
        // Records are matched by id, so a different order in the second export is not a failure.
        // The pointer refers into `after`, which outlives the loop.
        const json* imported = nullptr;
        for (const auto& candidate : after[list]) {
          if (candidate["id"] == record["id"]) imported = &candidate;
        }
        // Ends the test if the record did not arrive, since the comparison below dereferences the
        // pointer.
        ASSERT_NE(imported, nullptr) << list << " " << record["id"];
        EXPECT_EQ((*imported)[key], record[key]) << list << "." << key << " of " << record["id"];
        given = given || !unset(record[key]);
      }
      // Without this check a column that is empty in the whole fixture would compare equal and
      // pass, even if the import ignored it.
      EXPECT_TRUE(given) << "no record of the fixture gives " << list << "." << key << " a value of its own";
    }
  }
}

TEST_F(Backup, TheCalendarFileHoldsTheOpenLiveDatedActivitiesInTheComputersZone) {
  EXPECT_EQ(call("exportCalendar"), nullptr);
  useTimeZone("Europe/Madrid");
  // 2025-01-31 09:30 and 2025-03-28 00:00 (no time) in Madrid.
  constexpr std::int64_t kTimed = 1738312200000;
  // This is 23:00 UTC on 27 March. The file must say the 28th, so an export that worked out dates
  // in UTC would be a day early.
  constexpr std::int64_t kDay = 1743116400000;
  // Members in `extra` are merged over the id and the text, so each line below states just what
  // sets its activity apart.
  auto add = [&](const char* id, const char* text, json extra) {
    json task = {{"id", id}, {"text", text}};
    task.update(extra);
    call("insertTask", {{"task", task}});
  };
  // The comma in the text is there for the escaping check further down.
  add("00000000-0000-4000-8000-000000000a01", "Pagar, el alquiler", {{"dueAt", kTimed}, {"repeat", "week:1"}});
  add("00000000-0000-4000-8000-000000000a02", "Cumpleaños", {{"dueAt", kDay}});
  add("00000000-0000-4000-8000-000000000a03", "Hecha", {{"dueAt", kDay}, {"done", true}});
  add("00000000-0000-4000-8000-000000000a04", "Sin fecha", json::object());
  add("00000000-0000-4000-8000-000000000a05", "Borrada", {{"dueAt", kDay}});
  // Open and dated itself, so it is the deletion of its parent that must keep it out of the file.
  add("00000000-0000-4000-8000-000000000a06", "Subtarea de una borrada",
      {{"dueAt", kDay}, {"parentId", "00000000-0000-4000-8000-000000000a05"}});
  // Done after the subtask exists, so that the deletion meets a parent which already has a child.
  call("deleteTask", {{"id", "00000000-0000-4000-8000-000000000a05"}});

  const std::string file = call("exportCalendar").get<std::string>();
  EXPECT_EQ(file.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  EXPECT_THAT(file, HasSubstr("UID:00000000-0000-4000-8000-000000000a01@pluro\r\n"));
  // A timed activity is written in local time with its zone: 08:30 UTC appears as 093000. It has
  // no length, and "week:1" becomes a weekly rule with no interval.
  EXPECT_THAT(file, HasSubstr("DTSTART;TZID=Europe/Madrid:20250131T093000\r\nDURATION:PT0S\r\nRRULE:FREQ=WEEKLY\r\n"));
  // A comma separates values in iCalendar text, so one inside a title has to be escaped with a
  // backslash.
  EXPECT_THAT(file, HasSubstr("SUMMARY:Pagar\\, el alquiler\r\n"));
  // A due time at local midnight becomes an all-day event. The end date is exclusive, so a single
  // day on the 28th ends on the 29th.
  EXPECT_THAT(file, HasSubstr("DTSTART;VALUE=DATE:20250328\r\nDTEND;VALUE=DATE:20250329\r\n"));
  // iCalendar requires a definition in the file for a zone that is named by TZID.
  EXPECT_THAT(file, HasSubstr("BEGIN:VTIMEZONE\r\nTZID:Europe/Madrid\r\n"));
  // Each piece completes the last twelve digits of an id, and the "@pluro" suffix ties the match
  // to a UID line. The four left out are done, undated, deleted, and a subtask of the deleted one.
  for (const char* left : {"a03", "a04", "a05", "a06"}) {
    EXPECT_THAT(file, ::testing::Not(HasSubstr(std::string("000000000") + left + "@pluro"))) << left;
  }
}
