// Accounts and tokens over real HTTP: registration and sign-in, the rotation of refresh tokens and
// what a reused one does, sign-out, the access token's checks, and the password change.
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

using AuthTest = ServerFixture;

TEST_F(AuthTest, RegisterThenSignInAnswersTheAuthShape) {
  const Account ana = signUp("  Ana@Example.com ");
  EXPECT_EQ(ana.email, "ana@example.com");
  EXPECT_FALSE(ana.accessToken.empty());
  EXPECT_FALSE(ana.refreshToken.empty());

  // The capitals differ from the stored address and so does the password, so the 409 shows that
  // uniqueness is judged on the normalised e-mail alone.
  const Reply again = call("POST", "/desktop/auth/register",
                           {{"email", "ANA@example.com"}, {"password", "another one"}, {"deviceName", "x"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["message"], "Ya existe una cuenta con ese correo.");

  // A wrong password and an address without an account must get the same status and the same text;
  // a difference between the two would tell a caller which addresses are registered.
  const Reply wrong = call("POST", "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "nope nope"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body["message"], "Correo o contraseña inválidos.");
  const Reply unknown = call("POST", "/desktop/auth/login", {{"email", "bob@example.com"}, {"password", "whatever1"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.body["message"], "Correo o contraseña inválidos.");

  // Signing in again with the device id the service gave keeps that device; a foreign id does not.
  const Reply same = call("POST", "/desktop/auth/login",
                          {{"email", "ana@example.com"},
                           {"password", "correct horse"},
                           {"deviceName", "Pluro (Test)"},
                           {"deviceId", ana.deviceId}});
  ASSERT_EQ(same.status, 200);
  EXPECT_EQ(same.body["user"]["id"], ana.userId);
  EXPECT_EQ(same.body["device"]["id"], ana.deviceId);
  EXPECT_TRUE(same.body["user"]["displayName"].is_string());
  // A device id that the account does not own is not an error: the sign-in still succeeds with
  // 200, but the answer names a device other than the one from sign-up.
  const Reply other = call("POST", "/desktop/auth/login",
                           {{"email", "ana@example.com"}, {"password", "correct horse"}, {"deviceId", "not-mine"}});
  ASSERT_EQ(other.status, 200);
  EXPECT_NE(other.body["device"]["id"], ana.deviceId);

  const Reply status = call("GET", "/desktop/auth/password-status", nullptr, ana.accessToken);
  EXPECT_EQ(status.status, 200);
  // The whole body is compared, so an extra field in this answer fails the test as well.
  EXPECT_EQ(status.body, json({{"hasPassword", true}}));
}

// Two chains of one account are built first, one from the sign-up and one from a separate login.
// The first is then rotated once and its spent token replayed, which must end everything in that
// chain and nothing in the other.
TEST_F(AuthTest, RefreshRotatesAndAReusedTokenRevokesItsWholeChain) {
  const Account ana = signUp("ana@example.com");
  const Reply second =
      call("POST", "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(second.status, 200);

  const Reply first = call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}});
  ASSERT_EQ(first.status, 200);
  const std::string rotated = first.body["refreshToken"];
  EXPECT_NE(rotated, ana.refreshToken);
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, first.body["accessToken"]).status, 200);

  // The old token comes back (it was copied): refused, and the token it was rotated into dies too,
  // with every access token of the chain at once, long before it would expire.
  const Reply reused = call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}});
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.body["message"], "Sesión inválida o expirada.");
  // `rotated` has not been presented before this line, so its 401 cannot come from its own reuse;
  // it can only come from the replay above. Using it earlier in the test would take that proof
  // away.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", rotated}}).status, 401);
  // One access token dates from the sign-up and the other from the rotation. The test never moves
  // the clock, so expiry does not explain the refusals. The explicit get<std::string>() is needed
  // because both elements of the braced list must have the same type.
  for (const std::string& token : {ana.accessToken, first.body["accessToken"].get<std::string>()}) {
    const Reply refused = call("GET", "/desktop/auth/password-status", nullptr, token);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body["message"], "Token de acceso inválido o expirado.");
  }

  // Another sign-in of the same account is its own chain and lives on.
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, second.body["accessToken"]).status, 200);
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", second.body["refreshToken"]}}).status, 200);
  // A refresh token the service never issued gets the same 401 as a spent one.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", "made-up"}}).status, 401);
}

// The chain is rotated once before the logout, so the request presents its newest token rather
// than the one from sign-up. A second account stays signed in throughout, to show that a logout
// reaches no further than its own session.
TEST_F(AuthTest, LogoutEndsTheSessionsRefreshChainAndItsAccessTokens) {
  const Account ana = signUp("ana@example.com");
  const Account other = signUp("other@example.com");
  const Reply rotated = call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}});
  ASSERT_EQ(rotated.status, 200);
  const Reply out = call("POST", "/desktop/auth/logout", {{"refreshToken", rotated.body["refreshToken"]}});
  EXPECT_EQ(out.status, 204);
  // A 204 carries no content, which the fixture hands over as a null JSON value.
  EXPECT_TRUE(out.body.is_null());
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", rotated.body["refreshToken"]}}).status, 401);
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, rotated.body["accessToken"]).status, 401);
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, other.accessToken).status, 200);
  // Logging out twice, or with an unknown token, is not an error.
  EXPECT_EQ(call("POST", "/desktop/auth/logout", {{"refreshToken", rotated.body["refreshToken"]}}).status, 204);
}

// Three ways for an access token to fail: absent, altered and too old. An absent token has its own
// message, while an altered one gets the general text for invalid or expired tokens.
TEST_F(AuthTest, AccessTokensAreCheckedAndExpire) {
  const Account ana = signUp("ana@example.com");
  const Reply missing = call("GET", "/desktop/auth/password-status");
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.body["message"], "Falta el token de acceso.");

  std::string tampered = ana.accessToken;
  // The swap must always change the token: an 'A' in the middle becomes 'B' and any other
  // character becomes 'A'. Writing a fixed letter would now and then leave the token as it was and
  // make the test fail at random.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  const Reply forged = call("GET", "/desktop/auth/password-status", nullptr, tampered);
  EXPECT_EQ(forged.status, 401);
  EXPECT_EQ(forged.body["message"], "Token de acceso inválido o expirado.");

  // 16 * 60 * 1000 is 960000 ms, or 16 minutes. The access token has to be expired by then and the
  // refresh token still valid, so a change to either lifetime must keep 16 minutes between the
  // two.
  advanceClock(16 * 60 * 1000);
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, ana.accessToken).status, 401);
  // The refresh token outlives it and brings a fresh access token.
  const Reply renewed = call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, renewed.body["accessToken"]).status, 200);
}

// The refused changes run before the successful one, and each must leave the password as it was:
// the final change still gives "correct horse" as the current password.
TEST_F(AuthTest, PasswordChangeNeedsTheCurrentOneAndSignsOutOtherDevices) {
  const Account ana = signUp("ana@example.com");
  // This login sends no deviceId, so it counts as a second device. The checks at the end depend on
  // that, because the password change spares the tokens of the device that asked for it.
  const Reply laptop =
      call("POST", "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(laptop.status, 200);

  struct Case {
    json body;
    int status;
    std::string message;
  };
  // Leaving out the current password is treated like a wrong one, with 403, whereas leaving out
  // the new one is a malformed request, with 400. "1234567" has 7 characters, one below the
  // minimum, and comes with the right current password so that its length is the only fault.
  const Case refused[] = {
      {{{"newPassword", "new password"}}, 403, "La contraseña actual no es válida."},
      {{{"newPassword", "new password"}, {"currentPassword", "wrong one"}}, 403, "La contraseña actual no es válida."},
      {{{"newPassword", "1234567"}, {"currentPassword", "correct horse"}},
       400,
       "La contraseña debe tener al menos 8 caracteres."},
      {{{"currentPassword", "correct horse"}}, 400, "Falta el campo newPassword o no es texto."},
  };
  for (const auto& c : refused) {
    const Reply reply = call("POST", "/desktop/auth/password", c.body, ana.accessToken);
    EXPECT_EQ(reply.status, c.status) << c.body.dump();
    EXPECT_EQ(reply.body["message"], c.message) << c.body.dump();
  }

  // "12345678" has exactly 8 characters, the shortest password accepted, so together with the
  // refused 7 it pins the limit from both sides.
  const Reply changed = call("POST", "/desktop/auth/password",
                             {{"newPassword", "12345678"}, {"currentPassword", "correct horse"}}, ana.accessToken);
  EXPECT_EQ(changed.status, 204);
  EXPECT_EQ(call("POST", "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "correct horse"}}).status,
            401);
  EXPECT_EQ(call("POST", "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "12345678"}}).status, 200);
  // The device that changed it stays signed in; the other one must sign in again, and its access
  // token stops working at once.
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, laptop.body["accessToken"]).status, 401);
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, ana.accessToken).status, 200);
  // The refresh chains must follow the access tokens: the device that made the change can still
  // renew its session, while the other device cannot get round the sign-out by refreshing.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}}).status, 200);
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", laptop.body["refreshToken"]}}).status, 401);
}

// Whatever arrives, the answer is a 4xx with a JSON message and the service keeps serving.
TEST_F(AuthTest, MalformedRequestsGetAClearClientError) {
  const Account ana = signUp("ana@example.com");
  // `body` is plain text rather than JSON so that a case can send something no JSON parser
  // accepts, or nothing at all.
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    bool withToken;
    int status;
  };
  const Case cases[] = {
      {"POST", "/desktop/auth/login", "{not json", false, 400},
      {"POST", "/desktop/auth/login", "[1,2]", false, 400},
      {"POST", "/desktop/auth/login", "", false, 400},
      {"POST", "/desktop/auth/login", R"({"email": 5, "password": "x"})", false, 400},
      {"POST", "/desktop/auth/register", R"({"email": "no-at-sign", "password": "long enough"})", false, 400},
      {"POST", "/desktop/auth/register", R"({"email": "a@b.c", "password": "short"})", false, 400},
      {"POST", "/desktop/auth/refresh", R"({"refreshToken": null})", false, 400},
      {"POST", "/desktop/auth/logout", "{}", false, 400},
      {"POST", "/desktop/sync/push", "{}", true, 400},
      {"POST", "/desktop/sync/push", R"({"changes": []})", true, 400},
      {"POST", "/desktop/sync/push", R"({"changes": {"tasks": {"id": "x"}}})", true, 400},
      {"POST", "/desktop/sync/push", R"({"changes": {}})", false, 401},
      {"GET", "/desktop/sync/pull", "", true, 400},
      // No text of the protocol holds a NUL: refused before any storage sees it.
      {"GET", "/desktop/sync/pull?since=0&owner=a%00b", "", true, 400},
      {"GET", "/desktop/spaces/a%00b/members", "", true, 400},
      {"POST", "/desktop/auth/login", R"({"email": "ana@example.com", "password": "x\u0000y", "deviceName": "d"})",
       false, 400},
      {"POST", "/desktop/auth/register", R"({"email": "nul\u0000@example.com", "password": "long enough"})", false,
       400},
      {"GET", "/desktop/sync/pull?since=-1", "", true, 400},
      {"GET", "/desktop/sync/pull?since=abc", "", true, 400},
      {"GET", "/desktop/no-such-thing", "", true, 404},
      {"POST", "/desktop/spaces/s1/invites", R"({"email": []})", true, 400},
  };
  for (const auto& c : cases) {
    const Reply reply = callRaw(c.method, c.path, c.body, c.withToken ? ana.accessToken : "");
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body;
    // This has to be an assertion that stops the test, because looking up "message" in a body that
    // is not an object would throw instead of reporting the case.
    ASSERT_TRUE(reply.body.is_object()) << c.path;
    EXPECT_TRUE(reply.body["message"].is_string()) << c.path;
  }
  // The token used throughout the table still works, so none of the bad requests ended the session
  // or stopped the service.
  EXPECT_EQ(call("GET", "/desktop/auth/password-status", nullptr, ana.accessToken).status, 200);
}

}  // namespace
}  // namespace pluro::server::testing
