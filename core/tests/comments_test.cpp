/*
 * Exercises comments, attachments and the activity log through the dispatcher's commands, and then
 * reads the tables to see what was really stored. The fixture prepares one activity in the seeded
 * space and one in a space owned by somebody else, since permissions differ between the two. Rows
 * that the commands wouldn't produce, such as synchronised comments, are written with SQL first
 * and then judged through the commands. Times are passed in as "now" wherever a result depends on
 * them, so the expected values are exact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "work_fixture.h"

using namespace pluro;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using pluro::testing::at;
using pluro::testing::kHour;
using pluro::testing::kMidnight;
using pluro::testing::kMinute;

// Activity ...6f776e lies in the seeded space and ...736861726564 in the shared one. The
// constructor runs again for each test, so tests can delete or alter both activities without
// affecting one another.
class Comments : public pluro::testing::WorkFixture {
 protected:
  Comments() {
    call("insertTask",
         {{"task", {{"id", "00000000-0000-4000-8000-0000006f776e"}, {"text", "Propia"}, {"spaceId", kSeed}}},
          {"now", at(8, 0)}});
    // The shared space and its activity carry another owner's id, so they are inserted directly.
    // The creation time of 1 ms is relied on by the log tests: it is a valid date, whereas 0
    // counts as none.
    db().exec(
        "INSERT INTO spaces (id, owner_id, name, position, created_at) VALUES ('bdc7bf13-6dd8-46db-8b64-16354a25d1fb', "
        "'3fac7e50-4259-4962-807a-c50192f07570', 'Equipo', 0, 1);"
        "INSERT INTO tasks (id, owner_id, text, space_id, created_at) VALUES ('00000000-0000-4000-8000-736861726564', "
        "'3fac7e50-4259-4962-807a-c50192f07570', 'Compartida', "
        "'bdc7bf13-6dd8-46db-8b64-16354a25d1fb', 1);");
  }

  // An empty optional stores NULL, meaning signed out. This is an UPDATE without a WHERE, so it
  // relies on the sync_state row being there already.
  void signIn(const std::optional<std::string>& user) {
    db().execute("UPDATE sync_state SET user_id = ?", {user ? store::Value(*user) : store::Value(nullptr)});
  }

  // A comment as the sync engine leaves it: clean, possibly with author and server sequence.
  void storedComment(const std::string& id, const std::string& task, const std::optional<std::string>& createdBy,
                     std::optional<std::int64_t> serverSeq) {
    // The owner is copied from the activity's own row, so an unknown task id inserts nothing
    // instead of failing. Both times are 100, which makes any later change to updated_at easy to
    // see.
    db().execute(
        "INSERT INTO task_comments (id, owner_id, task_id, created_by, body, created_at, updated_at, sync_dirty, "
        "server_seq) SELECT ?, owner_id, id, ?, 'Hola', 100, 100, 0, ? FROM tasks WHERE id = ?",
        {id, createdBy ? store::Value(*createdBy) : store::Value(nullptr),
         serverSeq ? store::Value(*serverSeq) : store::Value(nullptr), task});
  }

  // Keeps the order of the answer, because the ordering test compares it position by position.
  std::vector<std::string> listedIds(const std::string& task) {
    std::vector<std::string> ids;
    for (const auto& c : call("listComments", {{"taskId", task}})) ids.push_back(c["id"]);
    return ids;
  }
  // Counts deleted comments too, since they stay in the table with deleted_at set.
  std::int64_t commentCount() { return integer(*db().queryOne("SELECT COUNT(*) AS n FROM task_comments"), "n"); }
};

}  // namespace

// Each case stores one comment, reads the permissions announced by the listing, and then tries the
// edit and the deletion to prove that the commands enforce those same permissions. A comment with
// no author counts as one's own while it has no server sequence; once it has one, its author is
// taken as gone. Someone else's comment can never be edited, but it can be deleted in one's own
// space.
TEST_F(Comments, AuthorshipDecidesWhoMayEditAndDeleteAndARefusalChangesNothing) {
  const std::optional<std::string> me = "u-me", signedOut;
  const struct {
    const char* what;
    std::optional<std::string> user;
    std::optional<std::string> createdBy;
    std::optional<std::int64_t> serverSeq;
    const char* task;
    const char* autoria;
    // Expected both as flags in the listing and as the outcome of the real commands.
    bool edit, remove;
  } cases[] = {
      {"mine, synchronised, own space", me, "u-me", 5, "00000000-0000-4000-8000-0000006f776e", "propio", true, true},
      {"mine, synchronised, shared space", me, "u-me", 5, "00000000-0000-4000-8000-736861726564", "propio", true, true},
      {"written offline, shared space", me, std::nullopt, std::nullopt, "00000000-0000-4000-8000-736861726564",
       "propio", true, true},
      {"written while signed out", signedOut, std::nullopt, std::nullopt, "00000000-0000-4000-8000-0000006f776e",
       "propio", true, true},
      {"author gone, own space", me, std::nullopt, 7, "00000000-0000-4000-8000-0000006f776e", "ausente", false, true},
      {"author gone, shared space", me, std::nullopt, 7, "00000000-0000-4000-8000-736861726564", "ausente", false,
       false},
      {"another member, own space", me, "u-other", 7, "00000000-0000-4000-8000-0000006f776e", "otro", false, true},
      {"another member, shared space", me, "u-other", 7, "00000000-0000-4000-8000-736861726564", "otro", false, false},
      {"signed out, author recorded", signedOut, "u-me", 7, "00000000-0000-4000-8000-736861726564", "otro", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse one comment id, so the previous row must really go; a mark of deletion would
    // still occupy the id.
    db().exec("DELETE FROM task_comments");
    signIn(c.user);
    storedComment("00000000-0000-4000-8000-000000000063", c.task, c.createdBy, c.serverSeq);

    json listed = call("listComments", {{"taskId", c.task}});
    // The checks below index the first element, so an empty list must stop here.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["autoria"], c.autoria);
    EXPECT_EQ(listed[0]["puedeEditar"], c.edit);
    EXPECT_EQ(listed[0]["puedeBorrar"], c.remove);
    // Being on the server follows from the sequence alone, whoever the author is.
    EXPECT_EQ(listed[0]["enServidor"], c.serverSeq.has_value());

    // The dispatcher is asked directly because a refusal is an expected outcome here, and its ok
    // flag is what gets compared.
    auto edit = core_.dispatcher().call(
        "saveComment", {{"id", "00000000-0000-4000-8000-000000000063"}, {"body", "Cambiado"}, {"now", at(12, 0)}});
    EXPECT_EQ(edit.ok, c.edit) << edit.error;
    auto after = row("task_comments", "00000000-0000-4000-8000-000000000063");
    EXPECT_EQ(store::asText(after->get("body")), c.edit ? "Cambiado" : "Hola");
    // A refused edit must leave the stored 100 and the clean flag as they were; otherwise the row
    // would be queued for sync with a change nobody was allowed to make.
    EXPECT_EQ(integer(*after, "updated_at"), c.edit ? at(12, 0) : 100);
    EXPECT_EQ(integer(*after, "sync_dirty"), c.edit ? 1 : 0);

    // Tried on the same row after the edit, whether or not that succeeded. In the case of an
    // absent author in one's own space, the edit is refused and the deletion still goes through.
    auto removal =
        core_.dispatcher().call("deleteComment", {{"id", "00000000-0000-4000-8000-000000000063"}, {"now", at(13, 0)}});
    EXPECT_EQ(removal.ok, c.remove) << removal.error;
    // The row remains in both outcomes; deletion only fills in deleted_at, so NULL here means
    // refused.
    EXPECT_EQ(isNull(*row("task_comments", "00000000-0000-4000-8000-000000000063"), "deleted_at"), !c.remove);
  }
}

// The new comment goes on the shared activity so that the owner it takes over is visibly the
// activity's.
TEST_F(Comments, AddingTrimsTheBodyAndTakesANewIdAndTheActivitysOwner) {
  json added = call("addComment", {{"taskId", "00000000-0000-4000-8000-736861726564"},
                                   {"body", " \n Va bien\ncon saltos \t\n"},
                                   {"now", at(9, 0)}});
  // The pattern is a version 4 UUID in lowercase: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(added["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The id is random, so it is removed before the whole object is compared. That comparison also
  // catches a member added to or dropped from the answer.
  added.erase("id");
  EXPECT_EQ(
      added,
      json::parse(
          R"({"ownerId":"3fac7e50-4259-4962-807a-c50192f07570","taskId":"00000000-0000-4000-8000-736861726564","createdBy":null,"body":"Va bien\ncon saltos",
      "attachmentId":null,"createdAt":)" +
          std::to_string(at(9, 0)) + R"(,"updatedAt":)" + std::to_string(at(9, 0)) +
          R"(,"enServidor":false,"editado":false,"autoria":"propio","puedeEditar":true,
      "puedeBorrar":true})"));
  // No WHERE is needed, as the comment just added is the one row in the table.
  auto stored = *db().queryOne("SELECT * FROM task_comments");
  EXPECT_EQ(integer(stored, "sync_dirty"), 1);
  EXPECT_TRUE(isNull(stored, "created_by"));
  EXPECT_TRUE(isNull(stored, "server_seq"));
}

// Blank text is answered with null and is not an error, both when adding and when saving.
TEST_F(Comments, ABodyOfOnlySpacesStoresNothing) {
  // Mixes ASCII blanks with a no-break space and an ideographic space, so trimming that knew only
  // ASCII would leave text behind and store a comment.
  const char* blank = " \t\n\u00a0\u3000 ";
  EXPECT_TRUE(call("addComment", {{"taskId", "00000000-0000-4000-8000-0000006f776e"}, {"body", blank}}).is_null());
  EXPECT_TRUE(call("insertComment", {{"id", "00000000-0000-4000-8000-000000006331"},
                                     {"ownerId", ""},
                                     {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                                     {"body", blank}})
                  .is_null());
  EXPECT_EQ(commentCount(), 0);

  // Uses the id of the blank attempt above, which must still be free because nothing was stored
  // under it.
  call("insertComment", {{"id", "00000000-0000-4000-8000-000000006331"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "Hecho"},
                         {"now", at(9, 0)}});
  EXPECT_TRUE(call("saveComment", {{"id", "00000000-0000-4000-8000-000000006331"}, {"body", "   "}, {"now", at(10, 0)}})
                  .is_null());
  // Saving blank text neither empties the comment nor deletes it, and the time of its last change
  // stays at 9:00.
  auto stored = row("task_comments", "00000000-0000-4000-8000-000000006331");
  EXPECT_EQ(store::asText(stored->get("body")), "Hecho");
  EXPECT_EQ(integer(*stored, "updated_at"), at(9, 0));
}

// The gap must be greater than 1000 ms: 800 and exactly 1000 don't count as edited, while 2000
// does. The new text is stored in all three cases; only the mark differs.
TEST_F(Comments, EditedOnlyWhenChangedMoreThanASecondAfterWriting) {
  const struct {
    std::int64_t afterMs;
    bool editado;
  } cases[] = {{800, false}, {1000, false}, {2000, true}};
  for (const auto& c : cases) {
    json added = call("addComment",
                      {{"taskId", "00000000-0000-4000-8000-0000006f776e"}, {"body", "Primera"}, {"now", at(9, 0)}});
    json saved = call("saveComment", {{"id", added["id"]}, {"body", "Segunda"}, {"now", at(9, 0) + c.afterMs}});
    EXPECT_EQ(saved["editado"], c.editado) << c.afterMs;
    EXPECT_EQ(saved["body"], "Segunda");
  }
  // Saving the same text again is no edit.
  json added =
      call("addComment", {{"taskId", "00000000-0000-4000-8000-0000006f776e"}, {"body", "Igual"}, {"now", at(9, 0)}});
  // The text is trimmed before it is compared, so " Igual " equals what is stored and isn't an
  // edit, even an hour later.
  EXPECT_EQ(call("saveComment", {{"id", added["id"]}, {"body", " Igual "}, {"now", at(10, 0)}})["editado"], false);
}

// The rows are inserted out of order on purpose. The one from 8:59 comes first although its id is
// the highest, and the two from 9:00 are then ordered by id, ...6331 before ...6332, the reverse
// of their insertion.
TEST_F(Comments, AreListedOldestFirstAndBySameMillisecondById) {
  call("insertComment", {{"id", "00000000-0000-4000-8000-000000006332"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "b"},
                         {"now", at(9, 0)}});
  call("insertComment", {{"id", "00000000-0000-4000-8000-000000006331"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "a"},
                         {"now", at(9, 0)}});
  call("insertComment", {{"id", "00000000-0000-4000-8000-000000006339"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "z"},
                         {"now", at(8, 59)}});
  // The oldest of the four, so it would head the list if deleted comments weren't left out.
  call("insertComment", {{"id", "00000000-0000-4000-8000-0000676f6e65"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "x"},
                         {"now", at(8, 0)}});
  call("deleteComment", {{"id", "00000000-0000-4000-8000-0000676f6e65"}, {"now", at(9, 30)}});
  EXPECT_THAT(listedIds("00000000-0000-4000-8000-0000006f776e"),
              ElementsAre("00000000-0000-4000-8000-000000006339", "00000000-0000-4000-8000-000000006331",
                          "00000000-0000-4000-8000-000000006332"));

  // The deleted row stays, with the deletion time also as its last change and the dirty flag set,
  // so that the deletion itself can be synchronised.
  auto deleted = row("task_comments", "00000000-0000-4000-8000-0000676f6e65");
  EXPECT_EQ(integer(*deleted, "deleted_at"), at(9, 30));
  EXPECT_EQ(integer(*deleted, "updated_at"), at(9, 30));
  EXPECT_EQ(integer(*deleted, "sync_dirty"), 1);
}

// Deletes a comment and then its activity, so the refusals below cover rows that were deleted as
// well as ids that never existed. Both get the same message.
TEST_F(Comments, UnknownRowsAreRefusedAndNothingIsWritten) {
  call("insertComment", {{"id", "00000000-0000-4000-8000-000000006331"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "Hola"},
                         {"now", at(9, 0)}});
  call("deleteComment", {{"id", "00000000-0000-4000-8000-000000006331"}, {"now", at(9, 5)}});
  call("deleteTask", {{"id", "00000000-0000-4000-8000-0000006f776e"}, {"now", at(9, 10)}});

  EXPECT_THAT(refused("addComment", {{"taskId", "00000000-0000-4000-8000-0000006f776e"}, {"body", "Hola"}}),
              HasSubstr("La actividad no existe"));
  EXPECT_THAT(refused("addComment", {{"taskId", "00000000-0000-4000-8000-6e6f626f6479"}, {"body", "Hola"}}),
              HasSubstr("La actividad no existe"));
  EXPECT_THAT(refused("insertComment", {{"id", "00000000-0000-4000-8000-000000006332"},
                                        {"ownerId", "3fac7e50-4259-4962-807a-c50192f07570"},
                                        {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                                        {"body", "Hola"}}),
              HasSubstr("La actividad no existe"));
  // This one succeeds and takes the id that the next call tries to use again with other text.
  call("insertComment", {{"id", "00000000-0000-4000-8000-000000006333"},
                         {"ownerId", "3fac7e50-4259-4962-807a-c50192f07570"},
                         {"taskId", "00000000-0000-4000-8000-736861726564"},
                         {"body", "x"},
                         {"now", at(9, 0)}});
  EXPECT_THAT(refused("insertComment", {{"id", "00000000-0000-4000-8000-000000006333"},
                                        {"ownerId", "3fac7e50-4259-4962-807a-c50192f07570"},
                                        {"taskId", "00000000-0000-4000-8000-736861726564"},
                                        {"body", "y"}}),
              HasSubstr("Ya existe un comentario"));
  EXPECT_THAT(refused("saveComment", {{"id", "00000000-0000-4000-8000-000000006331"}, {"body", "Otra"}}),
              HasSubstr("El comentario no existe"));
  EXPECT_THAT(refused("deleteComment", {{"id", "00000000-0000-4000-8000-000000006331"}}),
              HasSubstr("El comentario no existe"));
  // This comment is already deleted, yet the refusal names the argument: a body of the wrong type
  // is reported ahead of the missing row.
  EXPECT_THAT(refused("saveComment", {{"id", "00000000-0000-4000-8000-000000006331"}, {"body", 3}}), HasSubstr("body"));
  auto c1 = row("task_comments", "00000000-0000-4000-8000-000000006331");
  // Still 9:05, the comment's own deletion, and not the 9:10 at which its activity was deleted.
  EXPECT_EQ(integer(*c1, "deleted_at"), at(9, 5));
  EXPECT_EQ(store::asText(c1->get("body")), "Hola");
  EXPECT_EQ(store::asText(row("task_comments", "00000000-0000-4000-8000-000000006333")->get("body")), "x");
  // The deleted ...6331 and the live ...6333; none of the refused calls added a row.
  EXPECT_EQ(commentCount(), 2);
}

// Builds one activity with every kind of entry this test expects: creation, comments, a file,
// sessions and completion. Two ties are included. Creation and the first comment share 8:00, and
// the last day's sessions share their time with the completion.
TEST_F(Comments, TheLogListsTheActivitysDatedFactsOldestFirstWithAStableOrderForTies) {
  // Used to express next-day times in minutes since the first midnight, the unit of the strings
  // compared below.
  const std::int64_t nextDay = 24 * 60;  // in minutes
  call("insertComment", {{"id", "00000000-0000-4000-8000-006669727374"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "Empiezo"},
                         {"now", at(8, 0)}});
  call("insertComment", {{"id", "00000000-0000-4000-8000-006c61746572"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "Sigo"},
                         {"now", at(9, 0)}});
  // Deleted right away, so it must not appear at minute 541.
  call("insertComment", {{"id", "00000000-0000-4000-8000-0000676f6e65"},
                         {"ownerId", ""},
                         {"taskId", "00000000-0000-4000-8000-0000006f776e"},
                         {"body", "x"},
                         {"now", at(9, 1)}});
  call("deleteComment", {{"id", "00000000-0000-4000-8000-0000676f6e65"}});
  db().execute(
      "INSERT INTO attachments (id, owner_id, task_id, file_name, created_at) VALUES "
      "('f1', '', '00000000-0000-4000-8000-0000006f776e', 'plano.pdf', ?), ('f2', '', "
      "'00000000-0000-4000-8000-0000006f776e', 'viejo.pdf', ?)",
      {at(9, 30), at(9, 31)});
  // Likewise for the second file, which would otherwise show at minute 571.
  db().exec("UPDATE attachments SET deleted_at = 1 WHERE id = 'f2'");
  // Two stretches fall on the first day, lasting 30 and 15 minutes, and one of 20 minutes on the
  // next. The log should give one entry per day, not one per stretch.
  db().execute(
      "INSERT INTO task_sessions (id, owner_id, task_id, started_at, ended_at, created_at) VALUES "
      "('s1', '', '00000000-0000-4000-8000-0000006f776e', ?, ?, 1), ('s2', '', '00000000-0000-4000-8000-0000006f776e', "
      "?, ?, 1), ('s3', '', '00000000-0000-4000-8000-0000006f776e', ?, ?, 1)",
      {at(10, 0), at(10, 30), at(11, 0), at(11, 15), at(33, 0), at(33, 20)});  // s3: 09:00-09:20 the next day
  // Completed when the last stretch closed: the day's sessions come before the completion.
  db().execute("UPDATE tasks SET done = 1, finished_at = ? WHERE id = '00000000-0000-4000-8000-0000006f776e'",
               {at(33, 20)});

  // Hour 40 is 16:00 on the second day, later than all the facts recorded above.
  json log = call("activityLog", {{"taskId", "00000000-0000-4000-8000-0000006f776e"}, {"now", at(40, 0)}});
  std::vector<std::string> shown;
  for (const auto& e : log) {
    // Turns each entry into its kind and its minute since midnight, so that a failure shows the
    // whole order at a glance. For example, 9:30 gives "archivo@570".
    shown.push_back(e["tipo"].get<std::string>() + "@" +
                    std::to_string((e["at"].get<std::int64_t>() - kMidnight) / kMinute));
  }
  // A day's sessions are dated by the end of its last stretch: 11:15 is minute 675, and 9:20 the
  // next day is 1440 + 560. At equal times creation precedes a comment, and sessions precede
  // completion.
  EXPECT_THAT(shown,
              ElementsAre("creada@480", "comentario@480", "comentario@540", "archivo@570", "sesiones@675",
                          "sesiones@" + std::to_string(nextDay + 560), "completada@" + std::to_string(nextDay + 560)));
  // A comment entry carries the comment with its permissions, so a reader of the log can offer
  // editing from there.
  EXPECT_EQ(log[1]["comment"]["body"], "Empiezo");
  EXPECT_EQ(log[1]["comment"]["puedeEditar"], true);
  EXPECT_EQ(log[3]["attachmentId"], "f1");
  EXPECT_EQ(log[3]["fileName"], "plano.pdf");
  EXPECT_EQ(log[4]["day"], "2026-03-14");
  // 30 minutes from 10:00 and 15 from 11:00; the half-hour pause between them isn't counted.
  EXPECT_EQ(log[4]["totalMs"], 45 * kMinute);
  EXPECT_EQ(log[4]["sessions"].size(), 2u);
  EXPECT_EQ(log[5]["day"], "2026-03-15");
  EXPECT_EQ(log[5]["totalMs"], 20 * kMinute);
}

// A stretch whose ended_at is NULL is still running and is measured up to the "now" passed in.
TEST_F(Comments, TheLogCountsARunningStretchUpToNowAndRefusesAnUnknownActivity) {
  // One closed stretch of 10 minutes and one open since 10:00.
  db().execute(
      "INSERT INTO task_sessions (id, owner_id, task_id, started_at, ended_at, created_at) VALUES "
      "('s1', '3fac7e50-4259-4962-807a-c50192f07570', '00000000-0000-4000-8000-736861726564', ?, ?, 1), ('s2', "
      "'3fac7e50-4259-4962-807a-c50192f07570', '00000000-0000-4000-8000-736861726564', ?, NULL, 1)",
      {at(9, 0), at(9, 10), at(10, 0)});
  json log = call("activityLog", {{"taskId", "00000000-0000-4000-8000-736861726564"}, {"now", at(10, 40)}});
  ASSERT_EQ(log.size(), 2u);  // created at 1 ms, then the day
  EXPECT_EQ(log[1]["tipo"], "sesiones");
  // With a stretch still running, the day's entry is dated now, since there is no end to take.
  EXPECT_EQ(log[1]["at"], at(10, 40));
  // 10 closed minutes plus the 40 from 10:00 to 10:40.
  EXPECT_EQ(log[1]["totalMs"], 50 * kMinute);

  // A creation time of 0 is treated as unknown, so just the day's sessions remain.
  db().exec("UPDATE tasks SET created_at = 0 WHERE id = '00000000-0000-4000-8000-736861726564'");
  EXPECT_EQ(call("activityLog", {{"taskId", "00000000-0000-4000-8000-736861726564"}, {"now", at(10, 40)}}).size(), 1u)
      << "no creation entry at 0";
  EXPECT_THAT(refused("activityLog", {{"taskId", "00000000-0000-4000-8000-6e6f626f6479"}}),
              HasSubstr("La actividad no existe"));
}

// Follows two files from insertion through listing to removal, with the refusals for a repeated id
// and an unknown activity in between.
TEST_F(Comments, AttachmentsAreListedOldestFirstAndRemovedAsTombstones) {
  const std::string task = "00000000-0000-4000-8000-0000006f776e";
  const std::string a = "00000000-0000-4000-8000-0000000000a1";
  const std::string b = "00000000-0000-4000-8000-0000000000b1";
  // The path is taken as JSON so that a file without a local copy can be passed as null.
  const auto attach = [&](const std::string& id, const std::string& name, std::int64_t when, const json& path) {
    return call("insertAttachment", {{"id", id},
                                     {"ownerId", ""},
                                     {"taskId", task},
                                     {"fileName", name},
                                     {"mimeType", "image/png"},
                                     {"localPath", path},
                                     {"now", when}});
  };
  // The later file is inserted first, so the listing can't come out right by insertion order
  // alone.
  attach(b, "segundo.png", at(10, 0), nullptr);
  const json first = attach(a, "primero.png", at(9, 0), "/datos/adjuntos/a.png");
  EXPECT_EQ(first["storage"], "local");
  EXPECT_EQ(first["createdAt"], at(9, 0));

  const json listed = call("listAttachments", {{"taskId", task}});
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["fileName"], "primero.png");
  EXPECT_EQ(listed[0]["localPath"], "/datos/adjuntos/a.png");
  // A missing local path stays null in the listing and doesn't turn into an empty text.
  EXPECT_TRUE(listed[1]["localPath"].is_null());
  EXPECT_EQ(integer(*row("attachments", a), "sync_dirty"), 1);

  // The id belongs to the first file, which must keep its name and path; the removal below still
  // finds that path.
  EXPECT_THAT(
      refused(
          "insertAttachment",
          {{"id", a}, {"ownerId", ""}, {"taskId", task}, {"fileName", "x"}, {"mimeType", ""}, {"localPath", nullptr}}),
      HasSubstr("Ya existe"));
  EXPECT_THAT(refused("insertAttachment", {{"id", "00000000-0000-4000-8000-0000000000c1"},
                                           {"ownerId", ""},
                                           {"taskId", "00000000-0000-4000-8000-00000000dead"},
                                           {"fileName", "x"},
                                           {"mimeType", ""},
                                           {"localPath", nullptr}}),
              HasSubstr("no existe"));

  // The removed row comes back so the caller can delete its local copy.
  const json removed = call("removeAttachment", {{"id", a}, {"now", at(11, 0)}});
  EXPECT_EQ(removed["localPath"], "/datos/adjuntos/a.png");
  // The row is kept as a tombstone, dated with the time of removal.
  EXPECT_EQ(integer(*row("attachments", a), "deleted_at"), at(11, 0));
  // Removing it again is answered with null, unlike a deleted comment, where the second deletion
  // is refused. A caller can therefore repeat the removal without handling an error.
  EXPECT_TRUE(call("removeAttachment", {{"id", a}}).is_null());
  const json left = call("listAttachments", {{"taskId", task}});
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0]["id"], b);
}
