// Shared spaces over real HTTP: an owner's stream takes a member's rows only for the spaces it
// shares with them, shows them only those spaces, comments stay their authors', and the sharing
// reads (shared list, shared-by-me, members) describe who sees what.
#include <set>

#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

// Completes a row with its times. updated_at is overwritten even if the fields carry one:
// row(spaceRow(...), 200) turns the 100 that spaceRow set into 200. A deleted_at already in the
// fields is kept; otherwise the row is sent as not deleted.
json row(json fields, std::int64_t updatedAt = 100) {
  fields["created_at"] = 1;
  fields["updated_at"] = updatedAt;
  if (!fields.contains("deleted_at")) fields["deleted_at"] = nullptr;
  return fields;
}

// An activity as a client sends it, every NOT NULL column filled; `label` names its id.
json taskIn(const std::string& label, const std::string& spaceId, const std::string& owner = "") {
  // `owner` names the account whose stream the row is meant for. The tests leave it empty when an
  // account pushes to its own stream, and a member pushing into Ana's must name her.
  return row({{"id", uid(label)},
              {"owner_id", owner},
              {"space_id", spaceId},
              {"text", "Actividad " + label},
              {"notes", ""},
              {"done", false},
              {"position", 0},
              {"timer_ms", 0},
              {"elapsed_ms", 0}});
}

json spaceRow(const std::string& label, const std::string& name, const std::string& owner = "") {
  return row({{"id", uid(label)}, {"owner_id", owner}, {"name", name}, {"position", 0}});
}

// A comment labelled `label` on the activity labelled `task`.
json comment(const std::string& label, const std::string& task, const std::string& body, const std::string& owner,
             std::int64_t updatedAt = 100) {
  // Edits of one comment need rising times (100, 200, 300...), so that a refusal comes from who is
  // editing and not from the version being older than the stored one.
  return row(
      {{"id", uid(label)}, {"owner_id", owner}, {"task_id", uid(task)}, {"body", body}, {"attachment_id", nullptr}},
      updatedAt);
}

// Each test starts with Ana's rows stored and nothing shared yet; Bob has an account but no access
// until share is called. Labels become ids through uid, so "a1" here and uid("a1") in a test name
// the same row.
class SharingTest : public ServerFixture {
 protected:
  void SetUp() override {
    // The base SetUp starts the service that the sign-ups call.
    ServerFixture::SetUp();
    ana = signUp("ana@example.com");
    bob = signUp("bob@example.com");
    // Ana has a space she will share, a private one, and private rows of other kinds.
    const Reply pushed =
        push(ana, {{"spaces", {spaceRow("shared", "Equipo"), spaceRow("private", "Mío")}},
                   {"tasks", {taskIn("a1", uid("shared")), taskIn("a2", uid("private"))}},
                   {"attendance", {row({{"id", uid("day1")}, {"check_in", 1}, {"check_out", nullptr}})}},
                   {"user_profile", {row({{"display_name", "Ana G."}, {"avatar", nullptr}, {"language", "es"}})}}});
    ASSERT_EQ(pushed.status, 200);
    // The push answers 200 even when single rows are refused, so each row's result is checked. A
    // row missing here would let later checks that Bob cannot see it pass for the wrong reason.
    for (const auto& [table, results] : pushed.body["results"].items()) {
      for (const auto& result : results) ASSERT_EQ(result["status"], "ok") << table << ": " << result.dump();
    }
  }

  // Pushes as `who`; whose stream a row goes to is decided by the row's owner_id, not by this
  // argument.
  Reply push(const Account& who, const json& changes) {
    return call("POST", "/desktop/sync/push", {{"changes", changes}}, who.accessToken);
  }

  // Takes an invitation from Ana through to acceptance, as the two clients would. The inbox must
  // hold exactly this one, so `with` may have no other invitation pending; an accepted one leaves
  // the inbox, which is why a test can share two spaces with Bob in turn. A failed ASSERT ends
  // only this helper, not the test that called it.
  void share(const std::string& label, const Account& with) {
    const Reply invited =
        call("POST", "/desktop/spaces/" + uid(label) + "/invites", {{"email", with.email}}, ana.accessToken);
    ASSERT_EQ(invited.status, 201) << invited.body.dump();
    const Reply inbox = call("GET", "/desktop/invites", nullptr, with.accessToken);
    ASSERT_EQ(inbox.body.size(), 1U);
    EXPECT_EQ(inbox.body[0]["from"]["display_name"], "Ana G.");
    ASSERT_EQ(call("POST", "/desktop/invites/" + inbox.body[0]["id"].get<std::string>() + "/accept", nullptr,
                   with.accessToken)
                  .status,
              204);
  }

  // Reads one page of a stream after `since` and flattens it to pairs of table and row. It does
  // not follow hasMore, which is enough for the few rows here with the fixture's 1000 rows per
  // page. An empty `owner` reads the caller's own stream.
  std::vector<std::pair<std::string, json>> pullOwner(const Account& who, const std::string& owner,
                                                      std::int64_t since = 0) {
    const Reply reply =
        call("GET", "/desktop/sync/pull?since=" + std::to_string(since) + "&owner=" + owner, nullptr, who.accessToken);
    EXPECT_EQ(reply.status, 200);
    std::vector<std::pair<std::string, json>> rows;
    for (const auto& [table, list] : reply.body["changes"].items()) {
      for (const auto& r : list) rows.emplace_back(table, r);
    }
    return rows;
  }

  Account ana;
  Account bob;
};

TEST_F(SharingTest, AnUnsharedOwnersStreamRefusesPushesAndShowsNothing) {
  // The space exists and the row is well formed, so only the missing membership can refuse it.
  const Reply pushed = push(bob, {{"tasks", {taskIn("b1", uid("shared"), ana.userId)}}});
  ASSERT_EQ(pushed.status, 200);
  EXPECT_EQ(pushed.body["results"]["tasks"][0]["status"], "denied");
  EXPECT_TRUE(pullOwner(bob, ana.userId).empty());
  EXPECT_EQ(call("GET", "/desktop/sync/shared", nullptr, bob.accessToken).body, json::array());
  EXPECT_EQ(
      call("GET", "/desktop/spaces/" + uid("shared") + "/members?owner=" + ana.userId, nullptr, bob.accessToken).status,
      404);
}

TEST_F(SharingTest, AMemberWritesOnlyIntoTheSharedSpaceAndSeesOnlyIt) {
  share("shared", bob);
  // One push mixes rows that are allowed and rows that are not: the answer is 200 as a whole and
  // each row is judged alone. The space's new name carries time 200 against the stored 100, so it
  // is not refused for being old.
  const Reply pushed =
      push(bob, {{"spaces", {row(spaceRow("shared", "Renombrado", ana.userId), 200)}},
                 {"tasks",
                  {taskIn("b1", uid("shared"), ana.userId), taskIn("b2", uid("private"), ana.userId),
                   taskIn("a2", uid("shared"), ana.userId)}},
                 {"attendance", {row({{"id", uid("x")}, {"owner_id", ana.userId}, {"check_in", 1}})}}});
  ASSERT_EQ(pushed.status, 200);
  const auto& tasks = pushed.body["results"]["tasks"];
  EXPECT_EQ(pushed.body["results"]["spaces"][0]["status"], "denied");  // only the owner renames
  EXPECT_EQ(tasks[0]["status"], "ok");
  EXPECT_EQ(tasks[1]["status"], "denied");  // a space Ana does not share
  EXPECT_EQ(tasks[2]["status"], "denied");  // pulling Ana's private activity into the shared space
  EXPECT_EQ(pushed.body["results"]["attendance"][0]["status"], "denied");

  std::set<std::string> seen;
  for (const auto& [table, r] : pullOwner(bob, ana.userId)) {
    seen.insert(table + ":" + r.value("id", std::string("1")));
    EXPECT_EQ(r["owner_id"], ana.userId);
    if (r["id"] == uid("b1")) {
      // Bob's activity belongs to Ana's stream, so owner_id is hers while created_by keeps him as
      // author.
      EXPECT_EQ(r["created_by"], bob.userId);
    }
    if (r["id"] == uid("a1")) {
      EXPECT_EQ(r["created_by"], ana.userId);
    }
  }
  // Comparing the whole set also proves what is absent: the private space, a2, b2, the attendance
  // day and Ana's profile.
  EXPECT_EQ(seen, (std::set<std::string>{"spaces:" + uid("shared"), "tasks:" + uid("a1"), "tasks:" + uid("b1")}));

  // Ana's own stream carries Bob's activity with him as its author.
  bool found = false;
  for (const auto& [table, r] : pullOwner(ana, ""))
    found = found || (r["id"] == uid("b1") && r["created_by"] == bob.userId);
  EXPECT_TRUE(found);

  const Reply shared = call("GET", "/desktop/sync/shared", nullptr, bob.accessToken);
  EXPECT_EQ(shared.body, json::array({{{"owner_id", ana.userId}, {"space_id", uid("shared")}}}));
  EXPECT_EQ(call("GET", "/desktop/spaces/shared-by-me", nullptr, ana.accessToken).body,
            json::array({{{"space_id", uid("shared")}}}));
  // Being a member does not count as sharing: Bob has shared nothing of his own.
  EXPECT_EQ(call("GET", "/desktop/spaces/shared-by-me", nullptr, bob.accessToken).body, json::array());

  const std::string membersPath = "/desktop/spaces/" + uid("shared") + "/members";
  // A member has to name the owner in the query; the owner's own request further down leaves it
  // out.
  const Reply asMember = call("GET", membersPath + "?owner=" + ana.userId, nullptr, bob.accessToken);
  ASSERT_EQ(asMember.status, 200);
  EXPECT_EQ(asMember.body["owner"]["user_id"], ana.userId);
  EXPECT_EQ(asMember.body["owner"]["display_name"], "Ana G.");
  ASSERT_EQ(asMember.body["members"].size(), 1U);
  EXPECT_EQ(asMember.body["members"][0]["email"], "bob@example.com");
  EXPECT_EQ(asMember.body["is_owner"], false);
  const Reply asOwner = call("GET", membersPath, nullptr, ana.accessToken);
  EXPECT_EQ(asOwner.body["is_owner"], true);
  EXPECT_EQ(asOwner.body["members"].size(), 1U);

  // Leaving ends it all: no stream, no pushes.
  EXPECT_EQ(call("DELETE", membersPath + "/" + bob.userId + "?owner=" + ana.userId, nullptr, bob.accessToken).status,
            204);
  EXPECT_EQ(call("GET", "/desktop/sync/shared", nullptr, bob.accessToken).body, json::array());
  // b1 is gone from his view too, although he wrote it, because it lives in Ana's stream.
  EXPECT_TRUE(pullOwner(bob, ana.userId).empty());
  // b1 was accepted into this same space earlier, so the refusal of b3 comes from having left.
  EXPECT_EQ(push(bob, {{"tasks", {taskIn("b3", uid("shared"), ana.userId)}}}).body["results"]["tasks"][0]["status"],
            "denied");
}

TEST_F(SharingTest, AJoiningMemberReceivesTheSpacesEarlierRowsFromAnAdvancedCursor) {
  // Bob already reads Ana's stream for another space, far past the rows of the one he joins next.
  ASSERT_EQ(push(ana, {{"spaces", {spaceRow("second", "Otro")}}}).body["results"]["spaces"][0]["status"], "ok");
  // The order matters: `second` was pushed after the rows of SetUp, so reading it moves Bob's
  // cursor past the positions that `shared` and a1 were first given.
  share("second", bob);
  const Reply first = call("GET", "/desktop/sync/pull?since=0&owner=" + ana.userId, nullptr, bob.accessToken);
  const std::int64_t cursor = first.body["cursor"];
  share("shared", bob);
  std::set<std::string> ids;
  // A pull returns only what lies after the cursor, so joining must make the older rows appear
  // beyond it. Without that, Bob would never receive them unless he read again from 0.
  for (const auto& [table, r] : pullOwner(bob, ana.userId, cursor)) ids.insert(r["id"].get<std::string>());
  // `second` is not expected, since he already has it, and a2 stays hidden in the private space.
  EXPECT_EQ(ids, (std::set<std::string>{uid("shared"), uid("a1")}));
}

TEST_F(SharingTest, CommentsStayTheirAuthors) {
  share("shared", bob);
  ASSERT_EQ(push(bob, {{"task_comments", {comment("c1", "a1", "hola", ana.userId)}}})
                .body["results"]["task_comments"][0]["status"],
            "ok");

  // Ana owns the space but may not rewrite Bob's words; the refusal puts Bob's text back in her stream.
  const Reply edit = push(ana, {{"task_comments", {comment("c1", "a1", "cambiado", "", 200)}}});
  EXPECT_EQ(edit.body["results"]["task_comments"][0]["status"], "denied");
  // For this refusal, server_seq is the position at which Bob's version was put back.
  const std::int64_t bumped = edit.body["results"]["task_comments"][0]["server_seq"];
  bool restored = false;
  // `since` is exclusive, so the pull starts one position earlier: if the row was put back at 12,
  // since=11 returns it.
  for (const auto& [table, r] : pullOwner(ana, ana.userId, bumped - 1)) {
    restored = restored || (r["id"] == uid("c1") && r["body"] == "hola" && r["created_by"] == bob.userId);
  }
  EXPECT_TRUE(restored);

  // Bob edits his own; Ana may delete it in her space.
  EXPECT_EQ(push(bob, {{"task_comments", {comment("c1", "a1", "hola de nuevo", ana.userId, 300)}}})
                .body["results"]["task_comments"][0]["status"],
            "ok");
  // The body repeats Bob's latest text, so the deletion is the only change asked for, and 400 is
  // newer than his edit at 300.
  json removal = comment("c1", "a1", "hola de nuevo", "", 400);
  removal["deleted_at"] = 400;
  EXPECT_EQ(push(ana, {{"task_comments", {removal}}}).body["results"]["task_comments"][0]["status"], "ok");

  // A comment of Ana's cannot be touched by Bob either.
  ASSERT_EQ(
      push(ana, {{"task_comments", {comment("c2", "a1", "mío", "")}}}).body["results"]["task_comments"][0]["status"],
      "ok");
  // Again newer than the stored version (500 against 100), so age does not explain the refusal:
  // Bob is neither the comment's author nor the space's owner.
  json bobDeletes = comment("c2", "a1", "mío", ana.userId, 500);
  bobDeletes["deleted_at"] = 500;
  EXPECT_EQ(push(bob, {{"task_comments", {bobDeletes}}}).body["results"]["task_comments"][0]["status"], "denied");
}

TEST_F(SharingTest, InvitationsAnswerTheirStates) {
  const std::string invitesPath = "/desktop/spaces/" + uid("shared") + "/invites";
  // The capitals check that addresses are compared without regard to case: the account was
  // registered in lower case.
  const Reply self = call("POST", invitesPath, {{"email", "ANA@example.com"}}, ana.accessToken);
  EXPECT_EQ(self.status, 409);
  EXPECT_EQ(self.body["message"], "Ese espacio ya es tuyo.");
  EXPECT_EQ(call("POST", "/desktop/spaces/" + uid("nope") + "/invites", {{"email", "bob@example.com"}}, ana.accessToken)
                .status,
            404);

  const Reply invited = call("POST", invitesPath, {{"email", "bob@example.com"}}, ana.accessToken);
  // Fatal, because the id read next would be null and its conversion to a string would throw.
  ASSERT_EQ(invited.status, 201);
  const std::string id = invited.body["id"];
  // The exact list also shows that the refused invitation to herself left nothing behind.
  EXPECT_EQ(call("GET", "/desktop/spaces/" + uid("shared") + "/members", nullptr, ana.accessToken).body["invites"],
            json::array({{{"id", id}, {"email", "bob@example.com"}}}));
  // Only the invited account answers; an answered invitation is no longer pending.
  EXPECT_EQ(call("POST", "/desktop/invites/" + id + "/accept", nullptr, ana.accessToken).status, 404);
  // Ana's attempt just above must leave the invitation pending, or this rejection would not get
  // its 204.
  EXPECT_EQ(call("POST", "/desktop/invites/" + id + "/reject", nullptr, bob.accessToken).status, 204);
  // The right account answering too late gets 409, where the wrong account got 404.
  const Reply late = call("POST", "/desktop/invites/" + id + "/accept", nullptr, bob.accessToken);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["message"], "Esa invitación ya no está pendiente.");
  EXPECT_EQ(call("GET", "/desktop/sync/shared", nullptr, bob.accessToken).body, json::array());

  // A rejection does not bar a second invitation; this one Ana withdraws herself.
  const Reply again = call("POST", invitesPath, {{"email", "bob@example.com"}}, ana.accessToken);
  EXPECT_EQ(call("DELETE", "/desktop/invites/" + again.body["id"].get<std::string>(), nullptr, ana.accessToken).status,
            204);
  // Neither the rejected nor the withdrawn invitation remains in the inbox.
  EXPECT_EQ(call("GET", "/desktop/invites", nullptr, bob.accessToken).body, json::array());
}

TEST_F(SharingTest, AnInvitationToAnAddressWithoutAnAccountWaitsUntilItRegisters) {
  const std::string invitesPath = "/desktop/spaces/" + uid("shared") + "/invites";
  // The address is sent with spaces around it and capitals, yet must match the plain form that
  // registers below. The invitation is tied to the address, as there is no account yet.
  ASSERT_EQ(call("POST", invitesPath, {{"email", " Cleo@Example.com "}}, ana.accessToken).status, 201);
  const Account cleo = signUp("cleo@example.com");
  const Reply inbox = call("GET", "/desktop/invites", nullptr, cleo.accessToken);
  ASSERT_EQ(inbox.body.size(), 1U);
  EXPECT_EQ(inbox.body[0]["space_name"], "Equipo");
  EXPECT_EQ(inbox.body[0]["from"]["user_id"], ana.userId);
  EXPECT_EQ(call("GET", "/desktop/invites", nullptr, bob.accessToken).body, json::array()) << "nobody else sees it";
}

TEST_F(SharingTest, ASpaceKeepsABoundedNumberOfUnansweredInvitations) {
  const std::string invitesPath = "/desktop/spaces/" + uid("shared") + "/invites";
  // The addresses p0 to p99 are all different and none has an account, so nothing is answered
  // during the loop and all 100 stay pending.
  for (int i = 0; i < 100; ++i) {
    const Reply sent =
        call("POST", invitesPath, {{"email", "p" + std::to_string(i) + "@example.com"}}, ana.accessToken);
    ASSERT_EQ(sent.status, 201) << i;
  }
  const Reply refused = call("POST", invitesPath, {{"email", "one-more@example.com"}}, ana.accessToken);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body["message"], "Ese espacio ya tiene demasiadas invitaciones sin contestar.");
  // Still 100: the refused invitation was not stored.
  EXPECT_EQ(
      call("GET", "/desktop/spaces/" + uid("shared") + "/members", nullptr, ana.accessToken).body["invites"].size(),
      100U);
  // Sending one already pending again is not a new invitation, and is still answered.
  EXPECT_EQ(call("POST", invitesPath, {{"email", "p7@example.com"}}, ana.accessToken).status, 200);
}

}  // namespace
}  // namespace pluro::server::testing
