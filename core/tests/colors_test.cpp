/*
 * Checks the colour functions against a JSON table of expected answers, then asks for the same
 * kind of answers through the core's dispatcher. The first test calls the functions directly, so a
 * mismatch there lies in the colour rules. The second builds a core on a temporary database and a
 * manual clock, so it also covers argument decoding and the refusal of an incomplete call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core.h"
#include "test_support.h"
#include "work/spaces/colors.h"

using namespace pluro;
using json = nlohmann::json;

namespace {

// The table of cases shared with the interface's tests, so both sides paint alike.
json sharedCases() {
  const auto file = std::filesystem::path(PLURO_TESTDATA_DIR) / "colors.json";
  std::ifstream in(file);
  // EXPECT is needed because ASSERT can't be used in a function that returns a value; with an
  // unreadable file the parse below then throws and the test fails.
  EXPECT_TRUE(in.good()) << file;
  return json::parse(in);
}

}  // namespace

TEST(Colors, FollowTheTableSharedWithTheInterface) {
  const json cases = sharedCases();
  // A size mismatch stops the test here, before the loop compares entries by index.
  ASSERT_EQ(cases["palette"].size(), work::kPalette.size());
  for (std::size_t i = 0; i < work::kPalette.size(); ++i) EXPECT_EQ(cases["palette"][i], work::kPalette[i]);

  for (const auto& c : cases["paletteColor"]) {
    EXPECT_EQ(work::paletteColor(c["n"].get<std::int64_t>()), c["color"]) << c.dump();
  }
  for (const auto& c : cases["autoColor"]) {
    const std::string id = c["id"];
    EXPECT_EQ(work::autoColorHash(id), c["hash"].get<std::uint32_t>()) << c.dump();
    EXPECT_EQ(work::autoColor(id), c["color"]) << c.dump();
  }
  for (const auto& c : cases["spaceColor"]) {
    // A JSON null becomes an empty optional, which means that no colour was chosen.
    std::optional<std::string> color;
    if (!c["color"].is_null()) color = c["color"].get<std::string>();
    EXPECT_EQ(work::spaceColor(c["id"].get<std::string>(), color), c["result"]) << c.dump();
  }
}

TEST(Colors, AreAnsweredThroughTheBridge) {
  pluro::testing::TempDir dir;
  Core core({dir.file("mirel.db"), std::make_shared<base::ManualClock>(pluro::testing::kTestNow)});
  const std::string seed = "00000000-0000-4000-8000-000000000001";
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  const std::vector<Case> cases = {
      {"paletteColor", {{"n", 11}}, "#ea580c"},
      {"autoColor", {{"id", seed}}, "#db2777"},
      {"spaceColor", {{"id", seed}, {"color", nullptr}}, "#db2777"},
      {"spaceColor", {{"id", seed}, {"color", "#ABCDEF"}}, "#ABCDEF"},
  };
  for (const auto& c : cases) {
    auto answer = core.dispatcher().call(c.command, c.args);
    ASSERT_TRUE(answer.ok) << c.command << ": " << answer.error;
    EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.args.dump();
  }
  // The colour member may be null but not missing: a caller that forgets it learns at once.
  EXPECT_FALSE(core.dispatcher().call("spaceColor", {{"id", seed}}).ok);
}
