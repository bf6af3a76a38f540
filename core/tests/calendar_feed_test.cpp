// A computer asks the service for its account's calendar feed: the address it answers serves
// what the computer synchronised, a new address retires the old one, and a removed one serves
// nothing. The calendar program's side is plain HTTP, without a token.
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>

#include "sync_world.h"

namespace pluro::testing {
namespace {

constexpr const char* kSeedSpace = "00000000-0000-4000-8000-000000000001";

int fetch(const std::string& url, std::string* body = nullptr) {
  const auto slash = url.find('/', url.find("://") + 3);
  httplib::Client client(url.substr(0, slash));
  const auto reply = client.Get(url.substr(slash));
  if (!reply) return 0;
  if (body) *body = reply->body;
  return reply->status;
}

TEST(CalendarFeedTest, TheAddressTheServiceGivesServesWhatThisComputerSynchronised) {
  LocalService service;
  ScratchFolder folder("pluro-calendar-feed-");
  Replica replica(folder.path() / "ana", service.address(), std::make_shared<base::ManualClock>(1773489600000));
  replica.call("signUp", {{"email", "ana@example.com"}, {"password", "correct horse battery"}});
  EXPECT_EQ(replica.call("calendarFeed"), json({{"exists", false}, {"createdAt", nullptr}}));

  const json task = replica.call(
      "addTask", {{"ownerId", ""}, {"spaceId", kSeedSpace}, {"text", "Dentista"}, {"tagIds", json::array()}});
  // Due 86,400,000 ms after the manual clock's time, exactly one day later.
  replica.call("updateTaskDetails", {{"id", task.at("id")}, {"dueAt", 1773576000000}});
  // The feed is served by the service, not by this computer, so the activity has to reach it
  // before the address is read.
  replica.call("syncNow");

  const json first = replica.call("createCalendarFeed");
  const std::string url = first.at("url");
  // With a start position of 0, rfind can only match at the beginning, which makes this a prefix
  // check.
  EXPECT_EQ(url.rfind(service.address() + "/feeds/", 0), 0u) << url;
  std::string file;
  ASSERT_EQ(fetch(url, &file), 200);
  // The line ending is part of the match, so a longer title beginning with the same word would not
  // pass.
  EXPECT_NE(file.find("SUMMARY:Dentista\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("UID:" + task.at("id").get<std::string>() + "@pluro\r\n"), std::string::npos);
  EXPECT_EQ(replica.call("calendarFeed")["exists"], true);

  const std::string second = replica.call("createCalendarFeed").at("url");
  // The first address answered 200 above, so this 404 comes from creating the second one.
  EXPECT_EQ(fetch(url), 404);
  EXPECT_EQ(fetch(second), 200);
  replica.call("removeCalendarFeed");
  EXPECT_EQ(fetch(second), 404);
  EXPECT_EQ(replica.call("calendarFeed")["exists"], false);
}

TEST(CalendarFeedTest, SignedOutTheFeedCommandsAreRefusedByTheService) {
  LocalService service;
  ScratchFolder folder("pluro-calendar-feed-out-");
  Replica replica(folder.path() / "ana", service.address(), std::make_shared<base::ManualClock>(1773489600000));
  for (const char* command : {"calendarFeed", "createCalendarFeed", "removeCalendarFeed"}) {
    // No account was signed up on this replica, so each command runs without a session; answer
    // hands the refusal back as a value whose status can be checked.
    const auto answer = replica.answer(command);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.status, 401) << command << ": " << answer.code << " " << answer.error;
  }
}

}  // namespace
}  // namespace pluro::testing
