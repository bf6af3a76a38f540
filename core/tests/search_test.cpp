// Search of the activities: accent and case folding, the word being typed, tag names, the
// ranking, what each hit says, and the index staying in step with every way rows change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "search/search.h"
#include "store/search_index.h"
#include "store/store.h"
#include "work_fixture.h"

using namespace pluro;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;

namespace {

// Rows are made and changed through the application's own commands and read back through
// `searchTasks`, so these tests cover the whole path from a command, through the index that
// follows the rows, to the ranked hits. The helpers hide the command arguments. The last test of
// the file leaves this fixture aside, because it has to close a database and open it again.
class Search : public pluro::testing::WorkFixture {
 protected:
  // `addTask` takes the title, and notes need a second command. A task with notes is therefore
  // inserted and then updated, and its notes are found only if the index also follows the update.
  std::string add(const std::string& text, const std::string& notes = "", const std::string& spaceId = kSeed) {
    const std::string id = call("addTask", {{"ownerId", ""}, {"spaceId", spaceId}, {"text", text}}).at("id");
    if (!notes.empty()) call("updateTaskDetails", {{"id", id}, {"notes", notes}});
    return id;
  }
  std::string tag(const std::string& name) {
    return call("createTag", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", name}}).at("id");
  }
  // The titles found, best first.
  std::vector<std::string> found(const std::string& query) {
    // The order of the hits is kept, so comparing this list with an expected one checks the
    // ranking as well as which tasks were found.
    std::vector<std::string> titles;
    for (const auto& hit : call("searchTasks", {{"query", query}})) titles.push_back(hit.at("text"));
    return titles;
  }
};

TEST_F(Search, FindsByFoldedWordsOfTitleNotesAndTagsWithTitlesFirstAndNeverReadsQuerySyntax) {
  add("Canción de cuna");
  add("Revisar informe", "incluir la canción final");
  add("Ñandú del zoo");
  add("Comprar PAN");
  const std::string marta = add("Llamar a Marta");
  // The word "Música" is in no title and no notes, so the query "musica" can reach this task only
  // through the tag linked here.
  call("updateTaskTags", {{"id", marta}, {"tagIds", {tag("Música")}}});

  struct Case {
    const char* query;
    std::vector<std::string> titles;
  };
  const std::vector<std::string> song = {"Canción de cuna", "Revisar informe"};  // the title's match first
  // The operator cases are chosen so that reading them as syntax would change the result: "-pan"
  // would exclude the task it must find, and "title:cuna" would find "Canción de cuna" where
  // nothing is expected. "cuna informe" finds nothing because its two words are in different
  // tasks.
  const Case cases[] = {
      {"cancion", song},
      {"CANCIÓN", song},
      {"cancio", song},  // the word being typed is a prefix
      {"cancio ", {}},   // a finished word is a whole word
      {"nandu", {"Ñandú del zoo"}},
      {"ÑANDÚ ZOO", {"Ñandú del zoo"}},
      {"pan", {"Comprar PAN"}},
      {"musica", {"Llamar a Marta"}},  // a tag's name
      {"cuna cancion", {"Canción de cuna"}},
      {"cuna informe", {}},  // every word must be there
      {"\"canción", song},
      {"zoo*", {"Ñandú del zoo"}},
      {"-pan", {"Comprar PAN"}},
      {"^cuna", {"Canción de cuna"}},
      {"AND OR NOT (", {}},
      {"title:cuna", {}},
      {"NEAR(cuna", {}},  // one word, "near cuna", not an operator
      {"(cuna", {"Canción de cuna"}},
      {"", {}},
      {"   ", {}},
      {"!!!", {}},
  };
  // The query is added to the message because all cases share this line. EXPECT lets the loop go
  // on after a mismatch, so one run shows each failing query.
  for (const Case& c : cases) EXPECT_EQ(found(c.query), c.titles) << "query: " << c.query;
}

TEST_F(Search, AHitSaysItsOwnerSpaceStatusAndWhetherItIsDoneAndQuotesTheNotesOnlyWhenTheyMatch) {
  const json space = call("createSpace", {{"name", "Trabajo"}});
  // "dirección" is only in the notes and "trimestral" only in the title. The two searches below
  // can thus tell a hit that quotes its notes from one that has nothing to quote.
  const std::string id = add("Informe trimestral", "enviar el informe a dirección antes del viernes", space.at("id"));
  const std::string status =
      call("createStatus", {{"ownerId", ""}, {"spaceId", space.at("id")}, {"name", "Revisión"}}).at("id");
  call("setTaskStatus", {{"id", id}, {"statusId", status}});
  call("toggleTaskDone", {{"id", id}});

  const json byNotes = call("searchTasks", {{"query", "direccion"}});
  // The checks below index element 0 of a const array, which is undefined when the array is empty,
  // so a wrong count has to end the test here.
  ASSERT_EQ(byNotes.size(), 1u);
  EXPECT_EQ(byNotes[0].at("id"), id);
  EXPECT_EQ(byNotes[0].at("ownerId"), "");
  EXPECT_EQ(byNotes[0].at("spaceId"), space.at("id"));
  EXPECT_EQ(byNotes[0].at("spaceName"), "Trabajo");
  EXPECT_TRUE(byNotes[0].at("done").get<bool>());
  EXPECT_EQ(byNotes[0].at("parentId"), nullptr);
  // The bytes 2 and 3 enclose the matched word. The literal is split after \x02 because a hex
  // escape takes in each hex digit that follows, and the "d" of "dirección" would become part of
  // it.
  EXPECT_EQ(byNotes[0].at("snippet"),
            "enviar el informe a \x02"
            "dirección\x03 antes del viernes");
  // Completing may move it to the final status; whichever it holds is named.
  const std::string statusId = byNotes[0].at("statusId");
  // The expected name is read from the row the hit points to, so the check holds whether or not
  // completing the task changed its status.
  const auto named = db().queryOne("SELECT name FROM statuses WHERE id = ?", {statusId});
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(byNotes[0].at("statusName"), store::asText(named->get("name")).value());

  EXPECT_EQ(call("searchTasks", {{"query", "trimestral"}})[0].at("snippet"), nullptr);
}

TEST_F(Search, TheLimitCutsTheRankedHitsAndIsBroughtWithinItsBounds) {
  // Five rows more than the maximum exist, so the search with limit 100000 is cut by `kMaxHits`
  // and not by a lack of rows.
  for (int i = 0; i < search::kMaxHits + 5; ++i) add("Tarea " + std::to_string(i));
  EXPECT_EQ(call("searchTasks", {{"query", "tarea"}, {"limit", 3}}).size(), 3u);
  // A limit of 0 is raised to 1 and does not mean "no hits" or "no limit".
  EXPECT_EQ(call("searchTasks", {{"query", "tarea"}, {"limit", 0}}).size(), 1u);
  EXPECT_EQ(call("searchTasks", {{"query", "tarea"}, {"limit", 100000}}).size(),
            static_cast<std::size_t>(search::kMaxHits));
  EXPECT_EQ(call("searchTasks", {{"query", "tarea"}}).size(), static_cast<std::size_t>(search::kDefaultHits));
}

TEST_F(Search, StaysInStepThroughEditsTagChangesTrashRestoreAndTheSpacesTrash) {
  const std::string id = add("Pintar la valla", "con pintura blanca");
  const std::string g = tag("Jardín");
  call("updateTaskTags", {{"id", id}, {"tagIds", {g}}});
  EXPECT_THAT(found("jardin"), ElementsAre("Pintar la valla"));

  // Title and notes change in one command. The old words must disappear as well as the new ones
  // appear, since an index that only added would still find "valla" and "pintura".
  call("updateTaskDetails", {{"id", id}, {"text", "Reparar la verja"}, {"notes", "con barniz"}});
  EXPECT_THAT(found("valla"), IsEmpty());
  EXPECT_THAT(found("pintura"), IsEmpty());
  EXPECT_THAT(found("verja"), ElementsAre("Reparar la verja"));
  EXPECT_THAT(found("barniz"), ElementsAre("Reparar la verja"));

  // Renaming a tag writes nothing to the task itself, so the index has to go from the tag to the
  // tasks that carry it.
  call("updateTag", {{"id", g}, {"name", "Huerto"}, {"color", "#16a34a"}});
  EXPECT_THAT(found("jardin"), IsEmpty());
  EXPECT_THAT(found("huerto"), ElementsAre("Reparar la verja"));
  // The list given replaces the whole set of tags, so an empty one unlinks "Huerto" while the tag
  // itself goes on existing.
  call("updateTaskTags", {{"id", id}, {"tagIds", json::array()}});
  EXPECT_THAT(found("huerto"), IsEmpty());

  ASSERT_TRUE(call("deleteTask", {{"id", id}}).get<bool>());
  EXPECT_THAT(found("verja"), IsEmpty());
  ASSERT_TRUE(call("restoreTask", {{"id", id}}).get<bool>());
  EXPECT_THAT(found("verja"), ElementsAre("Reparar la verja"));
  ASSERT_TRUE(call("purgeTask", {{"id", id}}).is_boolean());

  const json space = call("createSpace", {{"name", "Casa"}});
  add("Regar las plantas", "", space.at("id"));
  // The task is not named in this command. It has to leave the results because its space did.
  call("removeSpace", {{"ownerId", ""}, {"spaceId", space.at("id")}});
  EXPECT_THAT(found("plantas"), IsEmpty());
}

TEST_F(Search, AnImportedBackupIsFoundByItsTitlesNotesAndTags) {
  // The tag appears both in the backup's own list and inside the task, under one id. In the nested
  // braces the innermost are name and value pairs, the next an object, and the outermost an array
  // holding that single object.
  const json backup = {
      {"tags", {{{"id", "00000000-0000-4000-8000-000000007461"}, {"spaceId", kSeed}, {"name", "Viaje"}}}},
      {"tasks",
       {{{"id", "00000000-0000-4000-8000-00000000a001"},
         {"text", "Reservar el hotel"},
         {"notes", "cerca de la estación"},
         {"spaceId", kSeed},
         {"tags", {{{"id", "00000000-0000-4000-8000-000000007461"}, {"spaceId", kSeed}, {"name", "Viaje"}}}}}}}};
  ASSERT_EQ(call("importBackup", {{"text", backup.dump()}}), 1);
  EXPECT_THAT(found("hotel"), ElementsAre("Reservar el hotel"));
  EXPECT_THAT(found("estacion"), ElementsAre("Reservar el hotel"));
  EXPECT_THAT(found("viaje"), ElementsAre("Reservar el hotel"));
}

TEST(SearchIndex, AnIndexMissingAPartIsRebuiltFromTheRowsOnOpen) {
  pluro::testing::TempDir dir;
  base::ManualClock clock(pluro::testing::kTestNow);
  // A database from a build before the index had none of it.
  const char* before =
      "DROP TRIGGER local_search_task_insert; DROP TRIGGER local_search_task_update; "
      "DROP TRIGGER local_search_task_delete; DROP TRIGGER local_search_link_insert; "
      "DROP TRIGGER local_search_link_update; DROP TRIGGER local_search_link_delete; "
      "DROP TRIGGER local_search_tag_update; DROP TABLE local_search; DROP TABLE local_search_keys";
  // The three cases lose one task trigger, one link trigger, and the whole index with its tables.
  for (const char* dropped :
       {"DROP TRIGGER local_search_task_update", "DROP TRIGGER local_search_link_insert", before}) {
    // Each case gets a database file of its own, named by the hash of its statement, so no case
    // opens what another one left.
    const std::string file = dir.file(std::to_string(std::hash<std::string>{}(dropped)) + ".db");
    {
      store::Store store(file, clock);
      store::Database& db = store.db();
      // These rows are written while the index is whole, so "uno" is already in it before a part
      // is dropped.
      db.exec(
          "INSERT INTO tags (id, name, color, created_at) VALUES ('g1', 'rojo', '#000000', 1);"
          "INSERT INTO tasks (id, text, created_at) VALUES ('t1', 'uno', 1), ('t2', 'dos', 1);");
      // As a migration that rebuilds a table would leave it: a part gone, the writes after it missed.
      db.exec(dropped);
      // With the task trigger gone the index would still hold "uno" and lack "tres"; with the link
      // trigger gone "rojo" would not lead to "dos". Each case therefore fails below unless
      // opening rebuilds the index.
      db.exec(
          "UPDATE tasks SET text = 'tres' WHERE id = 't1';"
          "INSERT INTO task_tags (id, task_id, tag_id) VALUES ('l1', 't2', 'g1');");
    }
    // The block above has closed the first store, so this is a real second opening of the same
    // file, the moment at which the missing part must be noticed.
    store::Store reopened(file, clock);
    auto titles = [&](const char* query) {
      std::vector<std::string> out;
      for (const auto& hit : search::searchTasks(reopened.db(), query)) out.push_back(hit.text);
      return out;
    };
    EXPECT_THAT(titles("tres"), ElementsAre("tres")) << dropped;
    EXPECT_THAT(titles("uno"), IsEmpty()) << dropped;
    EXPECT_THAT(titles("rojo"), ElementsAre("dos")) << dropped;
  }
}

}  // namespace
