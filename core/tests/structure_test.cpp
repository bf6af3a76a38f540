/*
 * Runs the space, block, status and tag commands against a real database in a temporary directory
 * and checks both the answer and the rows left behind. Fixture rows go in as SQL with short labels
 * that become ids, stamped 5 and not dirty, while the manual clock stands at a much later instant,
 * so the two kinds of row can be told apart. Commands travel through the dispatcher, and the
 * checks read the store directly. Refusals are proved by comparing a full text dump from before
 * and after, and cascading deletes by a one-line verdict for each row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core.h"
#include "store/database.h"
#include "test_support.h"

using namespace pluro;
using ::testing::ElementsAre;
using json = nlohmann::json;
using pluro::testing::label;
using pluro::testing::uid;

namespace {

// Ids of the space and the first status that a fresh database already holds. Both begin with
// 00000000-, the prefix by which fates() leaves seeded rows out and by which a test tells new ids
// from seeded ones.
constexpr const char* kSeed = "00000000-0000-4000-8000-000000000001";
constexpr const char* kSeedInicio = "00000000-0000-4000-8000-000000000010";
// One minute past the shared test time. It must differ from the small stamps used in fixtures (5,
// 7, 9, 77), or a fresh write would look like an old row.
constexpr std::int64_t kLater = pluro::testing::kTestNow + 60'000;

// The labels that name rows in the fixtures' SQL; a quoted label stands for its `uid()`.
const char* const kLabels[] = {"a",  "b",  "c",  "x",  "u-9", "k1", "s1",   "g1",    "g2",    "g3",
                               "g4", "g9", "gb", "t1", "t2",  "t3", "mine", "other", "theirs"};

// Replaces quoted labels wherever they stand in the SQL, including text values: a task whose text
// is 'a' ends up with an id as its text. The quotes are part of the match, so 's1' is replaced
// while 'ss1' stays as written. A new label has to be added to kLabels before fixtures can rely on
// it being translated.
std::string withIds(std::string sql) {
  for (const char* name : kLabels) {
    const std::string quoted = "'" + std::string(name) + "'";
    const std::string id = "'" + uid(name) + "'";
    // The search resumes after the inserted id, so the loop moves forward through the string and
    // finds each later occurrence of the same label.
    for (auto at = sql.find(quoted); at != std::string::npos; at = sql.find(quoted, at + id.size())) {
      sql.replace(at, quoted.size(), id);
    }
  }
  return sql;
}

// A core on a fresh database. Rows made by the fixtures are clean and dated 5, so every row an
// operation writes stands out by its time (the clock reads kLater) and its dirty mark.
class Structure : public ::testing::Test {
 protected:
  Structure() : clock_(std::make_shared<base::ManualClock>(kLater)), core_({dir_.file("mirel.db"), clock_}) {}

  // Runs a command that is expected to succeed. EXPECT is used because the fatal ASSERT form needs
  // a function returning void, so after a failed command the test goes on with whatever value the
  // answer holds.
  json call(const std::string& name, json args) {
    auto answer = core_.dispatcher().call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }
  // The counterpart of call() for commands that must be refused. It returns the error text for
  // matching. An answer of null or false counts as success here, so "nothing to do" cases belong
  // with call() instead.
  std::string failure(const std::string& name, json args) {
    auto answer = core_.dispatcher().call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.value.dump();
    return answer.error;
  }
  void exec(const std::string& sql) { core_.store().db().exec(withIds(sql)); }
  // Reads the first column of the first row as an integer. No row, a NULL and a value that is not
  // an integer all give -1, so a check against a real number also proves that the WHERE clause
  // matched. Only the SQL text has its labels translated: ids passed in `values` must already be
  // real ones.
  std::int64_t number(const std::string& sql, const std::vector<store::Value>& values = {}) {
    auto row = core_.store().db().queryOne(withIds(sql), values);
    return row ? store::asInt(row->values().at(0)).value_or(-1) : -1;
  }

  // Every row of the work tables, to show that a refused operation wrote nothing.
  std::string everything() {
    std::string dump;
    // Tables outside this list, such as reminders or comments, are not compared. A test that must
    // prove those unchanged needs fates() or its own query.
    for (const char* table : {"spaces", "blocks", "statuses", "tags", "tasks", "task_tags"}) {
      // Ordering by rowid keeps two dumps of the same data identical, so a plain string comparison
      // is enough.
      for (const auto& row : core_.store().db().query(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
        dump += table;
        for (const auto& value : row.values()) {
          dump += "|";
          // Text is written as quoted JSON, numbers bare and anything else as null, so the text
          // "null" and a real NULL differ in the dump. The text test comes first and the number
          // test is tried only when it fails.
          if (auto text = store::asText(value))
            dump += json(*text).dump();
          else if (auto n = store::asDouble(value))
            dump += std::to_string(*n);
          else
            dump += "null";
        }
        dump += "\n";
      }
    }
    return dump;
  }

  // One line per row of the space's content: "table owner:key" (labels for ids) and then "now" when the row was
  // soft-deleted by the operation, "untouched" when it is as the fixture left it.
  std::vector<std::string> fates() {
    std::vector<std::string> lines;
    // Each branch yields the same six columns, so one loop can judge all the tables. Links have no
    // id here and use task and tag joined by a slash; reminders use their task id. The final ORDER
    // BY sorts by table, owner and stored id, before any label is put back, and the expected lists
    // must follow that order.
    const char* sql =
        "SELECT 'spaces' AS t, owner_id, id AS k, deleted_at, updated_at, sync_dirty FROM spaces "
        "UNION ALL SELECT 'tasks', owner_id, id, deleted_at, updated_at, sync_dirty FROM tasks "
        "UNION ALL SELECT 'blocks', owner_id, id, deleted_at, updated_at, sync_dirty FROM blocks "
        "UNION ALL SELECT 'tags', owner_id, id, deleted_at, updated_at, sync_dirty FROM tags "
        "UNION ALL SELECT 'statuses', owner_id, id, deleted_at, updated_at, sync_dirty FROM statuses "
        "UNION ALL SELECT 'task_tags', owner_id, task_id || '/' || tag_id, deleted_at, updated_at, sync_dirty FROM "
        "task_tags "
        "UNION ALL SELECT 'task_reminders', owner_id, task_id, deleted_at, updated_at, sync_dirty FROM task_reminders "
        "UNION ALL SELECT 'task_sessions', owner_id, id, deleted_at, updated_at, sync_dirty FROM task_sessions "
        "UNION ALL SELECT 'task_comments', owner_id, id, deleted_at, updated_at, sync_dirty FROM task_comments "
        "UNION ALL SELECT 'attachments', owner_id, id, deleted_at, updated_at, sync_dirty FROM attachments "
        "ORDER BY 1, 2, 3";
    for (const auto& row : core_.store().db().query(sql)) {
      const auto& v = row.values();
      std::string k = *store::asText(v[2]);
      // A link key holds two ids, and each half is turned back into its label separately, giving
      // for example t1/g1.
      if (const auto slash = k.find('/'); slash != std::string::npos)
        k = label(k.substr(0, slash)) + "/" + label(k.substr(slash + 1));
      // The user's own rows have an empty owner, so their lines read "spaces :a", while a shared
      // one reads "spaces u-9:a".
      const std::string key = *store::asText(v[0]) + " " + label(*store::asText(v[1])) + ":" + label(k);
      if (key.find("00000000-") != std::string::npos) continue;  // the seed rows
      auto deleted = store::asInt(v[3]);
      auto updated = store::asInt(v[4]);
      auto dirty = store::asInt(v[5]);
      std::string fate;
      // "now" needs all three marks together: deletion and update at the clock's instant, and the
      // dirty flag. A row deleted without a new update time would therefore not pass as "now". An
      // empty optional compares unequal to any number, so a live row fails the first test without
      // being dereferenced.
      if (deleted == kLater && updated == kLater && dirty == 1)
        fate = "now";
      else if (!deleted && updated == 5 && dirty == 0)
        fate = "untouched";
      else
        fate = "deleted=" + std::to_string(deleted.value_or(-1)) + " updated=" + std::to_string(*updated) +
               " dirty=" + std::to_string(*dirty);
      lines.push_back(key + " " + fate);
    }
    return lines;
  }

  // Keeps the order of the records, which lets the tests check sorting and content in one
  // comparison.
  static std::vector<std::string> names(const json& records) {
    std::vector<std::string> list;
    for (const auto& r : records) list.push_back(r["name"].get<std::string>());
    return list;
  }

  // Members are built in declaration order and destroyed in reverse. The directory has to come
  // first because the core opens a file in it, and this way it also outlives the core.
  pluro::testing::TempDir dir_;
  std::shared_ptr<base::ManualClock> clock_;
  Core core_;
};

}  // namespace

// ---- Spaces ----

TEST_F(Structure, ANewSpaceGetsTheDefaultStatusesAndAFourthStatusLandsBeforeTheFinalOne) {
  // The name carries spaces and a tab around it, and the stored name must come back without them.
  json space = call("createSpace", {{"name", "  Trabajo \t"}});
  EXPECT_EQ(space["name"], "Trabajo");
  EXPECT_EQ(space["ownerId"], "");
  EXPECT_EQ(space["icon"], nullptr);
  EXPECT_EQ(space["color"], nullptr);
  // The seeded space is already there, so the new one goes after it at position 1.
  EXPECT_EQ(number("SELECT position FROM spaces WHERE id = ?", {space["id"].get<std::string>()}), 1);
  const json ref = {{"ownerId", ""}, {"spaceId", space["id"]}};

  json statuses = call("listStatuses", {{"spaceId", space["id"]}});
  ASSERT_EQ(statuses.size(), 3u);
  // Matches a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (const auto& s : statuses) {
    EXPECT_TRUE(std::regex_match(s["id"].get<std::string>(), uuid)) << s;
    EXPECT_NE(s["id"].get<std::string>().substr(0, 9), "00000000-");
    ids.insert(s["id"].get<std::string>());
  }
  // A set drops duplicates, so three entries mean that the three statuses did not share an id.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM statuses WHERE space_id = ? AND created_at = ? AND updated_at = ? "
                   "AND sync_dirty = 1",
                   {space["id"].get<std::string>(), kLater, kLater}),
            3);

  // No colour is sent, so the command has to pick one. The position alone does not show where the
  // status ends up; the listing further down does, with the new row third and the final one still
  // last.
  json added = call("createStatus", {{"ownerId", ""}, {"spaceId", space["id"]}, {"name", "Revisión"}});
  EXPECT_EQ(added["color"], "#ea580c");
  EXPECT_EQ(added["isFinal"], false);
  EXPECT_EQ(number("SELECT position FROM statuses WHERE id = ?", {added["id"].get<std::string>()}), 3);

  std::vector<std::string> shown;
  for (const auto& s : call("listStatuses", ref)) {
    shown.push_back(s["name"].get<std::string>() + " " + s["color"].get<std::string>() +
                    (s["isFinal"] ? " final" : ""));
  }
  EXPECT_THAT(shown,
              ElementsAre("Inicio #64748b", "En proceso #d97706", "Revisión #ea580c", "Finalizada #16a34a final"));
}

TEST_F(Structure, SpaceWritesThatYieldNothingWriteNothing) {
  exec(
      "INSERT INTO spaces (id, owner_id, name, position, created_at, updated_at, sync_dirty) "
      "VALUES ('a', '', 'Casa', 1, 5, 5, 0)");
  const std::string before = everything();
  struct Case {
    const char* command;
    json args;
    json answer;
  };
  // These calls succeed but have nothing to do, so they answer null, false or the unchanged list
  // and raise no error. The first name is blank only if a non-breaking space counts as white
  // space. The rename with owner u-9 uses an existing space id, which shows that the owner is part
  // of the lookup. The two moves start at the ends of the list: the seeded space is already first
  // and 'a' is already last. Their expected answers are fetched while the table is built, before
  // any case runs.
  const std::vector<Case> cases = {
      {"createSpace", {{"name", " \u00a0 "}}, nullptr},
      {"renameSpace", {{"ownerId", ""}, {"spaceId", uid("a")}, {"name", "   "}}, nullptr},
      {"renameSpace", {{"ownerId", uid("u-9")}, {"spaceId", uid("a")}, {"name", "Otra"}}, nullptr},
      {"removeSpace", {{"ownerId", ""}, {"spaceId", uid("missing")}}, false},
      {"moveSpace", {{"spaceId", kSeed}, {"direction", "up"}}, call("listSpaces", json::object())},
      {"moveSpace", {{"spaceId", uid("a")}, {"direction", "down"}}, call("listSpaces", json::object())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(everything(), before) << c.command << " " << c.args.dump();
  }
}

TEST_F(Structure, SpaceWritesRefuseBadInputWithATextAndChangeNothing) {
  const std::string before = everything();
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const json seed = {{"ownerId", ""}, {"spaceId", kSeed}};
  // Unlike a blank name, these inputs are errors. "#12345g" has the right length but one character
  // that is not hexadecimal. The case without a colour must fail as a missing argument, since an
  // explicit null is a valid request to clear it. The saveSpace case checks that an icon inside a
  // whole record meets the same rule as one set on its own.
  const std::vector<Case> cases = {
      {"setSpaceIcon", {{"ownerId", ""}, {"spaceId", kSeed}, {"icon", "unicorn"}}, "Icono desconocido"},
      {"setSpaceColor", {{"ownerId", ""}, {"spaceId", kSeed}, {"color", "blue"}}, "Color no válido"},
      {"setSpaceColor", {{"ownerId", ""}, {"spaceId", kSeed}, {"color", "#12345g"}}, "Color no válido"},
      {"setSpaceColor", {{"ownerId", uid("u-9")}, {"spaceId", kSeed}, {"color", "#123456"}}, "El espacio no existe"},
      {"setSpaceColor", {{"ownerId", ""}, {"spaceId", kSeed}}, "Falta el argumento «color»"},
      {"moveSpace", {{"spaceId", kSeed}, {"direction", "left"}}, "Dirección desconocida"},
      {"renameSpace", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", 7}}, "debe ser un texto"},
      {"saveSpace", {{"space", {{"id", kSeed}, {"name", "X"}, {"icon", "unicorn"}}}}, "Icono desconocido"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(failure(c.command, c.args), ::testing::HasSubstr(c.text)) << c.command;
    EXPECT_EQ(everything(), before) << c.command;
  }
}

TEST_F(Structure, IconAndColourAreStoredAndNullStoresNullAgain) {
  const json seed = {{"ownerId", ""}, {"spaceId", kSeed}};
  json args = seed;
  args["color"] = "#0891B2";
  // The capital B comes back as sent: the colour is stored without changing its case.
  EXPECT_EQ(call("setSpaceColor", args)["color"], "#0891B2");
  args["color"] = nullptr;
  EXPECT_EQ(call("setSpaceColor", args)["color"], nullptr);
  // Starting again from the bare reference drops the colour, so the icon command receives only its
  // own arguments.
  args = seed;
  args["icon"] = "rocket-launch";
  EXPECT_EQ(call("setSpaceIcon", args)["icon"], "rocket-launch");

  auto row =
      core_.store().db().queryOne("SELECT color, icon, updated_at, sync_dirty FROM spaces WHERE id = ?", {kSeed});
  EXPECT_TRUE(store::isNull(row->get("color")));  // automatic again, not a stored derived colour
  EXPECT_EQ(store::asText(row->get("icon")), "rocket-launch");
  EXPECT_EQ(store::asInt(row->get("updated_at")), kLater);
  // With no colour stored, the display colour is worked out on request; for the seeded id it is
  // the value here.
  EXPECT_EQ(call("spaceColor", {{"id", kSeed}, {"color", nullptr}}), "#db2777");
}

TEST_F(Structure, TheLastSpaceCannotBeRemovedButAnotherCanWhenASharedOneExists) {
  // Refusing to remove the last space is an ordinary false, not an error, and the row must stay
  // live.
  EXPECT_EQ(call("removeSpace", {{"ownerId", ""}, {"spaceId", kSeed}}), false);
  EXPECT_EQ(number("SELECT COUNT(*) FROM spaces WHERE deleted_at IS NULL"), 1);

  exec(
      "INSERT INTO spaces (id, owner_id, name, created_at, updated_at, sync_dirty) VALUES ('x', 'u-9', 'De Ana', 5, 5, "
      "0)");
  // The space shared by u-9 now remains as a live one, so the same request that was refused above
  // goes through.
  EXPECT_EQ(call("removeSpace", {{"ownerId", ""}, {"spaceId", kSeed}}), true);
  EXPECT_THAT(names(call("listSpaces", json::object())), ElementsAre("De Ana"));
}

TEST_F(Structure, MovingASpaceReordersOnlyOwnSpacesAndLeavesSharedOnesAfterThem) {
  // The shared space has position 0, lower than both B and C, yet it must be listed last. This
  // shows that own spaces come first whatever the positions say.
  exec(
      "INSERT INTO spaces (id, owner_id, name, position, created_at, updated_at, sync_dirty) VALUES "
      "('b', '', 'B', 1, 5, 5, 0), ('c', '', 'C', 2, 5, 5, 0), ('x', 'u-9', 'Shared', 0, 5, 5, 0)");
  // C goes from third to second, swapping with B. The next move takes Personal from first to
  // second, swapping with C, which gives C, Personal, B.
  EXPECT_THAT(names(call("moveSpace", {{"spaceId", uid("c")}, {"direction", "up"}})),
              ElementsAre("Personal", "C", "B", "Shared"));
  EXPECT_THAT(names(call("moveSpace", {{"spaceId", kSeed}, {"direction", "down"}})),
              ElementsAre("C", "Personal", "B", "Shared"));
  // After the two moves all three own spaces carry the new time and the dirty mark, so the
  // renumbering is stamped like any other edit. The shared row keeps its 5.
  EXPECT_EQ(number("SELECT COUNT(*) FROM spaces WHERE owner_id = '' AND updated_at = ? AND sync_dirty = 1", {kLater}),
            3);
  EXPECT_EQ(number("SELECT updated_at FROM spaces WHERE id = 'x'"), 5);
  // A shared space is not among the own ones: asking to move it does nothing.
  EXPECT_THAT(names(call("moveSpace", {{"spaceId", uid("x")}, {"direction", "up"}})),
              ElementsAre("C", "Personal", "B", "Shared"));
}

TEST_F(Structure, DeletingASpaceDeletesItsContentAtOneInstantAndNothingOfOtherOwnersOrSpaces) {
  // Space 'a' exists for the user and, with the same id, shared by u-9; task 't1' too.
  exec(R"SQL(
    INSERT INTO spaces (id, owner_id, name, created_at, updated_at, sync_dirty) VALUES
      ('a', '', 'Mine', 5, 5, 0), ('a', 'u-9', 'Theirs', 5, 5, 0), ('b', '', 'Other', 5, 5, 0);
    INSERT INTO blocks (id, owner_id, space_id, name, color, created_at, updated_at, sync_dirty) VALUES
      ('k1', '', 'a', 'Morning', '#2563eb', 5, 5, 0);
    INSERT INTO statuses (id, owner_id, space_id, name, color, created_at, updated_at, sync_dirty) VALUES
      ('s1', '', 'a', 'Open', '#2563eb', 5, 5, 0), ('s1', 'u-9', 'a', 'Open', '#2563eb', 5, 5, 0);
    INSERT INTO tags (id, owner_id, space_id, name, color, created_at, updated_at, sync_dirty) VALUES
      ('g1', '', 'a', 'red', '#2563eb', 5, 5, 0), ('g9', 'u-9', 'a', 'red', '#2563eb', 5, 5, 0),
      ('gb', '', 'b', 'blue', '#2563eb', 5, 5, 0);
    INSERT INTO tasks (id, owner_id, space_id, text, block_id, parent_id, created_at, updated_at, sync_dirty) VALUES
      ('t1', '', 'a', 'Parent', 'k1', NULL, 5, 5, 0), ('t2', '', 'a', 'Child', NULL, 't1', 5, 5, 0),
      ('t1', 'u-9', 'a', 'Theirs', NULL, NULL, 5, 5, 0), ('t3', '', 'b', 'Elsewhere', NULL, NULL, 5, 5, 0);
    INSERT INTO task_tags (owner_id, task_id, tag_id, created_at, updated_at, sync_dirty) VALUES
      ('', 't1', 'g1', 5, 5, 0), ('u-9', 't1', 'g9', 5, 5, 0), ('', 't3', 'gb', 5, 5, 0);
    INSERT INTO task_reminders (owner_id, task_id, lead_amount, created_at, updated_at, sync_dirty) VALUES
      ('', 't2', 1, 5, 5, 0), ('u-9', 't1', 1, 5, 5, 0);
    INSERT INTO task_sessions (id, owner_id, task_id, started_at, created_at, updated_at, sync_dirty) VALUES
      ('ss1', '', 't1', 1, 5, 5, 0);
    INSERT INTO task_comments (id, owner_id, task_id, body, created_at, updated_at, deleted_at, sync_dirty) VALUES
      ('c1', '', 't2', 'hi', 5, 5, NULL, 0), ('c0', '', 't1', 'old', 5, 5, 77, 0);
    INSERT INTO attachments (id, owner_id, task_id, created_at, updated_at, sync_dirty) VALUES ('f1', '', 't1', 5, 5, 0);
  )SQL");

  // Counts the parent t1 and its child t2. The task of u-9 has the same id and space id but
  // another owner, so it stays out.
  EXPECT_EQ(call("countSpaceTasks", {{"ownerId", ""}, {"spaceId", uid("a")}}), 2);
  EXPECT_EQ(call("deleteSpace", {{"ownerId", ""}, {"spaceId", uid("a")}}), true);

  // The comment c0 was already deleted at 77 and must keep that time, or its earlier deletion
  // would be rewritten. The child t2 goes with its reminder and comment, although only its parent
  // has the block. The attachment row is expected to stay untouched even though its task is
  // deleted.
  EXPECT_THAT(fates(),
              ElementsAre("attachments :f1 untouched",  //
                          "blocks :k1 now",             //
                          "spaces :a now", "spaces :b untouched", "spaces u-9:a untouched", "statuses :s1 now",
                          "statuses u-9:s1 untouched",  //
                          "tags :g1 now", "tags :gb untouched", "tags u-9:g9 untouched",
                          "task_comments :c0 deleted=77 updated=5 dirty=0", "task_comments :c1 now",
                          "task_reminders :t2 now", "task_reminders u-9:t1 untouched",  //
                          "task_sessions :ss1 now",                                     //
                          "task_tags :t1/g1 now", "task_tags :t3/gb untouched", "task_tags u-9:t1/g9 untouched",
                          "tasks :t1 now", "tasks :t2 now", "tasks :t3 untouched", "tasks u-9:t1 untouched"));
  EXPECT_EQ(call("countSpaceTasks", {{"ownerId", ""}, {"spaceId", uid("a")}}), 0);
  // A second delete finds no live space and answers false.
  EXPECT_EQ(call("deleteSpace", {{"ownerId", ""}, {"spaceId", uid("a")}}), false);
}

TEST_F(Structure, PendingCountsTakeOpenTopLevelActivitiesAndPriorityOnlyWhenKnown) {
  // Each row differs from a plain open task in one respect: t2 has no priority, t3 an unknown one,
  // t4 is done, t5 is a subtask and t6 is deleted.
  exec(R"SQL(
    INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('x', 'u-9', 'Shared', 5);
    INSERT INTO tasks (id, owner_id, space_id, text, priority, done, parent_id, deleted_at, created_at) VALUES
      ('t1', '', '00000000-0000-4000-8000-000000000001', 'high', 'high', 0, NULL, NULL, 5),
      ('t2', '', '00000000-0000-4000-8000-000000000001', 'none', NULL, 0, NULL, NULL, 5),
      ('t3', '', '00000000-0000-4000-8000-000000000001', 'odd', 'someday', 0, NULL, NULL, 5),
      ('t4', '', '00000000-0000-4000-8000-000000000001', 'done', 'urgent', 1, NULL, NULL, 5),
      ('t5', '', '00000000-0000-4000-8000-000000000001', 'sub', 'medium', 0, 't1', NULL, 5),
      ('t6', '', '00000000-0000-4000-8000-000000000001', 'gone', 'low', 0, NULL, 9, 5),
      ('t1', 'u-9', 'x', 'theirs', 'low', 0, NULL, NULL, 5);
  )SQL");
  // The seeded space counts t1, t2 and t3, and the shared one its own t1, so the total is 3 + 1 =
  // 4. The priorities add up to only 2, because a missing priority and "someday" belong to no
  // bucket. The urgent and medium tasks are the done one and the subtask, so both buckets stay at
  // 0. Keys are owner and space joined by a colon, and the user's own keys start with the colon.
  EXPECT_EQ(call("countPending", json::object()),
            json({{"porEspacio", {{":00000000-0000-4000-8000-000000000001", 3}, {uid("u-9") + ":" + uid("x"), 1}}},
                  {"porPrioridad", {{"low", 1}, {"medium", 0}, {"high", 1}, {"urgent", 0}}},
                  {"total", 4}}));
  // The delete confirmation counts every live activity: subtasks and done ones too.
  EXPECT_EQ(call("countSpaceTasks", {{"ownerId", ""}, {"spaceId", kSeed}}), 5);
}

// ---- Blocks, statuses and tags ----

TEST_F(Structure, CreatingANameTheSpaceHasIgnoringCaseYieldsTheExistingRow) {
  struct Case {
    const char* create;
    const char* list;
    const char* first;
    const char* again;
  };
  // The second spelling differs in case and, for the first tag, in outer spaces. The pairs with ñ
  // need case folding beyond ASCII. In the last case even the first call must return the seeded
  // row.
  const std::vector<Case> cases = {
      {"createTag", "listTags", "Urgente", "  uRGENTE "},   {"createTag", "listTags", "Ñandú", "ñANDÚ"},
      {"createBlock", "listBlocks", "Mañana", "MAÑANA"},    {"createStatus", "listStatuses", "Bloqueada", "bloqueada"},
      {"createStatus", "listStatuses", "Inicio", "INICIO"},  // the seeded one
  };
  const json space = {{"ownerId", ""}, {"spaceId", kSeed}};
  for (const auto& c : cases) {
    json args = space;
    args["name"] = c.first;
    const json first = call(c.create, args);
    // Counted after the first creation, so the repeated one may neither add a row nor replace the
    // existing one.
    const std::size_t count = call(c.list, space).size();
    const std::string before = everything();
    args["name"] = c.again;
    // Comparing whole records shows that the id is the same and that the first spelling of the
    // name is kept.
    EXPECT_EQ(call(c.create, args), first) << c.create << " " << c.again;
    EXPECT_EQ(call(c.list, space).size(), count) << c.create << " " << c.again;
    EXPECT_EQ(everything(), before) << c.create << " " << c.again;
  }
}

TEST_F(Structure, NewTagsAndBlocksTakeThePaletteInTurnAndBlocksGoLast) {
  const json space = {{"ownerId", ""}, {"spaceId", kSeed}};
  // Eight colours and then the first again: index 8 wraps round to 0.
  const std::vector<std::string> palette = {"#2563eb", "#7c3aed", "#db2777", "#ea580c", "#16a34a",
                                            "#0891b2", "#ca8a04", "#64748b", "#2563eb"};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    json args = space;
    args["name"] = "n" + std::to_string(i);
    EXPECT_EQ(call("createTag", args)["color"], palette[i]) << i;
    // The tag made just before does not advance the blocks' turn, so both kinds get the same
    // colour at the same index. If they shared one counter, the block would be one colour ahead.
    EXPECT_EQ(call("createBlock", args)["color"], palette[i]) << i;
    // The first block takes position 0 and each new one the next number, which puts it last.
    EXPECT_EQ(number("SELECT position FROM blocks WHERE name = ?", {"n" + std::to_string(i)}), std::int64_t(i));
  }
}

TEST_F(Structure, RenamesRefuseTakenTagAndStatusNamesButBlocksMayShareNames) {
  const json space = {{"ownerId", ""}, {"spaceId", kSeed}};
  // Creates a row in the seeded space and returns its id, which the cases below need to address
  // it.
  auto make = [&](const char* command, const char* name) {
    json args = space;
    args["name"] = name;
    return call(command, args)["id"].get<std::string>();
  };
  const std::string tag = make("createTag", "rojo");
  make("createTag", "Azul");
  const std::string status = make("createStatus", "Revisión");
  const std::string block = make("createBlock", "Mañana");
  make("createBlock", "Tarde");

  struct Case {
    const char* command;
    json args;
    const char* shownName;  // nullptr: refused
  };
  // The cases run in order on the same data. Names count as taken regardless of case, so AZUL
  // collides with Azul, and a blank name or an unknown id is also turned down with null. Renaming
  // a tag to its own name in another case must work, which means the search for a clash has to
  // leave out the row being edited. The last case gives two blocks names that differ only in case,
  // and that is allowed.
  const std::vector<Case> cases = {
      {"updateTag", {{"id", tag}, {"name", "AZUL"}, {"color", "#16a34a"}}, nullptr},
      {"updateStatus", {{"ownerId", ""}, {"id", status}, {"name", "inicio"}, {"color", "#16a34a"}}, nullptr},
      {"updateTag", {{"id", tag}, {"name", "  "}, {"color", "#16a34a"}}, nullptr},
      {"updateTag", {{"id", uid("missing")}, {"name", "verde"}, {"color", "#16a34a"}}, nullptr},
      {"updateStatus", {{"ownerId", uid("u-9")}, {"id", status}, {"name", "Otra"}, {"color", "#16a34a"}}, nullptr},
      {"editBlock", {{"id", block}, {"name", " \t"}, {"color", "#16a34a"}}, nullptr},
      {"updateTag", {{"id", tag}, {"name", " Rojo "}, {"color", "#16A34A"}}, "Rojo"},  // its own name, new case
      {"updateStatus", {{"ownerId", ""}, {"id", status}, {"name", "En revisión"}, {"color", "#16a34a"}}, "En revisión"},
      {"editBlock", {{"id", block}, {"name", "tarde"}, {"color", "#16a34a"}}, "tarde"},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, because the accepted ones change the data that later cases start
    // from.
    const std::string before = everything();
    const json answer = call(c.command, c.args);
    if (c.shownName == nullptr) {
      EXPECT_EQ(answer, nullptr) << c.command << " " << c.args.dump();
      EXPECT_EQ(everything(), before) << c.command << " " << c.args.dump();
    } else {
      EXPECT_EQ(answer["name"], c.shownName) << c.command;
      EXPECT_EQ(answer["color"], c.args["color"]) << c.command;
      EXPECT_EQ(number(std::string("SELECT updated_at FROM ") +
                           (c.command == std::string("updateTag")   ? "tags"
                            : c.command == std::string("editBlock") ? "blocks"
                                                                    : "statuses") +
                           " WHERE id = ?",
                       {answer["id"].get<std::string>()}),
                kLater);
    }
  }
  // The renamed block keeps its place ahead of the other one, so a rename does not reorder the
  // list.
  EXPECT_THAT(names(call("listBlocks", space)), ElementsAre("tarde", "Tarde"));
}

TEST_F(Structure, StructureWritesRefuseBadColoursAndMalformedRecordsAndChangeNothing) {
  const json space = {{"ownerId", ""}, {"spaceId", kSeed}};
  json args = space;
  args["name"] = "rojo";
  // Created before the snapshot, so the dump compared below already includes this tag.
  const std::string tag = call("createTag", args)["id"];
  const std::string before = everything();
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  // The colour must be a # and six hexadecimal digits, so a name, a three-digit form, an empty
  // text and "#zzzzzz" all fail. No block has the id made from "k", yet its cases report the bad
  // colour or direction: the arguments are judged before a missing row could answer null. The two
  // insert cases for a block and a status test the record itself, one without an id and one with
  // an empty name.
  const std::vector<Case> cases = {
      {"updateTag", {{"id", tag}, {"name", "rojo"}, {"color", "red"}}, "Color no válido"},
      {"updateStatus",
       {{"ownerId", ""}, {"id", kSeedInicio}, {"name", "Inicio"}, {"color", "#abc"}},
       "Color no válido"},
      {"editBlock", {{"id", uid("k")}, {"name", "x"}, {"color", ""}}, "Color no válido"},
      {"insertTag",
       {{"tag", {{"id", uid("g2")}, {"spaceId", kSeed}, {"name", "x"}, {"color", "#zzzzzz"}}}},
       "Color no válido"},
      {"insertBlock",
       {{"block", {{"spaceId", kSeed}, {"name", "x"}, {"color", "#2563eb"}}}, {"position", 0}},
       "no tiene id"},
      {"insertStatus",
       {{"status", {{"id", uid("s")}, {"spaceId", kSeed}, {"name", ""}, {"color", "#2563eb"}}}, {"position", 0}},
       "no puede estar vacío"},
      {"createTag", {{"ownerId", uid("u-9")}, {"spaceId", kSeed}, {"name", "x"}}, "El espacio no existe"},
      {"moveBlock",
       {{"ownerId", ""}, {"spaceId", kSeed}, {"id", uid("k")}, {"direction", "sideways"}},
       "Dirección desconocida"},
      {"reorderStatuses", {{"ownerId", ""}, {"ids", {kSeedInicio, 3}}}, "solo puede contener textos"},
      {"listBlocks", {{"ownerId", ""}}, "Falta el argumento «spaceId»"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(failure(c.command, c.args), ::testing::HasSubstr(c.text)) << c.command;
    EXPECT_EQ(everything(), before) << c.command;
  }
}

TEST_F(Structure, DeletingAStatusLeavesOnlyThatOwnersActivitiesWithoutStatusAndDirty) {
  // The seeded status ids are the same in every account: u-9's "Inicio" must survive.
  exec(R"SQL(
    INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('00000000-0000-4000-8000-000000000001', 'u-9', 'P', 5);
    INSERT INTO statuses (id, owner_id, space_id, name, color, created_at, updated_at, sync_dirty) VALUES
      ('00000000-0000-4000-8000-000000000010', 'u-9', '00000000-0000-4000-8000-000000000001', 'Inicio', '#64748b', 5, 5, 0);
    INSERT INTO tasks (id, owner_id, text, status_id, created_at, updated_at, sync_dirty) VALUES
      ('mine', '', 'a', '00000000-0000-4000-8000-000000000010', 5, 5, 0),
      ('other', '', 'b', '00000000-0000-4000-8000-000000000011', 5, 5, 0),
      ('theirs', 'u-9', 'c', '00000000-0000-4000-8000-000000000010', 5, 5, 0);
  )SQL");
  EXPECT_EQ(call("removeStatus", {{"ownerId", ""}, {"id", kSeedInicio}}), true);

  EXPECT_EQ(
      number("SELECT COUNT(*) FROM tasks WHERE id = 'mine' AND status_id IS NULL AND updated_at = ? AND sync_dirty = 1",
             {kLater}),
      1);
  EXPECT_EQ(number("SELECT updated_at FROM tasks WHERE id = 'other'"), 5);
  // The status is part of the WHERE clause, so if the link had been cleared no row would match and
  // number() would give -1, not 5.
  EXPECT_EQ(number("SELECT updated_at FROM tasks WHERE id = 'theirs' AND status_id = ?", {kSeedInicio}), 5);
  EXPECT_EQ(number("SELECT deleted_at FROM statuses WHERE owner_id = '' AND id = ?", {kSeedInicio}), kLater);
  EXPECT_EQ(number("SELECT COUNT(*) FROM statuses WHERE owner_id = 'u-9' AND deleted_at IS NULL"), 1);
  // Without an ownerId the listing covers the user's own rows, so the surviving "Inicio" of u-9
  // does not appear.
  EXPECT_THAT(names(call("listStatuses", {{"spaceId", kSeed}})), ElementsAre("En proceso", "Finalizada"));
  EXPECT_EQ(call("removeStatus", {{"ownerId", ""}, {"id", kSeedInicio}}), false);
}

TEST_F(Structure, DeletingATagSoftDeletesItsLinksAtOneInstantAndLeavesTheActivities) {
  exec(R"SQL(
    INSERT INTO tags (id, space_id, name, color, created_at, updated_at, sync_dirty) VALUES
      ('g1', '00000000-0000-4000-8000-000000000001', 'red', '#2563eb', 5, 5, 0),
      ('g2', '00000000-0000-4000-8000-000000000001', 'blue', '#2563eb', 5, 5, 0);
    INSERT INTO tasks (id, text, created_at, updated_at, sync_dirty) VALUES ('t1', 'a', 5, 5, 0), ('t2', 'b', 5, 5, 0);
    INSERT INTO task_tags (task_id, tag_id, created_at, updated_at, deleted_at, sync_dirty) VALUES
      ('t1', 'g1', 5, 5, NULL, 0), ('t2', 'g1', 5, 5, NULL, 0), ('t2', 'g2', 5, 5, NULL, 0), ('t1', 'g2', 5, 5, 77, 0);
  )SQL");
  // An explicit "now" takes the place of the clock, so the tag and its links must carry 4242 and
  // not kLater. The repeat finds no live tag and answers false.
  EXPECT_EQ(call("removeTag", {{"id", uid("g1")}, {"now", 4242}}), true);
  EXPECT_EQ(call("removeTag", {{"id", uid("g1")}}), false);

  EXPECT_EQ(number("SELECT COUNT(*) FROM task_tags WHERE tag_id = 'g1' AND deleted_at = 4242 AND updated_at = 4242 "
                   "AND sync_dirty = 1"),
            2);
  // Both links of the other tag, the live one and the one deleted at 77, keep their update time of
  // 5.
  EXPECT_EQ(number("SELECT COUNT(*) FROM task_tags WHERE tag_id = 'g2' AND updated_at = 5"), 2);
  EXPECT_EQ(number("SELECT deleted_at FROM tags WHERE id = 'g1'"), 4242);
  // Only the links change; the tasks themselves are neither restamped nor marked dirty.
  EXPECT_EQ(number("SELECT COUNT(*) FROM tasks WHERE updated_at = 5 AND sync_dirty = 0"), 2);
}

TEST_F(Structure, DeletingABlockLeavesItsActivitiesWithoutBlockAtTheSameInstant) {
  exec(R"SQL(
    INSERT INTO blocks (id, space_id, name, color, created_at, updated_at, sync_dirty) VALUES
      ('k1', '00000000-0000-4000-8000-000000000001', 'Morning', '#2563eb', 5, 5, 0);
    INSERT INTO tasks (id, text, block_id, deleted_at, created_at, updated_at, sync_dirty) VALUES
      ('t1', 'a', 'k1', NULL, 5, 5, 0), ('t2', 'in the trash', 'k1', 9, 5, 5, 0), ('t3', 'c', NULL, NULL, 5, 5, 0);
  )SQL");
  EXPECT_EQ(call("removeBlock", {{"id", uid("k1")}}), true);
  // Counts t1 and the trashed t2. The task t3 has no block either, but its time is still 5, so the
  // condition on the time keeps it out.
  EXPECT_EQ(number("SELECT COUNT(*) FROM tasks WHERE block_id IS NULL AND updated_at = ? AND sync_dirty = 1", {kLater}),
            2);
  EXPECT_EQ(number("SELECT updated_at FROM tasks WHERE id = 't3'"), 5);
  EXPECT_EQ(number("SELECT deleted_at FROM blocks WHERE id = 'k1'"), kLater);
  EXPECT_EQ(call("listAllBlocks", json::object()), json::array());
}

TEST_F(Structure, MovingAStatusOrBlockSwapsItWithItsNeighbourAndNumbersThemAll) {
  const json space = {{"ownerId", ""}, {"spaceId", kSeed}};
  json args = space;
  args["name"] = "Revisión";
  const std::string review = call("createStatus", args)["id"];
  for (const char* name : {"b", "A", "c"}) {
    args["name"] = name;
    call("createBlock", args);
  }
  // Equal positions fall back to the name, ignoring case.
  exec("UPDATE blocks SET position = 0");
  const json blocks = call("listBlocks", space);
  EXPECT_THAT(names(blocks), ElementsAre("A", "b", "c"));

  // Starts again from the owner and space, which drops the name left over from the creations.
  args = space;
  args["id"] = review;
  args["direction"] = "down";
  // The new status moves past the final one. Being final gives Finalizada its place when a status
  // is created, but does not pin it to the end afterwards.
  EXPECT_THAT(names(call("moveStatus", args)), ElementsAre("Inicio", "En proceso", "Finalizada", "Revisión"));
  std::vector<std::int64_t> positions;
  // Selecting by the new time as well as the owner means that the four positions are found only if
  // all four statuses were rewritten, not just the two that swapped.
  for (const auto& row : core_.store().db().query(
           "SELECT position FROM statuses WHERE owner_id = '' AND updated_at = ? ORDER BY position", {kLater})) {
    positions.push_back(*store::asInt(row.values()[0]));
  }
  EXPECT_THAT(positions, ElementsAre(0, 1, 2, 3));

  args["direction"] = "down";  // already last
  const std::string before = everything();
  EXPECT_THAT(names(call("moveStatus", args)), ElementsAre("Inicio", "En proceso", "Finalizada", "Revisión"));
  // A move past the end answers with the same list and must not write, otherwise rows would be
  // marked dirty for no change.
  EXPECT_EQ(everything(), before);

  // The direction is still "down", and A is first in the list read earlier, so it swaps with b.
  args["id"] = blocks[0]["id"];
  EXPECT_THAT(names(call("moveBlock", args)), ElementsAre("b", "A", "c"));
  // Block c did not change places, but its position goes from 0 to 2. Swapping the numbers of the
  // two neighbours would have had no effect here, since all positions were equal.
  EXPECT_EQ(number("SELECT position FROM blocks WHERE name = ?", {"c"}), 2);
}

TEST_F(Structure, ListsHoldTheLiveRowsOfOneOwnerInTheirOrder) {
  // Both owners have a space with the seeded id, so the owner alone separates their tags. "beta"
  // is inserted before "Alpha" to tell name order from insertion order, and the deleted "aardvark"
  // would come first if deleted rows were listed.
  exec(R"SQL(
    INSERT INTO spaces (id, owner_id, name, created_at) VALUES ('00000000-0000-4000-8000-000000000001', 'u-9', 'P', 5);
    INSERT INTO tags (id, owner_id, space_id, name, color, deleted_at, created_at) VALUES
      ('g1', '', '00000000-0000-4000-8000-000000000001', 'beta', '#2563eb', NULL, 5),
      ('g2', '', '00000000-0000-4000-8000-000000000001', 'Alpha', '#2563eb', NULL, 5),
      ('g3', '', '00000000-0000-4000-8000-000000000001', 'aardvark', '#2563eb', 7, 5),
      ('g4', 'u-9', '00000000-0000-4000-8000-000000000001', 'Gamma', '#2563eb', NULL, 5);
  )SQL");
  EXPECT_THAT(names(call("listTags", {{"spaceId", kSeed}})), ElementsAre("Alpha", "beta"));
  EXPECT_THAT(names(call("listTags", {{"spaceId", kSeed}, {"ownerId", uid("u-9")}})), ElementsAre("Gamma"));
  // The listings across all spaces also cross owners, so the tag of u-9 joins the user's own two.
  // Statuses keep their set order here and are not sorted by name.
  EXPECT_THAT(names(call("listAllTags", json::object())), ElementsAre("Alpha", "beta", "Gamma"));
  EXPECT_THAT(names(call("listAllStatuses", json::object())), ElementsAre("Inicio", "En proceso", "Finalizada"));
}
