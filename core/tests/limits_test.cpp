// Absurd input at the bridge: every command's arguments are held to the same limits (ids in
// UUID form, texts without NUL and within their lengths, times within 1970–2200, known
// enumerations and rules), refused with a text before anything is written. And JSON nested
// beyond the limit never reaches a parsed value.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/json_parse.h"
#include "base/limits.h"
#include "work_fixture.h"

using namespace pluro;
using pluro::testing::uid;
using ::testing::HasSubstr;
using json = nlohmann::json;
namespace lim = base::limits;

namespace {

class Limits : public pluro::testing::WorkFixture {
 protected:
  // Creates the activity that the refused calls aim at, so an "activity not found" cannot take the
  // place of the refusal under test. The events of that creation are dropped, since the tests
  // expect silence afterwards.
  Limits() {
    call("insertTask", {{"task", {{"id", uid("t")}, {"text", "Existing"}, {"dueAt", kTestNowPlusDay}}}});
    events_.clear();
  }

  // Every row that a refused call could have touched, with its last change.
  std::string stored() {
    // Builds one piece per table, its row count and its latest updated_at: a table with one row
    // last changed at 5 adds "tasks=1@5 ". Comparing two such strings shows added and removed rows
    // and newer changes.
    std::string out;
    for (const char* table : {"tasks", "tags", "statuses", "blocks", "spaces", "task_comments", "task_reminders",
                              "task_sessions", "task_tags"}) {
      auto r = db().queryOne(std::string("SELECT count(*) AS n, max(updated_at) AS u FROM ") + table);
      out += std::string(table) + "=" + std::to_string(integer(*r, "n")) + "@" + std::to_string(integer(*r, "u")) + " ";
    }
    return out;
  }

  // One day after the test's present, in milliseconds.
  static constexpr std::int64_t kTestNowPlusDay = pluro::testing::kTestNow + 86'400'000;
};

// Joins `times` copies of `piece`. The space is reserved first because some callers ask for a
// hundred thousand copies.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST_F(Limits, AbsurdArgumentsAreRefusedWithATextAndChangeNothing) {
  // One character over the limit; the test below uses exactly the limit, so together they pin the
  // boundary.
  const std::string longName = repeated("a", lim::kMaxNameLength + 1);
  const std::string longBody = repeated("a", lim::kMaxLongTextLength + 1);
  // The length is given explicitly: built from the literal alone, the string would end at the NUL
  // and hold just "Com".
  const std::string withNul("Com\0pra", 7);
  const std::string t = uid("t");
  // Each case breaks one rule, and `refusal` is a piece of the text that rule gives, so being
  // refused for another reason fails. Several cases put the bad value deeper: the second id of a
  // list, a tag's id inside a record, a time of -1 (before 1970) inside a record. An activity text
  // of one space counts as empty, just as a missing one does.
  struct Case {
    const char* what;
    const char* command;
    json args;
    const char* refusal;  // part of the text
  } cases[] = {
      {"activity text too long", "addTask", {{"ownerId", ""}, {"spaceId", kSeed}, {"text", longName}}, "supera"},
      {"NUL in a text", "editTask", {{"id", t}, {"text", withNul}}, "carácter nulo"},
      {"tag name too long", "createTag", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", longName}}, "supera"},
      {"comment body too long", "addComment", {{"taskId", t}, {"body", longBody}}, "supera"},
      {"notes too long", "updateTaskDetails", {{"id", t}, {"notes", longBody}}, "supera"},
      {"path as an id", "deleteTask", {{"id", "../../etc/passwd"}}, "UUID"},
      {"blank id", "insertTask", {{"task", {{"id", "   "}, {"text", "x"}}}}, "UUID"},
      {"huge id",
       "insertComment",
       {{"id", repeated("f", 100'000)}, {"ownerId", ""}, {"taskId", t}, {"body", "x"}},
       "UUID"},
      {"owner that is no user", "createBlock", {{"ownerId", "me"}, {"spaceId", kSeed}, {"name", "B"}}, "UUID"},
      {"id in a list", "setTaskTags", {{"taskId", t}, {"tagIds", {kSeed, "tag"}}}, "UUID"},
      {"id inside a record's tags",
       "saveTask",
       {{"task", {{"id", t}, {"text", "x"}, {"tags", {{{"id", "g"}, {"name", "n"}}}}}}},
       "UUID"},
      {"earliest time",
       "addTask",
       {{"ownerId", ""}, {"spaceId", kSeed}, {"text", "x"}, {"now", std::numeric_limits<std::int64_t>::min()}},
       "1970 a 2200"},
      {"due date after 2200", "updateTaskDetails", {{"id", t}, {"dueAt", lim::kMaxTime + 1}}, "1970 a 2200"},
      {"time inside a record", "saveTask", {{"task", {{"id", t}, {"text", "x"}, {"startedAt", -1}}}}, "1970 a 2200"},
      {"empty activity text", "insertTask", {{"task", {{"id", uid("new")}, {"text", " "}}}}, "vacío"},
      {"missing activity text", "insertTask", {{"task", {{"id", uid("new")}}}}, "vacío"},
      {"repeat rule that does not parse", "setTaskRepetition", {{"id", t}, {"rule", "every:day"}}, "repetición"},
      {"repeat rule inside a record",
       "saveTask",
       {{"task", {{"id", t}, {"text", "x"}, {"repeat", "day:0"}}}},
       "repetición"},
      {"unknown priority", "updateTaskDetails", {{"id", t}, {"priority", "extreme"}}, "Prioridad desconocida"},
      {"unknown reminder unit",
       "addTaskReminder",
       {{"id", t}, {"amount", 1}, {"unit", "fortnight"}, {"channel", "native"}},
       "unit"},
      {"unknown reminder channel",
       "addTaskReminder",
       {{"id", t}, {"amount", 1}, {"unit", "day"}, {"channel", "fax"}},
       "channel"},
  };
  // Taken once and compared after each case, so a write by one of them is reported under that
  // case's name.
  const std::string before = stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(refused(c.command, c.args), HasSubstr(c.refusal));
    EXPECT_EQ(stored(), before);
  }
  // A refused call must not announce a change either.
  EXPECT_TRUE(events_.empty());
}

TEST_F(Limits, ValuesAtTheLimitsAreAccepted) {
  // Characters are counted, not bytes: ten thousand two-byte letters fit a name.
  const std::string fullName = repeated("ñ", lim::kMaxNameLength);
  // The latest accepted time goes in as the moment of creation and must come back unchanged, as
  // must the text.
  const json added = call("addTask", {{"ownerId", ""}, {"spaceId", kSeed}, {"text", fullName}, {"now", lim::kMaxTime}});
  EXPECT_EQ(added["text"], fullName);
  EXPECT_EQ(added["createdAt"], lim::kMaxTime);
  const json commented = call("addComment", {{"taskId", uid("t")}, {"body", repeated("a", lim::kMaxLongTextLength)}});
  EXPECT_TRUE(commented.is_object());
  // The earliest accepted time, together with a null priority, which is allowed although an
  // unknown priority is refused.
  EXPECT_TRUE(
      call("updateTaskDetails", {{"id", uid("t")}, {"dueAt", lim::kMinTime}, {"priority", nullptr}}).is_object());
  // The seed rows' fixed ids are UUIDs too, and the user's own rows have the owner ''.
  EXPECT_TRUE(call("createTag", {{"ownerId", ""}, {"spaceId", kSeed}, {"name", "casa"}}).is_object());
  // A well-formed rule, against "every:day" and "day:0", which are refused above.
  EXPECT_TRUE(call("setTaskRepetition", {{"id", uid("t")}, {"rule", "week:2"}}).is_object());
}

TEST(JsonNesting, TextsNestedBeyondTheLimitAreRefusedBeforeParsing) {
  // Wraps `inner` in `depth` levels: a depth of 2 with brackets gives "[[1]]".
  auto nested = [](int depth, const std::string& open, const std::string& close, const std::string& inner = "1") {
    return repeated(open, depth) + inner + repeated(close, depth);
  };
  // `problem` is compared just for the refused texts, so the accepted ones leave it as {}. Two
  // cases fix how depth is counted. In the one with brackets inside strings, an escaped quote sits
  // between two runs of brackets, and taking it for the end of the string would count the second
  // run as levels. The unclosed text is also invalid JSON, yet must be reported as too deep, so
  // depth is judged before syntax.
  struct Case {
    const char* what;
    std::string text;
    bool parsed;
    base::JsonProblem problem;
  } cases[] = {
      {"at the limit", nested(lim::kMaxJsonDepth, "[", "]"), true, {}},
      {"one level more", nested(lim::kMaxJsonDepth + 1, "[", "]"), false, base::JsonProblem::TooDeep},
      {"objects count as levels", nested(lim::kMaxJsonDepth + 1, "{\"a\":", "}"), false, base::JsonProblem::TooDeep},
      // The frame that brought the server down: an id nested 58,500 deep.
      {"a deep id", "{\"id\":" + nested(58'500, "[", "]") + ",\"command\":\"x\"}", false, base::JsonProblem::TooDeep},
      {"brackets inside strings", "[\"" + repeated("[", 1000) + "\\\"" + repeated("{", 1000) + "\"]", true, {}},
      {"unclosed and deep", repeated("[", 100'000), false, base::JsonProblem::TooDeep},
      {"not JSON", "{\"id\":", false, base::JsonProblem::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = base::parseBounded(c.text, lim::kMaxFrameBytes);
    EXPECT_EQ(result.value.has_value(), c.parsed);
    if (!c.parsed) {
      EXPECT_EQ(result.problem, c.problem);
    }
  }
  // Valid JSON of 9 bytes against a limit of 8: the size alone is enough to refuse it.
  auto tooLarge = base::parseBounded("[1, 2, 3]", 8);
  EXPECT_FALSE(tooLarge.value);
  EXPECT_EQ(tooLarge.problem, base::JsonProblem::TooLarge);
}

TEST(JsonSurrogates, ALoneSurrogateEscapeIsReadAsTheReplacementCharacter) {
  // Each case: the JSON text of one string, and the string read from it (UTF-8).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("roto \ud83d")", "roto \xEF\xBF\xBD"},
      {R"("\ude00 al principio")", "\xEF\xBF\xBD al principio"},
      {R"("dos altos \ud83d\ud83d")", "dos altos \xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("alto y luego texto \ud83dx")", "alto y luego texto \xEF\xBF\xBDx"},
      {R"("un par entero \ud83d\ude00")", "un par entero \xF0\x9F\x98\x80"},
      {R"("par y suelto \ud83d\ude00\ud83d")", "par y suelto \xF0\x9F\x98\x80\xEF\xBF\xBD"},
      // An escaped backslash followed by "ud83d" is text, not an escape.
      {R"("barra \\ud83d")", "barra \\ud83d"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The string is placed inside an object, so the replacement is tested where texts arrive, as
    // the value of a key.
    auto result = base::parseBounded("{\"name\":" + text + "}", lim::kMaxFrameBytes);
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ((*result.value)["name"].get<std::string>(), expected);
  }
  // A text that is wrong for another reason stays refused.
  EXPECT_FALSE(base::parseBounded(R"({"name": "\ud83d)", lim::kMaxFrameBytes).value.has_value());
  // The result is false when there is nothing to replace, as with a complete pair.
  EXPECT_FALSE(base::replaceLoneSurrogates(R"({"ok": "\ud83d\ude00"})"));
}

// The backup travels as one string argument, so the call's own JSON is shallow. The limit has to
// be applied again when the command parses that string, and before anything is imported.
TEST_F(Limits, ABackupNestedBeyondTheLimitIsRefusedAndImportsNothing) {
  const std::string before = stored();
  const std::string deep =
      "{\"tasks\":[{\"text\":\"x\",\"notes\":" + repeated("[", 87'000) + repeated("]", 87'000) + "}]}";
  EXPECT_THAT(refused("importBackup", {{"text", deep}}), HasSubstr("niveles"));
  EXPECT_EQ(stored(), before);
}
