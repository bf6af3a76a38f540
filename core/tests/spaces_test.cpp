/*
 * Checks the answer to listSpaces for a new database, for a mixed set of rows and for a database
 * that will not open. Each test builds its own Core on a path in a temporary folder and asks
 * through the dispatcher, so order, clean-up of values and error reporting are seen as a caller
 * gets them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core.h"
#include "test_support.h"

using namespace pluro;
using pluro::testing::kTestNow;
using pluro::testing::TempDir;
using json = nlohmann::json;

TEST(ListSpaces, AFreshInstallationListsTheSeedSpaceThroughTheRegistry) {
  TempDir dir;
  Core core({dir.file("mirel.db"), std::make_shared<base::ManualClock>(kTestNow)});
  auto answer = core.dispatcher().call("listSpaces", json::object());
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, json::parse(R"([{"id":"00000000-0000-4000-8000-000000000001","ownerId":"",
                                           "name":"Personal","icon":null,"color":null}])"));
}

TEST(ListSpaces, OwnSpacesComeFirstThenByPositionThenByNameIgnoringCase) {
  TempDir dir;
  Core core({dir.file("mirel.db"), std::make_shared<base::ManualClock>(kTestNow)});
  auto& db = core.store().db();
  // Each row probes one rule. Aardvark has the lowest name and position 0 but another owner, so it
  // must come last. Alpha carries an unknown icon and a colour that is not a hex code, and both
  // must come back as null while the space itself stays. The deleted row must not appear.
  db.exec(
      "INSERT INTO spaces (id, owner_id, name, position, icon, color, created_at) VALUES "
      "('s-b', '', 'beta', 1, 'rocket-launch', '#ABCDEF', 1),"
      "('s-a', '', 'Alpha', 1, 'not-an-icon', 'blue', 1),"
      "('s-z', '', 'zeta', 0, NULL, '#2563eb', 1),"
      "('s-shared', 'user-9', 'Aardvark', 0, NULL, NULL, 1),"
      "('s-gone', '', 'Deleted', 0, NULL, NULL, 1);"
      "UPDATE spaces SET deleted_at = 5 WHERE id = 's-gone';");
  auto answer = core.dispatcher().call("listSpaces", json::object());
  ASSERT_TRUE(answer.ok) << answer.error;
  std::vector<std::string> shown;
  for (const auto& space : answer.value) {
    // dump() prints a missing value as null and a text with its quotes, so the two cannot be
    // confused.
    shown.push_back(space["name"].get<std::string>() + " " + space["icon"].dump() + " " + space["color"].dump());
  }
  EXPECT_THAT(shown, ::testing::ElementsAre("Personal null null", "zeta null \"#2563eb\"", "Alpha null null",
                                            "beta \"rocket-launch\" \"#ABCDEF\"", "Aardvark null null"));
}

TEST(ListSpaces, FailsWithTheLoadErrorWhenTheDatabaseCannotBeOpened) {
  TempDir dir;
  // A folder where the database file should be: opening fails, and keeps failing this run.
  std::filesystem::create_directories(dir.path() / "mirel.db");
  Core core({dir.file("mirel.db"), std::make_shared<base::ManualClock>(kTestNow), [](const std::string&) {}});
  // Asked twice because the failure must be repeated: the second call may not pass as if the first
  // had opened anything. Building Core does not throw; the error arrives in the answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto answer = core.dispatcher().call("listSpaces", json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.error, ::testing::HasSubstr("No se pudo abrir la base de datos"));
  }
}
