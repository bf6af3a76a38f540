// Feedback over real HTTP: a signed-in user's message is kept with its kind, the version that
// sent it and the account; what the endpoint refuses keeps nothing; and the operator reads
// the newest messages with `pluro-server feedback`.
#include <cstdio>
#include <memory>

#include "feedback/store.h"
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

class FeedbackTest : public ServerFixture {
 protected:
  std::vector<FeedbackMessage> stored() { return openFeedbackStore(database_->address())->recent(100); }
  Reply send(const json& body, const std::string& token) { return call("POST", "/desktop/feedback", body, token); }
};

TEST_F(FeedbackTest, AMessageIsKeptWithItsKindVersionAndAccount) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(
      send({{"kind", "bug"}, {"body", "  La agenda no abre.\n"}, {"appVersion", "1.4.0"}}, ana.accessToken).status,
      204);
  advanceClock(1000);
  ASSERT_EQ(send({{"kind", "suggestion"}, {"body", "Un modo compacto"}}, ana.accessToken).status, 204);

  const auto messages = stored();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].kind, "suggestion");  // newest first
  EXPECT_EQ(messages[0].appVersion, std::nullopt);
  EXPECT_EQ(messages[1].kind, "bug");
  EXPECT_EQ(messages[1].body, "La agenda no abre.");
  EXPECT_EQ(messages[1].appVersion, "1.4.0");
  EXPECT_EQ(messages[1].userId, ana.userId);
  EXPECT_EQ(messages[1].email, "ana@example.com");
  EXPECT_GT(messages[0].createdAt, messages[1].createdAt);
}

TEST_F(FeedbackTest, WhatIsRefusedKeepsNothing) {
  const Account ana = signUp("ana@example.com");
  struct Case {
    const char* name;
    json body;
    std::string token;
    int status;
  };
  const std::vector<Case> cases = {
      {"without a session", {{"kind", "bug"}, {"body", "Hola"}}, "", 401},
      {"with an unknown kind", {{"kind", "praise"}, {"body", "Hola"}}, ana.accessToken, 400},
      {"with only spaces", {{"kind", "bug"}, {"body", " \n\t "}}, ana.accessToken, 400},
      {"with a body that is no text", {{"kind", "bug"}, {"body", 5}}, ana.accessToken, 400},
      {"with a text too long", {{"kind", "bug"}, {"body", std::string(10'001, 'a')}}, ana.accessToken, 400},
      {"with a version that is no text", {{"kind", "bug"}, {"body", "Hola"}, {"appVersion", 1}}, ana.accessToken, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.body, c.token).status, c.status);
  }
  EXPECT_TRUE(stored().empty());
}

TEST_F(FeedbackTest, AnAccountSendsABoundedNumberOfMessages) {
  const Account ana = signUp("ana@example.com");
  int accepted = 0;
  for (int i = 0; i < 25; ++i) accepted += send({{"kind", "bug"}, {"body", "Otra vez"}}, ana.accessToken).status == 204;
  EXPECT_EQ(accepted, 20);  // twenty an hour; the ones after them are refused
  EXPECT_EQ(send({{"kind", "bug"}, {"body", "Otra vez"}}, ana.accessToken).status, 429);
  EXPECT_EQ(stored().size(), 20u);
}

TEST_F(FeedbackTest, TheOperatorListsTheNewestMessages) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(
      send({{"kind", "bug"}, {"body", "Primera línea\nsegunda"}, {"appVersion", "1.4.0"}}, ana.accessToken).status,
      204);
  const std::string command =
      std::string(PLURO_SERVER_BIN) + " feedback --db '" + database_->address() + "' --limit 5 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  EXPECT_NE(output.find("  bug  1.4.0  ana@example.com\n"), std::string::npos) << output;
  EXPECT_NE(output.find("    Primera línea\n    segunda\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace pluro::server::testing
