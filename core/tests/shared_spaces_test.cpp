// Sharing for real: computers with their own data folders and keyrings, against the sync
// service on 127.0.0.1, driven through the bridge commands the interface uses. An invitation
// waits for an address that has no account yet; a member works in the owner's space and both
// see each other's work by name; removal and leaving clean up every row of the space on the
// member's computer, counts included; a member cannot change what is the owner's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "store/database.h"
#include "sync_world.h"

namespace pluro::testing {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr std::int64_t kMinutes = 60 * 1000;

class SharedSpaces : public ::testing::Test {
 protected:
  SharedSpaces() : folder_("pluro-sharing-") {}

  void SetUp() override {
    service_ = std::make_unique<LocalService>();
    clock_ = std::make_shared<base::ManualClock>(1773489600000);
  }

  std::unique_ptr<Replica> computer(const std::string& name) {
    return std::make_unique<Replica>(folder_.path() / name, service_->address(), clock_);
  }

  static std::string signUp(Replica& replica, const std::string& email) {
    return replica.call("signUp", {{"email", email}, {"password", kPassword}})["userId"];
  }

  json addTask(Replica& replica, const std::string& ownerId, const std::string& spaceId, const std::string& text) {
    char id[40];
    std::snprintf(id, sizeof id, "aaaaaaaa-0000-4000-8000-%012d", ++tasks_);
    return replica.call("insertTask",
                        {{"task", {{"id", id}, {"text", text}, {"ownerId", ownerId}, {"spaceId", spaceId}}}});
  }

  static json spaceNamed(Replica& replica, const std::string& name) {
    for (const auto& space : replica.call("listSpaces")) {
      if (space["name"] == name) return space;
    }
    return nullptr;
  }

  // Rows on this computer that belong to another owner's stream, in any synced table, and the
  // count groups kept for them.
  static std::int64_t othersRows(Replica& replica) {
    store::Database db(replica.databasePath());
    std::int64_t n = 0;
    for (const char* table : {"spaces", "statuses", "blocks", "tags", "tasks", "task_tags", "task_comments",
                              "local_pending_counts", "local_open_counts", "local_open_tag_counts"}) {
      n += store::asInt(
               db.queryOne(std::string("SELECT count(*) AS n FROM ") + table + " WHERE owner_id <> ''")->get("n"))
               .value_or(0);
    }
    return n;
  }

  // The spaces of `owner` that the sidebar's pending counts name.
  static int countedSpacesOf(Replica& replica, const std::string& owner) {
    int n = 0;
    const json counts = replica.call("countPending");
    for (const auto& [key, count] : counts["porEspacio"].items()) {
      n += key.find(owner) != std::string::npos ? 1 : 0;
    }
    return n;
  }

  // Invites `email` to the space from `owner`, and has `member` accept it.
  static void share(Replica& owner, const std::string& spaceId, Replica& member, const std::string& email) {
    owner.call("inviteToSpace", {{"spaceId", spaceId}, {"email", email}});
    const json invites = member.call("listInvites");
    ASSERT_EQ(invites.size(), 1U);
    member.call("acceptInvite", {{"inviteId", invites[0]["id"]}});
  }

  ScratchFolder folder_;
  std::unique_ptr<LocalService> service_;
  std::shared_ptr<base::ManualClock> clock_;
  int tasks_ = 0;
};

TEST_F(SharedSpaces, TwoPeopleShareASpaceFromAnInvitationBeforeTheAccountToLeavingIt) {
  auto ana = computer("ana");
  const std::string anaId = signUp(*ana, "ana@example.com");
  const json team = ana->call("createSpace", {{"name", "Equipo"}});
  const std::string spaceId = team["id"];
  const std::string planId = addTask(*ana, "", spaceId, "Plan")["id"];
  ana->call("syncNow");

  // Bob has no account yet: the invitation waits for his address.
  const json sent = ana->call("inviteToSpace", {{"spaceId", spaceId}, {"email", "  bob@example.com "}});
  EXPECT_EQ(sent["email"], "bob@example.com");
  const json pending = ana->call("spaceMembers", {{"spaceId", spaceId}, {"ownerId", ""}});
  EXPECT_EQ(pending["isOwner"], true);
  EXPECT_EQ(pending["members"], json::array());
  ASSERT_EQ(pending["invites"].size(), 1U);
  EXPECT_EQ(pending["invites"][0]["email"], "bob@example.com");

  auto bob = computer("bob");
  const std::string bobId = signUp(*bob, "bob@example.com");
  const json invites = bob->call("listInvites");
  ASSERT_EQ(invites.size(), 1U);
  EXPECT_EQ(invites[0]["spaceName"], "Equipo");
  // Ana has no display name: she is named by her e-mail, here and in the directory.
  EXPECT_EQ(invites[0]["from"]["name"], "ana@example.com");
  EXPECT_EQ(bob->call("listPeople")[anaId]["name"], "ana@example.com");

  // Accepting answers once the space is on this computer, without a restart.
  bob->call("acceptInvite", {{"inviteId", invites[0]["id"]}});
  const json shared = spaceNamed(*bob, "Equipo");
  ASSERT_TRUE(shared.is_object());
  EXPECT_EQ(shared["ownerId"], anaId);
  EXPECT_EQ(bob->call("listInvites"), json::array());
  const json bobsView = bob->call("spaceMembers", {{"spaceId", spaceId}, {"ownerId", anaId}});
  EXPECT_EQ(bobsView["isOwner"], false);
  EXPECT_EQ(bobsView["owner"]["userId"], anaId);
  ASSERT_EQ(bobsView["members"].size(), 1U);
  EXPECT_EQ(bobsView["members"][0]["userId"], bobId);

  // Both work in it and see each other's work by name.
  addTask(*bob, anaId, spaceId, "Presupuesto");
  bob->call("addComment", {{"taskId", planId}, {"body", "Yo me encargo"}});
  bob->call("syncNow");
  clock_->advance(3 * kMinutes);  // the shared-by-me list is due again
  ana->call("syncNow");
  EXPECT_EQ(ana->call("sessionState")["sharedByMe"], json::array({spaceId}));
  EXPECT_EQ(ana->call("listPeople")[bobId]["name"], "bob@example.com");
  bool seen = false;
  for (const auto& task : ana->call("listTasks")) {
    if (task["text"] == "Presupuesto") seen = task["createdBy"] == bobId;
  }
  EXPECT_TRUE(seen) << "Ana has Bob's activity, with Bob as its author";
  const json comments = ana->call("listComments", {{"taskId", planId}});
  ASSERT_EQ(comments.size(), 1U);
  EXPECT_EQ(comments[0]["createdBy"], bobId);

  // What is the owner's stays the owner's: a member's rename is refused and changes nothing.
  EXPECT_FALSE(bob->answer("renameSpace", {{"ownerId", anaId}, {"spaceId", spaceId}, {"name", "Mío"}}).ok);
  EXPECT_FALSE(bob->answer("setSpaceColor", {{"ownerId", anaId}, {"spaceId", spaceId}, {"color", nullptr}}).ok);
  EXPECT_FALSE(bob->answer("removeSpace", {{"ownerId", anaId}, {"spaceId", spaceId}}).ok);
  bob->call("syncNow");
  ana->call("syncNow");
  EXPECT_EQ(spaceNamed(*bob, "Equipo")["ownerId"], anaId);
  EXPECT_TRUE(spaceNamed(*ana, "Equipo").is_object());
  EXPECT_EQ(bob->call("sessionState")["pending"], 0);
  // Nor may a member invite or take others out; the service says so in the user's words.
  EXPECT_FALSE(bob->answer("inviteToSpace", {{"spaceId", spaceId}, {"email", "eve@example.com"}}).ok);
  EXPECT_EQ(ana->call("spaceMembers", {{"spaceId", spaceId}, {"ownerId", ""}})["invites"], json::array());
  // Inviting someone already in the space is refused in the user's words too.
  const auto again = ana->answer("inviteToSpace", {{"spaceId", spaceId}, {"email", "bob@example.com"}});
  EXPECT_EQ(again.error, "Esa persona ya está en el espacio.");

  // Leaving: every row of Ana's space leaves Bob's computer, its counts included.
  EXPECT_GT(othersRows(*bob), 0);
  bob->call("leaveSpace", {{"spaceId", spaceId}, {"ownerId", anaId}});
  EXPECT_EQ(othersRows(*bob), 0);
  EXPECT_TRUE(spaceNamed(*bob, "Equipo").is_null());
  EXPECT_EQ(countedSpacesOf(*bob, anaId), 0);
  clock_->advance(3 * kMinutes);
  ana->call("syncNow");
  EXPECT_EQ(ana->call("sessionState")["sharedByMe"], json::array());
  // What Bob did stays in the space.
  EXPECT_EQ(ana->call("listComments", {{"taskId", planId}}).size(), 1U);
}

TEST_F(SharedSpaces, AMemberRemovedWhileOfflineDropsTheSpaceAtItsNextSync) {
  auto ana = computer("ana");
  auto bob = computer("bob");
  auto cleo = computer("cleo");
  const std::string anaId = signUp(*ana, "ana@example.com");
  signUp(*bob, "bob@example.com");
  const std::string cleoId = signUp(*cleo, "cleo@example.com");
  const std::string spaceId = ana->call("createSpace", {{"name", "Equipo"}})["id"];
  addTask(*ana, "", spaceId, "Plan");
  ana->call("syncNow");
  share(*ana, spaceId, *bob, "bob@example.com");
  share(*ana, spaceId, *cleo, "cleo@example.com");
  ASSERT_TRUE(spaceNamed(*cleo, "Equipo").is_object());
  EXPECT_EQ(countedSpacesOf(*cleo, anaId), 1);

  // Cleo is offline while Ana takes her out; Bob stays.
  ana->call("removeMember", {{"spaceId", spaceId}, {"ownerId", ""}, {"userId", cleoId}});
  const json members = ana->call("spaceMembers", {{"spaceId", spaceId}, {"ownerId", ""}});
  ASSERT_EQ(members["members"].size(), 1U);
  EXPECT_EQ(members["members"][0]["email"], "bob@example.com");
  EXPECT_TRUE(spaceNamed(*cleo, "Equipo").is_object()) << "nothing changes before her next sync";

  cleo->call("syncNow");
  EXPECT_TRUE(spaceNamed(*cleo, "Equipo").is_null());
  EXPECT_EQ(othersRows(*cleo), 0);
  EXPECT_EQ(countedSpacesOf(*cleo, anaId), 0) << "the sidebar counts nothing of the space any more";
  bob->call("syncNow");
  EXPECT_EQ(spaceNamed(*bob, "Equipo")["ownerId"], anaId);
  // A second answer to the same removal is refused in the user's words.
  const auto twice = ana->answer("removeMember", {{"spaceId", spaceId}, {"ownerId", ""}, {"userId", cleoId}});
  EXPECT_EQ(twice.error, "Esa persona no está en el espacio.");
}

TEST_F(SharedSpaces, AnAuthorTheDirectoryCannotNameIsLookedUpOncePerSession) {
  auto ana = computer("ana");
  auto bob = computer("bob");
  const std::string anaId = signUp(*ana, "ana@example.com");
  const std::string bobId = signUp(*bob, "bob@example.com");
  const std::string spaceId = ana->call("createSpace", {{"name", "Equipo"}})["id"];
  ana->call("syncNow");
  share(*ana, spaceId, *bob, "bob@example.com");
  addTask(*bob, anaId, spaceId, "De Bob");
  bob->call("syncNow");
  // Bob leaves: his activity stays in the space, and the member list no longer names him.
  bob->call("leaveSpace", {{"spaceId", spaceId}, {"ownerId", anaId}});

  std::atomic<int> memberFetches{0};
  service_->onRequest([&](const std::string& path) {
    if (path.find("/members") != std::string::npos) ++memberFetches;
  });
  // A second computer of Ana's knows nobody: one fetch names nobody new, and is not repeated.
  auto laptop = computer("ana-laptop");
  laptop->call("signIn", {{"email", "ana@example.com"}, {"password", kPassword}});
  EXPECT_EQ(memberFetches.load(), 1);
  laptop->call("syncNow");
  laptop->call("syncNow");
  EXPECT_EQ(memberFetches.load(), 1);
  EXPECT_FALSE(laptop->call("listPeople").contains(bobId));
  // A new session asks once more.
  laptop->call("signOut");
  laptop->call("signIn", {{"email", "ana@example.com"}, {"password", kPassword}});
  EXPECT_EQ(memberFetches.load(), 2);
  service_->onRequest({});
}

}  // namespace
}  // namespace pluro::testing
