// The service client against a scripted service on 127.0.0.1: error texts, the single token
// renewal on 401, rotation and refusal of the refresh token, and the request shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "scripted_server.h"
#include "sync/endpoints.h"
#include "sync/service_client.h"

namespace pluro::sync {
namespace {

using pluro::testing::MemoryCredentialStore;
using pluro::testing::Recorded;
using pluro::testing::Reply;
using pluro::testing::ScriptedServer;

// Returns a copy of the `SyncError` so that its text, status, code and data can be checked
// afterwards. Another kind of exception passes through and fails the test. If nothing is thrown,
// the failure is recorded without stopping, and an empty error is returned for the caller's checks
// to run on.
SyncError failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SyncError& error) {
    return error;
  }
  ADD_FAILURE() << "the call did not fail";
  return SyncError("");
}

// Gives each test a fresh service, an empty credential store and a client that knows both. A test
// scripts the answers, makes requests through the client, and then looks at three places: the
// result or error, the tokens left in the client and the store, and the requests the service
// recorded.
class ServiceClientTest : public ::testing::Test {
 protected:
  ScriptedServer server;
  MemoryCredentialStore credentials;
  // Declared last because it is built from the server's address and the credential store. Members
  // are destroyed in reverse order, so the client goes before the two things it depends on.
  ServiceClient client{server.address(), credentials};
};

TEST_F(ServiceClientTest, ErrorBodiesBecomeTheTextsTheUserSees) {
  struct Case {
    const char* what;
    // The same 401 means different things: without a token it is the refusal of a sign-in, with
    // one it is the end of a session.
    bool withToken;
    int status;
    std::string body;
    std::string message;
    std::optional<std::string> code;
    const char* failure;  // the code the failure carries across the bridge
  };
  namespace failure = base::failure;
  // The expected failure codes follow a pattern. A refusal with a readable message keeps that text
  // as `kServiceRefused`, a body without one gives "Error del servidor (503)." as `kServiceError`,
  // and some answers have a code of their own, such as "rate_limited", which passes through
  // unchanged.
  const std::vector<Case> cases = {
      {"a wrong password at sign-in keeps the service's text", false, 401,
       R"({"message":"Correo o contraseña inválidos."})", "Correo o contraseña inválidos.", std::nullopt,
       failure::kServiceRefused},
      {"a 401 without a message and without a token", false, 401, R"({"error":"x"})",
       "Sesión expirada. Vuelve a iniciar sesión.", std::nullopt, failure::kSessionExpired},
      {"a 401 to a request that carried a token", true, 401, R"({"message":"Sesión inválida."})",
       "La sesión expiró. Vuelve a iniciar sesión.", std::nullopt, failure::kSessionExpired},
      {"an array of messages is joined", false, 400, R"({"message":["Uno.","Dos."]})", "Uno., Dos.", std::nullopt,
       failure::kServiceRefused},
      {"a non-JSON body names the status", false, 503, "<html>down</html>", "Error del servidor (503).", std::nullopt,
       failure::kServiceError},
      {"an object without message names the status", false, 500, R"({"code":"boom"})", "Error del servidor (500).",
       "boom", failure::kServiceError},
      {"a catalogued text loses its surrounding space", false, 404, R"({"message":"  Ese espacio no existe. "})",
       "Ese espacio no existe.", std::nullopt, failure::kServiceRefused},
      {"an unknown text is kept as received", false, 422, R"({"message":" Algo raro. "})", " Algo raro. ", std::nullopt,
       failure::kServiceRefused},
      {"the code travels with the text", false, 403,
       R"({"message":"Esta cuenta está programada para eliminarse.","code":"account_pending_deletion"})",
       "Esta cuenta está programada para eliminarse.", "account_pending_deletion", failure::kAccountPendingDeletion},
      {"a sign-up of an account pending deletion has a code of its own", false, 409,
       R"({"message":"Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla."})",
       text::kSignUpOfPendingDeletion, std::nullopt, failure::kSignUpPendingDeletion},
      {"another 409 is the service's refusal", false, 409, R"({"message":"Ese correo ya está en uso."})",
       "Ese correo ya está en uso.", std::nullopt, failure::kServiceRefused},
      // The refusals of a service that protects itself are catalogued (their surrounding space goes).
      {"too many attempts", false, 429,
       R"({"message":" Demasiados intentos. Espera un momento y vuelve a intentarlo.","code":"rate_limited"})",
       "Demasiados intentos. Espera un momento y vuelve a intentarlo.", "rate_limited", "rate_limited"},
      {"a full disk on the service", false, 507,
       R"({"message":" El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.","code":"storage_full"})",
       "El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.", "storage_full", "storage_full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One client serves all the cases, so the token has to be set or cleared each time; otherwise
    // a case would inherit the token of the one before.
    client.setAccessToken(c.withToken ? std::optional<std::string>("old") : std::nullopt);
    server.script([&](const Recorded& r) {
      // The renewal has its own answer, so that the status and body of a case are given only to
      // the request under test.
      if (r.path == "/desktop/auth/refresh") return Reply{500, "{}"};
      return Reply{c.status, c.body};
    });
    SyncError error = failureOf([&] { client.request("GET", "/desktop/auth/password-status"); });
    EXPECT_EQ(error.what(), c.message);
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.failure().code, c.failure);
    EXPECT_EQ(error.failure().status, c.status);
    // Only the code and the status are passed on for these cases. Members of the body such as
    // "message" are not copied into the failure's data.
    EXPECT_TRUE(error.failure().data.is_null());
    if (c.withToken && c.status == 401) {
      // The 401 that ends a session is reported with a text of the client's own and without the
      // body the service sent.
      EXPECT_FALSE(error.data.has_value());
    }
  }
}

TEST_F(ServiceClientTest, A401IsRenewedOnceAndRetriedWithTheNewToken) {
  credentials.set(kRefreshTokenKey, "refresh-1");
  client.setAccessToken("old");
  // The answer depends on the token received: "old" gets a 401 and "new" succeeds. The request can
  // therefore succeed only if the client renews the token and repeats the call with the new one.
  server.script([](const Recorded& r) {
    if (r.path == "/desktop/auth/refresh") return Reply::json({{"accessToken", "new"}, {"refreshToken", "refresh-2"}});
    if (r.headers.at("authorization") == "Bearer new") return Reply::json({{"hasPassword", true}});
    return Reply{401, R"({"message":"Token de acceso inválido o expirado."})"};
  });

  auto answer = client.request("GET", "/desktop/auth/password-status");

  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["hasPassword"], true);
  // The refresh token changes with each renewal, so the new one has to replace "refresh-1" in the
  // store or the next renewal would send a used one.
  EXPECT_EQ(credentials.get(kRefreshTokenKey), "refresh-2");  // rotation kept
  EXPECT_EQ(client.accessToken(), "new");
  auto refreshes = server.requestsTo("/desktop/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].json(), nlohmann::json({{"refreshToken", "refresh-1"}}));
  // The renewal identifies itself by the refresh token in its body, and the expired access token
  // is not sent along.
  EXPECT_EQ(refreshes[0].headers.count("authorization"), 0u);
  EXPECT_EQ(refreshes[0].headers.at("content-type"), "application/json");
  auto calls = server.requestsTo("/desktop/auth/password-status");
  // The first call carried the old token and the second is the retry.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].headers.at("content-type"), "application/json");  // also on GET
}

TEST_F(ServiceClientTest, ASecond401AfterTheRenewalIsFinal) {
  credentials.set(kRefreshTokenKey, "refresh-1");
  client.setAccessToken("old");
  server.script([](const Recorded& r) {
    if (r.path == "/desktop/auth/refresh") return Reply::json({{"accessToken", "new"}, {"refreshToken", "refresh-2"}});
    // The renewal succeeds, but the new token is refused too. One renewal and two pushes are the
    // expected counts; a client that renewed after each 401 would go on without end here.
    return Reply{401, "{}"};
  });
  SyncError error = failureOf([&] { client.request("POST", "/desktop/sync/push", nlohmann::json::object()); });
  EXPECT_STREQ(error.what(), "La sesión expiró. Vuelve a iniciar sesión.");
  EXPECT_EQ(server.requestsTo("/desktop/auth/refresh").size(), 1u);
  EXPECT_EQ(server.requestsTo("/desktop/sync/push").size(), 2u);
}

TEST_F(ServiceClientTest, ARefusedRenewalDeletesTheTokenAndTellsOfAPendingDeletion) {
  credentials.set(kRefreshTokenKey, "refresh-1");
  client.setAccessToken("old");
  std::vector<std::int64_t> heard;
  // The listener receives the erase date in milliseconds, and `heard` collects each call so that a
  // repeated notice would show.
  auto unlisten = client.onPendingDeletion([&](std::int64_t at) { heard.push_back(at); });
  server.script([](const Recorded& r) {
    if (r.path == "/desktop/auth/refresh") {
      // The two raw strings are joined by the compiler into one JSON body.
      return Reply{401, R"({"message":"Esta cuenta está programada para eliminarse.",)"
                        R"("code":"account_pending_deletion","purgeAt":"2026-03-01T12:00:00.250Z"})"};
    }
    return Reply{401, "{}"};
  });

  SyncError error = failureOf([&] { client.request("GET", "/desktop/sync/shared"); });

  EXPECT_STREQ(error.what(), "La sesión expiró. Vuelve a iniciar sesión.");
  // A 401 to the renewal means the refresh token is no longer accepted, so it is deleted and not
  // tried again.
  EXPECT_FALSE(credentials.get(kRefreshTokenKey).has_value());
  // 2026-03-01 12:00:00 UTC is 1772366400 seconds, and the fraction .250 adds the last 250
  // milliseconds. A single element shows that the notice came once.
  EXPECT_EQ(heard, std::vector<std::int64_t>{1772366400250});
  EXPECT_EQ(client.accessToken(), "old");  // a failed renewal does not clear it
  // The listener refers to `heard`, a local that is gone before the fixture's client, so it is
  // removed while both still exist.
  unlisten();
}

TEST_F(ServiceClientTest, ARefusedRenewalKeepsATokenStoredMeanwhileAndOtherFailuresKeepTheOldOne) {
  credentials.set(kRefreshTokenKey, "refresh-1");
  server.script([&](const Recorded& r) {
    // The store changes while the renewal is on its way, as when somebody signs in at that moment.
    // The 401 then speaks of "refresh-1", and deleting whatever is stored would throw away the new
    // session's token.
    if (r.path == "/desktop/auth/refresh") credentials.set(kRefreshTokenKey, "from-a-sign-in");
    return Reply{401, "{}"};
  });
  EXPECT_FALSE(client.refreshSession());
  EXPECT_EQ(credentials.get(kRefreshTokenKey), "from-a-sign-in");

  // A 500 says nothing about the token, so the renewal fails but the token stays for a later
  // attempt.
  server.script([](const Recorded&) { return Reply{500, "{}"}; });
  EXPECT_FALSE(client.refreshSession());
  EXPECT_EQ(credentials.get(kRefreshTokenKey), "from-a-sign-in");

  credentials.remove(kRefreshTokenKey);
  // Forgets the two renewals above, so that the empty list below can only mean that no request was
  // sent.
  server.clear();
  EXPECT_FALSE(client.refreshSession());
  EXPECT_TRUE(server.requests().empty());  // nothing to renew with
}

TEST_F(ServiceClientTest, ConcurrentRequestsThatGet401ShareOneRenewal) {
  credentials.set(kRefreshTokenKey, "refresh-1");
  client.setAccessToken("old");
  // Atomic because the script runs on the server's threads and the two requests are handled at the
  // same time.
  std::atomic<int> waiting{0};
  server.script([&](const Recorded& r) {
    if (r.path == "/desktop/auth/refresh") {
      // The renewal is kept open for 200 ms so that the second 401 arrives while it is running and
      // has something to join.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return Reply::json({{"accessToken", "new"}, {"refreshToken", "refresh-2"}});
    }
    // Each retry is answered with its own path, which shows below that neither caller received the
    // other's answer.
    if (r.headers.at("authorization") == "Bearer new") return Reply::json(r.path);
    // Hold the first answers until both requests have arrived, so both see the old token.
    ++waiting;
    // Waits at most 100 times 10 ms, so a client that sent its requests one after the other would
    // make the test fail and not hang.
    for (int i = 0; i < 100 && waiting < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Reply{401, "{}"};
  });
  // `std::launch::async` forces a thread for each request. Under the default policy the call could
  // be put off until `get()`, and the two would run in turn.
  auto first = std::async(std::launch::async, [&] { return client.request("GET", "/desktop/invites"); });
  auto second = std::async(std::launch::async, [&] { return client.request("GET", "/desktop/sync/shared"); });
  EXPECT_EQ(*first.get(), "/desktop/invites");
  EXPECT_EQ(*second.get(), "/desktop/sync/shared");
  EXPECT_EQ(server.requestsTo("/desktop/auth/refresh").size(), 1u);
}

// The other side of the shared renewal: a request sent with the old token whose 401 arrives
// only after another request's renewal has ended (so none is running to join) retries with the
// token that renewal left, and asks for no second one.
TEST_F(ServiceClientTest, ALate401ReusesARenewalThatAlreadyFinished) {
  credentials.set(kRefreshTokenKey, "refresh-1");
  client.setAccessToken("old");
  // The two flags fix the order: the late request reaches the service, the early one is sent,
  // refused, renewed and retried, and only then does the late one get its 401.
  std::atomic<bool> lateSent{false};
  std::atomic<bool> earlyRetried{false};
  auto waitFor = [](const std::atomic<bool>& flag) {
    // Gives up after about 5 seconds, so a broken order ends in failed checks and not in a test
    // that never returns.
    for (int i = 0; i < 500 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  server.script([&](const Recorded& r) {
    // The renewal carries no authorization header, and `at()` would throw for it, so a missing
    // header is read as an empty string.
    const std::string token = r.headers.count("authorization") ? r.headers.at("authorization") : "";
    if (r.path == "/desktop/auth/refresh") {
      const std::string refresh = r.json().value("refreshToken", "");
      // The new tokens are derived from the refresh token received: "refresh-1" gives
      // "new-after-refresh-1" and "refresh-1+". A second renewal would give
      // "new-after-refresh-1+", so the number of renewals can be read from the tokens.
      return Reply::json({{"accessToken", "new-after-" + refresh}, {"refreshToken", refresh + "+"}});
    }
    if (token.starts_with("Bearer new")) {
      if (r.path == "/desktop/invites") earlyRetried = true;
      // "Bearer " is seven characters long, so the answer holds the path and the bare token the
      // retry used.
      return Reply::json(r.path + " " + token.substr(7));
    }
    if (r.path == "/desktop/invites") {
      waitFor(lateSent);  // both went out with the old token
      return Reply{401, "{}"};
    }
    lateSent = true;
    waitFor(earlyRetried);  // the other's renewal is over and its retry answered
    return Reply{401, "{}"};
  });
  auto late = std::async(std::launch::async, [&] { return client.request("GET", "/desktop/sync/shared"); });
  auto early = std::async(std::launch::async, [&] {
    // The early request is sent only when the service already holds the late one, which therefore
    // surely went out with the old token.
    waitFor(lateSent);
    return client.request("GET", "/desktop/invites");
  });

  EXPECT_EQ(*early.get(), "/desktop/invites new-after-refresh-1");
  EXPECT_EQ(*late.get(), "/desktop/sync/shared new-after-refresh-1");
  EXPECT_TRUE(earlyRetried);
  ASSERT_EQ(server.requestsTo("/desktop/auth/refresh").size(), 1u);
  EXPECT_EQ(credentials.get(kRefreshTokenKey), "refresh-1+");
  EXPECT_EQ(client.accessToken(), "new-after-refresh-1");
  const auto lateCalls = server.requestsTo("/desktop/sync/shared");
  ASSERT_EQ(lateCalls.size(), 2u);
  EXPECT_EQ(lateCalls[0].headers.at("authorization"), "Bearer old");
  // The retry uses the token the other request's renewal left, although this request took no part
  // in it.
  EXPECT_EQ(lateCalls[1].headers.at("authorization"), "Bearer new-after-refresh-1");
}

TEST_F(ServiceClientTest, SuccessAnswers) {
  server.script([](const Recorded& r) {
    // An empty 204 is a success without a value, so the request returns an empty optional and does
    // not try to parse the body.
    if (r.path == "/desktop/smtp-config") return Reply{204, ""};
    if (r.path == "/desktop/feedback") return Reply{200, "not json"};
    return Reply::json({{"hasPassword", false}});
  });
  EXPECT_FALSE(client.request("DELETE", "/desktop/smtp-config").has_value());
  EXPECT_EQ(*client.request("GET", "/desktop/auth/password-status"), nlohmann::json({{"hasPassword", false}}));
  SyncError bad = failureOf([&] { client.request("POST", "/desktop/feedback", nlohmann::json::object()); });
  // An answer that is not JSON is an error even with a success status, and the error keeps that
  // status.
  EXPECT_EQ(bad.status, 200);
}

TEST_F(ServiceClientTest, RequestsInTurnShareOneConnectionWhateverTheirAnswers) {
  server.script([](const Recorded& r) {
    if (r.path == "/desktop/feedback") return Reply{500, R"({"message":"x"})"};
    return Reply::json({{"hasPassword", false}});
  });
  client.request("GET", "/desktop/auth/password-status");
  // The large body and the error answer come between two ordinary requests, because an error or a
  // partly read answer is where a client might drop its connection. The failure itself is expected
  // and its details do not matter here.
  failureOf([&] { client.request("POST", "/desktop/feedback", nlohmann::json{{"body", std::string(100000, 'a')}}); });
  client.request("POST", "/desktop/auth/password", nlohmann::json{{"newPassword", "secreto123"}});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The service sees the client's side of each connection. Equal ports mean that the same socket
  // was used for the three requests.
  for (const auto& r : requests) EXPECT_EQ(r.remotePort, requests[0].remotePort) << r.path;
}

TEST(ServiceClientTransport, AnUnreachableServiceFailsWithoutStatus) {
  MemoryCredentialStore credentials;
  std::string address;
  {
    // Leaving the block destroys the server, so the address is well formed but nobody listens on
    // it.
    ScriptedServer gone;  // a port that was just free, and is closed again
    address = gone.address();
  }
  ServiceClient client(address, credentials);
  SyncError error = failureOf([&] { client.request("GET", "/desktop/sync/shared"); });
  EXPECT_STREQ(error.what(), "No se pudo conectar con el servidor.");
  // No status is given because no answer came. This is how callers tell a service that cannot be
  // reached from one that refused.
  EXPECT_FALSE(error.status.has_value());
  EXPECT_EQ(error.failure().code, base::failure::kServiceUnreachable);
  EXPECT_FALSE(error.failure().status.has_value());
}

TEST(ServiceClientAddress, OnlyLoopbackMayUsePlainHttp) {
  struct Case {
    const char* address;
    bool accepted;
  };
  // The refused cases include hosts that merely begin like a loopback address, and one where the
  // loopback text is the user part before the "@" and the real host follows it. The accepted ones
  // cover other addresses of the 127 block, IPv6 and capital letters in scheme and host.
  for (const auto& c : std::vector<Case>{{"https://sync.example.com", true},
                                         {"http://127.0.0.1:8080", true},
                                         {"http://127.9.8.7", true},
                                         {"http://localhost:3000/api", true},
                                         {"http://[::1]:80", true},
                                         {"HTTP://LOCALHOST", true},
                                         {"http://example.com", false},
                                         {"http://127.0.0.1.example.com", false},
                                         {"http://localhost.example.com", false},
                                         {"http://127.0.0.1@example.com", false},
                                         {"http://10.0.0.1", false},
                                         {"ftp://127.0.0.1", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.address);
    // The check returns a value for an address it refuses and nothing for one it accepts, hence
    // the negation.
    EXPECT_EQ(!checkServiceAddress(c.address).has_value(), c.accepted);
  }
  MemoryCredentialStore credentials;
  // Building a client with a refused address does not throw. The refusal comes with the first
  // request, as an error like any other.
  ServiceClient refused("http://example.com", credentials);
  SyncError insecure = failureOf([&] { refused.request("GET", "/desktop/sync/shared"); });
  EXPECT_STREQ(insecure.what(), text::kInsecureAddress);
  EXPECT_EQ(insecure.failure().code, base::failure::kServiceUnreachable);
}

TEST_F(ServiceClientTest, ATrailingSlashMakesNoDoubleSlash) {
  MemoryCredentialStore store;
  // Two slashes are added, so removing just one would still leave a double slash in the recorded
  // path.
  ServiceClient slashed(server.address() + "//", store);
  server.script([](const Recorded&) { return Reply::json(nlohmann::json::array()); });
  slashed.request("GET", "/desktop/sync/shared");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/desktop/sync/shared");
}

TEST_F(ServiceClientTest, EndpointsSendTheirMembersUnderTheServicesNames) {
  server.script([](const Recorded&) { return Reply::json(nlohmann::json::object()); });
  api::login(client, "a@b.c", "pw", "Pluro (Linux)", std::nullopt);
  api::login(client, "a@b.c", "pw", "Pluro (Linux)", std::string("dev-1"));
  // The owner contains a space and an "&". Unescaped, the "&" would end the value and begin
  // another parameter, so the query must read "user%201%26x".
  api::pull(client, 42, std::string("user 1&x"));
  // A cursor of 0 is still sent, while an owner that is not given leaves its parameter out
  // altogether.
  api::pull(client, 0, std::nullopt);
  api::spaceMembers(client, "space-1", std::string("owner-1"));
  api::attachmentUploadUrl(client, "att-1", "task-1", 10, "text/plain");
  api::changePassword(client, "new-password", std::nullopt);
  auto r = server.requests();
  ASSERT_EQ(r.size(), 7u);
  // Comparing the whole body also shows what is absent: no "deviceId" member, not even a null one,
  // when the device is unknown.
  EXPECT_EQ(r[0].json(), nlohmann::json({{"email", "a@b.c"}, {"password", "pw"}, {"deviceName", "Pluro (Linux)"}}));
  EXPECT_EQ(r[1].json()["deviceId"], "dev-1");
  EXPECT_EQ(r[2].query, "since=42&owner=user%201%26x");
  EXPECT_EQ(r[3].query, "since=0");
  EXPECT_EQ(r[4].path, "/desktop/spaces/space-1/members");
  EXPECT_EQ(r[4].query, "owner=owner-1");
  // This request names its members with underscores, unlike the sign-in above, so the names cannot
  // be derived by one rule.
  EXPECT_EQ(r[5].json(),
            nlohmann::json(
                {{"attachment_id", "att-1"}, {"task_id", "task-1"}, {"size_bytes", 10}, {"mime_type", "text/plain"}}));
  // Without a current password the member is left out and only the new one is sent.
  EXPECT_EQ(r[6].json(), nlohmann::json({{"newPassword", "new-password"}}));
}

TEST(ServiceClientErrors, PendingDeletionAndTheSignUpRefusal) {
  SyncError pending("x", 403, "account_pending_deletion",
                    nlohmann::json{{"purgeAt", "2026-01-02T03:04:05+01:00"}, {"restoreToken", "rt"}});
  auto found = pendingDeletionOf(pending);
  ASSERT_TRUE(found.has_value());
  // The date has an offset of one hour, so 03:04:05 is 02:04:05 UTC. That is 1767319445 seconds,
  // times 1000.
  EXPECT_EQ(found->purgeAt, 1767319445000);
  EXPECT_EQ(found->restoreToken, "rt");
  // A date that cannot be read gives no pending deletion at all, not one with a date of zero.
  EXPECT_FALSE(pendingDeletionOf(SyncError("x", 403, "account_pending_deletion", nlohmann::json{{"purgeAt", "nope"}})));
  // The data is the same as above and only the code differs, so the code decides and not the
  // presence of a date.
  EXPECT_FALSE(pendingDeletionOf(SyncError("x", 403, "other", pending.data)));
  // Across the bridge: the service's code and the erase date; the restore token stays in the core.
  SyncError refusedSignIn("Esta cuenta está programada para eliminarse.", 403, "account_pending_deletion",
                          nlohmann::json{{"message", "Esta cuenta está programada para eliminarse."},
                                         {"code", "account_pending_deletion"},
                                         {"purgeAt", "2026-01-02T03:04:05+01:00"},
                                         {"restoreToken", "rt"}});
  EXPECT_EQ(refusedSignIn.failure().code, "account_pending_deletion");
  EXPECT_EQ(refusedSignIn.failure().status, 403);
  // Only the erase date is passed on, already turned into milliseconds. The message, the code and
  // the restore token are left out of the data.
  EXPECT_EQ(refusedSignIn.failure().data, nlohmann::json({{"purgeAt", 1767319445000}}));

  SyncError refusal(text::kSignUpOfPendingDeletion, 409, std::nullopt,
                    nlohmann::json{{"message", text::kSignUpOfPendingDeletion}});
  EXPECT_TRUE(isSignUpOfPendingDeletion(refusal));
  EXPECT_EQ(refusal.failure().code, base::failure::kSignUpPendingDeletion);
  // The text is unchanged and only the status differs, which shows that the refusal is recognised
  // by both together.
  refusal.status = 400;
  EXPECT_FALSE(isSignUpOfPendingDeletion(refusal));
}

}  // namespace
}  // namespace pluro::sync
