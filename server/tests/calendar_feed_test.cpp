// The calendar feed over real HTTP: an account's secret address serves its open, live, dated
// activities (its own and those of the spaces shared with it) in its profile's zone; a new
// address retires the old one, a removed one answers nothing, and a calendar that already has
// the current file gets 304.
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

// Completes a row with the stamps used in these pushes. `deleted_at` becomes null only when the
// caller left it out, so a test can push a deleted row, while `updated_at` is overwritten each
// time and is set through the second argument.
json row(json fields, std::int64_t updatedAt = 100) {
  fields["created_at"] = 1;
  fields["updated_at"] = updatedAt;
  if (!fields.contains("deleted_at")) fields["deleted_at"] = nullptr;
  return fields;
}

// `extra` is merged over the defaults, so it can replace a field such as `done` as well as add one
// such as `due_at`. The merge comes before row(), which therefore keeps a `deleted_at` given in
// `extra`.
json task(const std::string& label, const std::string& space, const std::string& text, json extra = json::object()) {
  json fields = {{"id", uid(label)}, {"owner_id", ""}, {"space_id", uid(space)}, {"text", text},   {"notes", ""},
                 {"done", false},    {"position", 0},  {"timer_ms", 0},          {"elapsed_ms", 0}};
  fields.update(extra);
  return row(fields);
}

// A task joins this space by passing the same label, since both ids come from uid().
json space(const std::string& label, const std::string& name) {
  return row({{"id", uid(label)}, {"owner_id", ""}, {"name", name}, {"position", 0}});
}

// 2025-01-31 09:30 in Madrid, and 2025-03-28 at midnight there (a day without a time).
constexpr std::int64_t kTimed = 1738312200000;
// In UTC this instant is 23:00 on 27 March, as Madrid is one hour ahead on that date. A feed that
// ignored the profile's zone would therefore show the wrong day, and not a midnight either.
constexpr std::int64_t kDay = 1743116400000;

// A missing header reads as an empty string, so callers that need it must check for that.
std::string header(const Reply& reply, const char* name) {
  const auto it = reply.headers.find(name);
  return it == reply.headers.end() ? std::string() : it->second;
}

class CalendarFeedTest : public ServerFixture {
 protected:
  // A push can answer 200 and still report a result per row, so each result is checked too. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void push(const Account& who, const json& changes) {
    const Reply pushed = call("POST", "/desktop/sync/push", {{"changes", changes}}, who.accessToken);
    ASSERT_EQ(pushed.status, 200) << pushed.body.dump();
    for (const auto& [table, results] : pushed.body["results"].items()) {
      for (const auto& result : results) ASSERT_EQ(result["status"], "ok") << table << ": " << result.dump();
    }
  }
  // Each call asks for a new address, which replaces the account's earlier one. It uses EXPECT
  // because the ASSERT macros need a function that returns void; an answer without a path gives an
  // empty string.
  std::string newFeed(const Account& who) {
    const Reply made = call("POST", "/desktop/calendar-feed", nullptr, who.accessToken);
    EXPECT_EQ(made.status, 200) << made.body.dump();
    return made.body.value("path", "");
  }
};

// Only t1 and t2 belong in the file. Each of the others has one reason to be left out: t3 is done,
// t4 has no date, t5 is deleted, t6 sits in a deleted space and t7 hangs from a deleted parent.
TEST_F(CalendarFeedTest, TheSecretAddressServesTheOpenLiveDatedActivitiesInTheProfilesZone) {
  const Account ana = signUp("ana@example.com");
  push(ana, {{"spaces", {space("home", "Casa"), space("gone", "Vieja")}},
             {"user_profile", {row({{"display_name", "Ana"}, {"language", "es"}, {"time_zone", "Europe/Madrid"}})}}});
  push(ana, {{"tasks",
              {task("t1", "home", "Pagar, el alquiler", {{"due_at", kTimed}, {"repeat_rule", "week:1"}}),
               task("t2", "home", "Cumpleaños", {{"due_at", kDay}}),
               task("t3", "home", "Hecha", {{"due_at", kDay}, {"done", true}}), task("t4", "home", "Sin fecha"),
               task("t5", "home", "Borrada", {{"due_at", kDay}, {"deleted_at", 50}}),
               task("t6", "gone", "En un espacio borrado", {{"due_at", kDay}})}}});
  // The space is deleted in a later push, once t6 is in it, with an `updated_at` of 200 against
  // the earlier 100. The rows of t6 and t7 stay live and dated themselves, so the feed has to look
  // at the space and the parent to drop them.
  push(ana,
       {{"spaces",
         {row({{"id", uid("gone")}, {"owner_id", ""}, {"name", "Vieja"}, {"position", 0}, {"deleted_at", 150}}, 200)}},
        {"tasks", {task("t7", "home", "Subtarea de una borrada", {{"due_at", kDay}, {"parent_id", uid("t5")}})}}});

  EXPECT_EQ(call("GET", "/desktop/calendar-feed", nullptr, ana.accessToken).body, json({{"exists", false}}));
  const std::string path = newFeed(ana);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  ASSERT_EQ(path.rfind("/feeds/", 0), 0u);
  EXPECT_EQ(call("GET", "/desktop/calendar-feed", nullptr, ana.accessToken).body["exists"], true);

  // No access token is sent: the address itself is what grants the reading.
  const Reply got = callRaw("GET", path, "");
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(header(got, "Content-Type"), "text/calendar; charset=utf-8");
  const std::string file = got.body.get<std::string>();
  // 1738312200000 is 08:30 UTC, written here as 09:30 local time with its zone. The rule "week:1"
  // becomes a plain FREQ=WEEKLY, since an interval of 1 is the iCalendar default, and the comma in
  // the title must be escaped with a backslash.
  EXPECT_NE(file.find("DTSTART;TZID=Europe/Madrid:20250131T093000\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("RRULE:FREQ=WEEKLY\r\n"), std::string::npos);
  EXPECT_NE(file.find("SUMMARY:Pagar\\, el alquiler\r\n"), std::string::npos);
  EXPECT_NE(file.find("UID:" + uid("t2") + "@pluro\r\n"), std::string::npos);
  EXPECT_NE(file.find("DTSTART;VALUE=DATE:20250328\r\n"), std::string::npos);
  for (const char* left : {"t3", "t4", "t5", "t6", "t7"}) {
    EXPECT_EQ(file.find(uid(left)), std::string::npos) << left << " is not open, live and dated";
  }

  // A calendar that has this file already is told so.
  const std::string tag = header(got, "ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(callRaw("GET", path, "", "", {{"If-None-Match", tag}}).status, 304);
  // A change shows at the next read.
  push(ana, {{"tasks", {task("t8", "home", "Nueva", {{"due_at", kDay}})}}});
  // The old tag is sent again on purpose: a 200 here shows that the new activity changed the tag.
  const Reply after = callRaw("GET", path, "", "", {{"If-None-Match", tag}});
  ASSERT_EQ(after.status, 200);
  EXPECT_NE(after.body.get<std::string>().find("SUMMARY:Nueva\r\n"), std::string::npos);
}

TEST_F(CalendarFeedTest, ANewAddressRetiresTheOldOneAndARemovedOneAnswersNothing) {
  const Account ana = signUp("ana@example.com");
  // Creating an address needs a signed-in account, unlike reading one.
  EXPECT_EQ(call("POST", "/desktop/calendar-feed").status, 401);
  const std::string first = newFeed(ana);
  const std::string second = newFeed(ana);
  EXPECT_NE(first, second);
  EXPECT_EQ(callRaw("GET", first, "").status, 404);
  EXPECT_EQ(callRaw("GET", second, "").status, 200);
  // The last guess decodes to a path with "../" in it; like an unknown token, it must find
  // nothing.
  for (const char* guess :
       {"/feeds/x.ics", "/feeds/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA.ics", "/feeds/%2e%2e%2fetc%2fpasswd.ics"}) {
    EXPECT_EQ(callRaw("GET", guess, "").status, 404) << guess;
  }
  ASSERT_EQ(call("DELETE", "/desktop/calendar-feed", nullptr, ana.accessToken).status, 200);
  EXPECT_EQ(callRaw("GET", second, "").status, 404);
  EXPECT_EQ(call("GET", "/desktop/calendar-feed", nullptr, ana.accessToken).body, json({{"exists", false}}));
}

TEST_F(CalendarFeedTest, TheFeedHoldsTheSharedSpacesActivitiesButNoneOfTheOwnersPrivateOnes) {
  const Account ana = signUp("ana@example.com");
  const Account bob = signUp("bob@example.com");
  push(ana,
       {{"spaces", {space("team", "Equipo"), space("mine", "Mío")}},
        {"tasks",
         {task("s1", "team", "Del equipo", {{"due_at", kDay}}), task("p1", "mine", "Privada", {{"due_at", kDay}})}}});
  ASSERT_EQ(call("POST", "/desktop/spaces/" + uid("team") + "/invites", {{"email", bob.email}}, ana.accessToken).status,
            201);
  // The invitation's id is known only from the invited account's inbox, so its size is asserted
  // before the first entry is read.
  const Reply inbox = call("GET", "/desktop/invites", nullptr, bob.accessToken);
  ASSERT_EQ(inbox.body.size(), 1u);
  ASSERT_EQ(
      call("POST", "/desktop/invites/" + inbox.body[0]["id"].get<std::string>() + "/accept", nullptr, bob.accessToken)
          .status,
      204);

  // Bob has pushed nothing himself, so the team's activity can reach his feed only through the
  // membership. The private one has the same owner and date and differs in its space alone.
  const std::string file = callRaw("GET", newFeed(bob), "").body.get<std::string>();
  EXPECT_NE(file.find("SUMMARY:Del equipo\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("Privada"), std::string::npos);
}

TEST_F(CalendarFeedTest, AFeedReadTooOftenIsRefusedForAWhile) {
  const Account ana = signUp("ana@example.com");
  const std::string path = newFeed(ana);
  int refusedAt = 0;
  // The loop stops at the first 429 and keeps its number. If none comes within 130 reads,
  // `refusedAt` stays 0 and the check below fails.
  for (int i = 1; i <= 130 && refusedAt == 0; ++i) {
    if (callRaw("GET", path, "").status == 429) refusedAt = i;
  }
  EXPECT_EQ(refusedAt, 121) << "120 reads an hour are served";
  // 11 minutes are enough for the block to end, although the hour in which the reads were counted
  // is not over.
  advanceClock(11 * 60 * 1000);
  EXPECT_EQ(callRaw("GET", path, "").status, 200);
}

}  // namespace
}  // namespace pluro::server::testing
