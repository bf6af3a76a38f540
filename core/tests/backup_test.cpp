#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "work_fixture.h"

using namespace pluro;
using pluro::testing::kTestNow;
using ::testing::HasSubstr;
using json = nlohmann::json;

namespace {

class Backup : public pluro::testing::WorkFixture {
 protected:
  std::int64_t import(const json& backup) {
    return call("importBackup", {{"text", backup.dump()}}).get<std::int64_t>();
  }

  // One stored column as text ("NULL" for null, "<absent>" when the row is missing).
  std::string cell(const std::string& table, const std::string& id, const char* column) {
    auto r = row(table, id);
    if (!r) return "<absent>";
    const auto& v = r->get(column);
    if (store::isNull(v)) return "NULL";
    if (auto text = store::asText(v)) return *text;
    return std::to_string(integer(*r, column));
  }
  std::int64_t count(const std::string& sql) { return *store::asInt(db().queryOne(sql)->get("n")); }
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
  EXPECT_EQ(call("exportBackup"), nullptr);

  db().execute("INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('shared', 'friend', 'Theirs', 1)");
  call("insertTask", {{"task", {{"id", "old"}, {"text", "Old"}, {"position", 12.0}}}});
  advance(1000);
  call("insertTask", {{"task", {{"id", "new"}, {"text", "New"}, {"position", 2.5}}}});

  std::string text = call("exportBackup", {{"now", 777}});
  EXPECT_EQ(
      text.rfind("{\n  \"app\": \"pluro\",\n  \"version\": 2,\n  \"exportedAt\": 777,\n  \"spaces\": [\n    {\n", 0),
      0u)
      << text;
  auto backup = nlohmann::ordered_json::parse(text);
  std::vector<std::string> members;
  for (const auto& [key, value] : backup.items()) members.push_back(key);
  EXPECT_THAT(members,
              ::testing::ElementsAre("app", "version", "exportedAt", "spaces", "blocks", "statuses", "tags", "tasks"));
  EXPECT_EQ(backup["spaces"].size(), 2u);  // a space shared with the user travels too
  EXPECT_EQ(backup["statuses"].size(), 3u);
  ASSERT_EQ(backup["tasks"].size(), 2u);
  EXPECT_EQ(backup["tasks"][0]["id"], "new");  // newest first
  std::vector<std::string> taskMembers;
  for (const auto& [key, value] : backup["tasks"][0].items()) taskMembers.push_back(key);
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
       {{"block", {{"id", "b1"}, {"spaceId", s}, {"name", "Mañana"}, {"color", "#2563eb"}}}, {"position", 0}});
  call("insertTag", {{"tag", {{"id", "g1"}, {"spaceId", s}, {"name", "urgente"}, {"color", "#db2777"}}}});
  call("insertTask", {{"task",
                       {{"id", "p"},
                        {"text", "Limpiar"},
                        {"spaceId", s},
                        {"blockId", "b1"},
                        {"repeat", "week:1"},
                        {"priority", "high"},
                        {"dueAt", 5000},
                        {"notes", "con ganas"},
                        {"pinned", true},
                        {"startedAt", 10},
                        {"elapsedMs", 3600},
                        {"position", 3.25},
                        {"timerMs", 60000},
                        {"tags", {{{"id", "g1"}}}}}}});
  advance(10);
  call("insertTask", {{"task",
                       {{"id", "c"},
                        {"text", "Cocina"},
                        {"spaceId", s},
                        {"parentId", "p"},
                        {"done", true},
                        {"finishedAt", 99},
                        {"tags", {{{"id", "g1"}}}}}}});
  json before = call("listTasks");
  std::string text = call("exportBackup");

  Core fresh(CoreOptions{dir_.file("fresh.db"), clock_, [](const std::string&) {}});
  auto answer = fresh.dispatcher().call("importBackup", {{"text", text}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.valueJson(), 2);
  json after = fresh.dispatcher().call("listTasks", json::object()).valueJson();

  // Import times are the import's own; everything else comes back as it was.
  for (json* list : {&before, &after}) {
    for (auto& task : *list) task.erase("createdAt"), task.erase("updatedAt");
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(fresh.dispatcher().call("listAllBlocks", json::object()).valueJson(), call("listAllBlocks"));
  EXPECT_EQ(fresh.dispatcher().call("listAllTags", json::object()).valueJson(), call("listAllTags"));
}

TEST_F(Backup, ImportNormalisesEachActivityAndPlacesItOnlyWhereItsSpaceBlockAndParentExist) {
  db().execute("INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('theirs', 'friend', 'Shared', 1)");
  json backup = {
      {"spaces", {{{"id", "s1"}, {"name", "Trabajo"}, {"icon", "not-an-icon"}, {"color", "red"}}}},
      {"blocks", {{{"id", "b1"}, {"spaceId", "s1"}, {"name", "Mañana"}}}},
      {"tasks",
       {
           // A subtask listed before its parent, as an export lists them.
           {{"id", "child"}, {"text", "Sub"}, {"spaceId", "s1"}, {"parentId", "parent"}, {"repeat", "day:1"}},
           {{"id", "parent"}, {"text", "Top"}, {"spaceId", "s1"}, {"blockId", "b1"}, {"repeat", "week:1"}},
           {{"id", "orphan"}, {"text", "Lost"}, {"parentId", "gone"}, {"repeat", "day:1"}},
           {{"id", "lost-space"}, {"text", "x"}, {"spaceId", "nowhere"}, {"blockId", "no-block"}},
           {{"id", "shared-only"}, {"text", "x"}, {"spaceId", "theirs"}},
           {{"id", "loose"},
            {"text", "x"},
            {"done", "true"},
            {"pinned", 1},
            {"priority", "bogus"},
            {"startedAt", "5"},
            {"elapsedMs", nullptr},
            {"ownerId", "friend"},
            {"createdBy", "friend"}},
       }},
  };
  EXPECT_EQ(import(backup), 6);

  struct Case {
    const char* id;
    const char* column;
    std::string expected;
  } cases[] = {
      {"child", "parent_id", "parent"},
      {"child", "repeat_rule", "NULL"},
      {"parent", "block_id", "b1"},
      {"parent", "space_id", "s1"},
      {"parent", "repeat_rule", "week:1"},
      {"orphan", "parent_id", "NULL"},
      {"orphan", "repeat_rule", "NULL"},
      {"lost-space", "space_id", kSeed},
      {"lost-space", "block_id", "NULL"},
      {"shared-only", "space_id", kSeed},
      {"loose", "done", "0"},
      {"loose", "pinned", "0"},
      {"loose", "priority", "NULL"},
      {"loose", "started_at", "NULL"},
      {"loose", "elapsed_ms", "0"},
      {"loose", "owner_id", ""},
      {"loose", "created_by", "NULL"},
      {"loose", "position", std::to_string(kTestNow)},
      {"loose", "created_at", std::to_string(kTestNow)},
      {"loose", "sync_dirty", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell("tasks", c.id, c.column), c.expected) << c.id << "." << c.column;
  EXPECT_EQ(cell("spaces", "s1", "icon"), "NULL");
  EXPECT_EQ(cell("spaces", "s1", "color"), "NULL");
  EXPECT_EQ(cell("blocks", "b1", "color"), "#64748b");
}

TEST_F(Backup, ImportSkipsBlankRecordsAndAcceptsABareArrayOfActivities) {
  struct Case {
    const char* name;
    json backup;
    std::int64_t count;
    std::vector<std::string> taskTexts;
  } cases[] = {
      {"bare array", json::array({{{"id", "a"}, {"text", "Uno"}}, {{"text", "Sin id"}}}), 2, {"Sin id", "Uno"}},
      {"blank text",
       {{"tasks", {{{"id", "a"}, {"text", "  "}}, {{"id", "b"}}, {{"id", "c"}, {"text", "Ok"}}, 7}}},
       1,
       {"Ok"}},
      {"not a list", {{"tasks", "nope"}, {"spaces", 3}}, 0, {}},
      {"neither object nor array", json(42), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM tasks");
    EXPECT_EQ(import(c.backup), c.count);
    std::vector<std::string> texts;
    for (const auto& r : db().query("SELECT text FROM tasks ORDER BY text"))
      texts.push_back(*store::asText(r.get("text")));
    EXPECT_EQ(texts, c.taskTexts);
  }

  import({{"spaces",
           {
             { {"id", "s"},
               { "name",
                 " " } }
           }},
          {"blocks",
           {
             { {"id", "b"},
               { "name",
                 "" } }
           }},
          {"statuses",
           { {{"id", "st"},
              { "name",
                "\t" }},
             { {"id", "st2"},
               {"name", "Hecho"},
               { "isFinal",
                 "yes" } } }},
          {"tags",
           {
             { {"id", "g"},
               { "name",
                 " " } }
           }},
          { "tasks",
            {
              { {"id", "t"},
                {"text", "T"},
                { "tags",
                  {
                    { {"id", "g2"},
                      { "name",
                        "" } }
                  } } }
            } }});
  for (auto [table, id] :
       {std::pair{"spaces", "s"}, {"blocks", "b"}, {"statuses", "st"}, {"tags", "g"}, {"tags", "g2"}}) {
    EXPECT_EQ(cell(table, id, "id"), "<absent>") << table;
  }
  EXPECT_EQ(cell("statuses", "st2", "is_final"), "0");
  EXPECT_EQ(count("SELECT count(*) AS n FROM task_tags"), 0);
}

TEST_F(Backup, ImportNeverReplacesExistingRowsOrRemovesTagLinks) {
  db().exec(
      "INSERT INTO tags (id, name, color, created_at) VALUES ('g1', 'casa', '#2563eb', 1);"
      "INSERT INTO tags (id, name, color, created_at) VALUES ('g2', 'ocio', '#2563eb', 1);");
  call("insertTask", {{"task", {{"id", "t"}, {"text", "Mine"}, {"tags", {{{"id", "g1"}}, {{"id", "g2"}}}}}}});
  db().exec("INSERT INTO tasks (id, text, created_at, updated_at) VALUES ('u', 'Untagged', 1, 1)");
  db().exec("INSERT INTO task_tags (id, task_id, tag_id, deleted_at) VALUES ('old-link', 'u', 'g1', 5)");
  advance(100);

  json backup = {
      {"tags",
       {{{"id", "g1"}, {"name", "renamed"}}, {{"id", "g3"}, {"name", "first"}}, {{"id", "g3"}, {"name", "second"}}}},
      {"tasks",
       {
           {{"id", "t"}, {"text", "Theirs"}, {"tags", {{{"id", "g1"}, {"name", "casa"}}}}},
           {{"id", "u"},
            {"text", "Theirs"},
            {"tags", {{{"id", "g1"}, {"name", "casa"}}, {{"id", "g4"}, {"name", "nuevo"}}}}},
           {{"id", "n"}, {"text", "New"}},
           {{"id", "n"}, {"text", "Duplicate"}},
       }},
  };
  EXPECT_EQ(import(backup), 4);  // the activities the backup holds, not the ones inserted
  EXPECT_EQ(cell("tasks", "t", "text"), "Mine");
  EXPECT_EQ(cell("tasks", "n", "text"), "New");
  EXPECT_EQ(cell("tags", "g1", "name"), "casa");
  EXPECT_EQ(cell("tags", "g3", "name"), "second");  // a later tag with the same id wins
  EXPECT_EQ(cell("tags", "g4", "name"), "nuevo");   // known only from an activity
  EXPECT_THAT(liveTagsOf("t"), ::testing::ElementsAre("g1", "g2"));
  EXPECT_THAT(liveTagsOf("u"), ::testing::ElementsAre("g1", "g4"));
  EXPECT_EQ(cell("task_tags", "old-link", "updated_at"), std::to_string(kTestNow + 100));  // revived, not duplicated

  const auto rows = count(
      "SELECT (SELECT count(*) FROM tasks) + (SELECT count(*) FROM tags) + "
      "(SELECT count(*) FROM task_tags) AS n");
  advance(100);
  EXPECT_EQ(import(backup), 4);
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM tasks) + (SELECT count(*) FROM tags) + "
                  "(SELECT count(*) FROM task_tags) AS n"),
            rows);
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks WHERE updated_at > " + std::to_string(kTestNow + 100)), 0);
}

TEST_F(Backup, TextThatIsNotJsonIsRefusedAndWritesNothing) {
  for (const char* text :
       {"", "{\"tasks\": [", "not json", "{\"tasks\": [{\"id\": \"a\", \"text\": \"x\"}]} trailing"}) {
    EXPECT_THAT(refused("importBackup", {{"text", text}}), HasSubstr("JSON")) << text;
  }
  EXPECT_EQ(count("SELECT count(*) AS n FROM tasks"), 0);
}
