// Account deletion over real HTTP: a deleted account is refused everywhere with the pending state,
// the right password alone earns a one-time restore token, a restore brings everything back, and
// after the restore period the account is erased while what it wrote in others' spaces stays.
#include <regex>

#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

// Drives an account through deletion, refusal, restore and erasure by sending requests to the
// service and moving its clock instead of waiting. The helpers wrap the sign-in, restore and pull
// calls; the tests chain them, feeding the token of a refused sign-in into a restore, or a pull's
// cursor into a later pull. Erasure happens when something triggers it, so one test starts a
// second service over the same storage and another signs in late, and both then look into the
// storage directly. Times are in milliseconds.
constexpr std::int64_t kMinute = 60 * 1000;
// 86,400,000 ms. The 64-bit type matters: the 30 days used below are 2,592,000,000 ms, more than a
// 32-bit int holds.
constexpr std::int64_t kDay = 24 * 60 * kMinute;
// Has to equal the password signUp registers, because the tests sign in with it to accounts made
// there.
constexpr const char* kPassword = "correct horse";

// Adds the timestamps to a pushed row, replacing any the caller set. The fixed updated_at of 100
// lets a test make a newer edit by sending a larger number.
json row(json fields) {
  fields["created_at"] = 1;
  fields["updated_at"] = 100;
  fields["deleted_at"] = nullptr;
  return fields;
}

class DeletionTest : public ServerFixture {
 protected:
  Reply login(const std::string& email, const std::string& password, const std::string& deviceId = "") {
    json body{{"email", email}, {"password", password}, {"deviceName", "Pluro (Test)"}};
    // An empty id is left out of the request altogether, which asks for a new device; a given id
    // asks to keep that one.
    if (!deviceId.empty()) body["deviceId"] = deviceId;
    return call("POST", "/desktop/auth/login", body);
  }
  Reply restore(const std::string& token, const std::string& deviceId = "") {
    json body{{"restoreToken", token}, {"deviceName", "Pluro (Test)"}};
    if (!deviceId.empty()) body["deviceId"] = deviceId;
    return call("POST", "/desktop/auth/restore", body);
  }
  // Deletes the account and answers the restore token a sign-in then earns.
  std::string deleteAndSignIn(const Account& who) {
    // The non-fatal EXPECT is needed in a helper that returns a value, since a fatal ASSERT
    // returns without one.
    EXPECT_EQ(call("DELETE", "/desktop/account", nullptr, who.accessToken).status, 200);
    const Reply refused = login(who.email, kPassword);
    EXPECT_EQ(refused.status, 403) << refused.body.dump();
    // Falls back to an empty string when the field is absent, so a failed step shows up as a
    // refused token later and not as an exception here.
    return refused.body.value("restoreToken", "");
  }
  // Reads the caller's own stream unless an owner is given. The default position 0 reads from the
  // start; passing an earlier answer's cursor gives what has moved since.
  json pull(const Account& who, const std::string& owner = "", std::int64_t since = 0) {
    std::string path = "/desktop/sync/pull?since=" + std::to_string(since);
    if (!owner.empty()) path += "&owner=" + owner;
    const Reply reply = call("GET", path, nullptr, who.accessToken);
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body;
  }
};

TEST_F(DeletionTest, ADeletedAccountIsRefusedEverywhereUntilARestoreBringsItBack) {
  const Account ana = signUp("ana@example.com");
  const Reply otherComputer = login(ana.email, kPassword);
  const json home = row({{"id", uid("s1")}, {"name", "Casa"}, {"position", 0}});
  ASSERT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"spaces", {home}}}}}, ana.accessToken)
                .body["results"]["spaces"][0]["status"],
            "ok");

  const Reply deleted = call("DELETE", "/desktop/account", nullptr, ana.accessToken);
  ASSERT_EQ(deleted.status, 200);
  const std::string purgeAt = deleted.body["purgeAt"];
  EXPECT_TRUE(std::regex_match(purgeAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << purgeAt;
  const json pending{{"message", "Esta cuenta está programada para eliminarse."},
                     {"code", "account_pending_deletion"},
                     {"purgeAt", purgeAt}};

  // Every computer of the account is told why at its next call or renewal, and none is renewed.
  const Reply call1 = call("GET", "/desktop/sync/shared", nullptr, otherComputer.body["accessToken"]);
  EXPECT_EQ(call1.status, 401);
  EXPECT_EQ(call1.body, pending);
  for (const std::string& token : {ana.refreshToken, otherComputer.body["refreshToken"].get<std::string>()}) {
    const Reply renewal = call("POST", "/desktop/auth/refresh", {{"refreshToken", token}});
    EXPECT_EQ(renewal.status, 401);
    EXPECT_EQ(renewal.body, pending);
  }
  const Reply again = call("DELETE", "/desktop/account", nullptr, ana.accessToken);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["message"], "Esta cuenta ya se eliminó.");

  // A wrong password learns nothing: the answer is that of an unknown account.
  const Reply wrong = login(ana.email, "not the password");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, login("nobody@example.com", kPassword).body);

  const Reply signUpAgain =
      call("POST", "/desktop/auth/register", {{"email", "ANA@example.com"}, {"password", "a new one!"}});
  EXPECT_EQ(signUpAgain.status, 409);
  EXPECT_EQ(signUpAgain.body["message"], "Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.");

  const Reply refused = login(ana.email, kPassword);
  ASSERT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["message"],
            "Esta cuenta está programada para eliminarse. Puedes recuperarla antes de que se borre.");
  EXPECT_EQ(refused.body["code"], "account_pending_deletion");
  EXPECT_EQ(refused.body["purgeAt"], purgeAt);
  ASSERT_TRUE(refused.body["restoreToken"].is_string());

  const Reply restored = restore(refused.body["restoreToken"], ana.deviceId);
  ASSERT_EQ(restored.status, 200) << restored.body.dump();
  EXPECT_EQ(restored.body["user"]["id"], ana.userId);
  EXPECT_EQ(restored.body["user"]["email"], ana.email);
  EXPECT_EQ(restored.body["device"]["id"], ana.deviceId);
  const Account back{ana.userId, ana.email, restored.body["accessToken"], restored.body["refreshToken"], ana.deviceId};
  EXPECT_EQ(pull(back)["changes"]["spaces"][0]["id"], uid("s1"));
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", back.refreshToken}}).status, 200);
  EXPECT_EQ(login(ana.email, kPassword).status, 200);
  // Sessions from before the deletion stay ended.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}}).body["message"],
            "Sesión inválida o expirada.");
}

// Gathers three tokens: `early`, left to expire, then `fresh` and `spare`, both current. Restoring
// with `fresh` must use it up and cancel `spare`.
TEST_F(DeletionTest, ARestoreTokenWorksOnceAndOnlyForAShortWhile) {
  const Account ana = signUp("ana@example.com");
  const std::string early = deleteAndSignIn(ana);
  // One millisecond past 15 minutes, 900,001 ms in all, so `early` has expired while the account
  // is still far from its purge date.
  advanceClock(15 * kMinute + 1);
  const Reply second = login(ana.email, kPassword);
  ASSERT_EQ(second.status, 403);
  const std::string fresh = second.body["restoreToken"];
  // Asking for a second token does not cancel the first: `fresh` is older than `spare` and still
  // restores the account below.
  const std::string spare = login(ana.email, kPassword).body["restoreToken"];

  const std::string expired = "El plazo para recuperar la cuenta desde este aviso terminó. Vuelve a iniciar sesión.";
  // An expired token and one that never existed get the same answer, so the reply does not reveal
  // which of the two it was.
  for (const std::string& token : {early, std::string("made-up")}) {
    const Reply refused = restore(token);
    EXPECT_EQ(refused.status, 401) << token;
    EXPECT_EQ(refused.body["message"], expired) << token;
  }
  EXPECT_EQ(call("POST", "/desktop/auth/restore", json::object()).status, 400);

  const Reply restored = restore(fresh);
  ASSERT_EQ(restored.status, 200);
  EXPECT_NE(restored.body["device"]["id"], ana.deviceId);  // no device id sent: a new device, as at sign-in
  // Used, and every other token of that notice dies with the restore.
  for (const std::string& token : {fresh, spare}) EXPECT_EQ(restore(token).body["message"], expired);
}

TEST_F(DeletionTest, AfterThePurgeDateTheAccountIsErasedAndItsCommentsInOthersSpacesLoseTheirAuthor) {
  Account ana = signUp("ana@example.com");
  const Account bob = signUp("bob@example.com");
  const json team = row({{"id", uid("team")}, {"name", "Equipo"}, {"position", 0}});
  const json plan = row({{"id", uid("t1")},
                         {"space_id", uid("team")},
                         {"text", "Plan"},
                         {"notes", ""},
                         {"done", false},
                         {"position", 0},
                         {"timer_ms", 0},
                         {"elapsed_ms", 0}});
  const Reply pushed =
      call("POST", "/desktop/sync/push", {{"changes", {{"spaces", {team}}, {"tasks", {plan}}}}}, ana.accessToken);
  ASSERT_EQ(pushed.body["results"]["spaces"][0]["status"], "ok") << pushed.body.dump();
  ASSERT_EQ(pushed.body["results"]["tasks"][0]["status"], "ok") << pushed.body.dump();
  ASSERT_EQ(call("POST", "/desktop/spaces/" + uid("team") + "/invites", {{"email", bob.email}}, ana.accessToken).status,
            201);
  const std::string invite = call("GET", "/desktop/invites", nullptr, bob.accessToken).body[0]["id"];
  ASSERT_EQ(call("POST", "/desktop/invites/" + invite + "/accept", nullptr, bob.accessToken).status, 204);
  const json bobsComment = row({{"id", uid("c1")},
                                {"owner_id", ana.userId},
                                {"task_id", uid("t1")},
                                {"body", "Hecho"},
                                {"attachment_id", nullptr}});
  ASSERT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"task_comments", {bobsComment}}}}}, bob.accessToken)
                .body["results"]["task_comments"][0]["status"],
            "ok");
  const std::int64_t cursor = pull(ana)["cursor"];

  ASSERT_EQ(call("DELETE", "/desktop/account", nullptr, bob.accessToken).status, 200);
  advanceClock(30 * kDay - kMinute);
  EXPECT_EQ(login(bob.email, kPassword).status, 403);  // one minute left: still restorable
  advanceClock(kMinute);

  // Nothing asked for the account since: a fresh start of the service erases it.
  ASSERT_TRUE(storage_->userById(bob.userId).has_value());
  ServiceOptions options;
  options.lightPasswordHashing = true;
  options.clock = [this] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset_.load();
  };
  Service restarted(*storage_, options);
  EXPECT_FALSE(storage_->userById(bob.userId).has_value());
  EXPECT_EQ(login(bob.email, kPassword).body["message"], "Correo o contraseña inválidos.");

  // A month later Ana signs in again: her computers pull the comment again, authorless, and Bob
  // is no longer a member.
  const Reply again = login(ana.email, kPassword, ana.deviceId);
  ASSERT_EQ(again.status, 200);
  ana.accessToken = again.body["accessToken"];
  const json changes = pull(ana, "", cursor)["changes"];
  ASSERT_EQ(changes["task_comments"].size(), 1U);
  EXPECT_EQ(changes["task_comments"][0]["body"], "Hecho");
  EXPECT_TRUE(changes["task_comments"][0]["created_by"].is_null());
  EXPECT_TRUE(
      call("GET", "/desktop/spaces/" + uid("team") + "/members", nullptr, ana.accessToken).body["members"].empty());
  // Nobody but the owner's deletion can change an authorless comment.
  json edited = bobsComment;
  edited["body"] = "Cambiado";
  edited["updated_at"] = 200;
  EXPECT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"task_comments", {edited}}}}}, ana.accessToken)
                .body["results"]["task_comments"][0]["status"],
            "denied");

  // The e-mail is free again for a new account.
  EXPECT_NE(signUp(bob.email).userId, bob.userId);
}

// No service is started here: the late sign-in itself must trigger the erasure, and it is answered
// like one to an unknown account.
TEST_F(DeletionTest, AnAccountPastItsDateIsErasedWhenItsOwnerComesBack) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(call("DELETE", "/desktop/account", nullptr, ana.accessToken).status, 200);
  // One millisecond past the 30 days, so the sign-in falls after the purge date instead of on it.
  advanceClock(30 * kDay + 1);
  const Reply late = login(ana.email, kPassword);
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.body["message"], "Correo o contraseña inválidos.");
  EXPECT_FALSE(storage_->userById(ana.userId).has_value());
  // The ordinary invalid-session message, not the pending one, shows that no trace of the deletion
  // state is left to report.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}}).body["message"],
            "Sesión inválida o expirada.");
}

}  // namespace
}  // namespace pluro::server::testing
