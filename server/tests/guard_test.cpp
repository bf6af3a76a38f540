// A service on the open internet protects itself, over real HTTP: credentials are rate-limited per
// account and per address (429 with Retry-After, lockouts that grow and stop growing at a cap),
// password hashes run a bounded number at a time, bodies are capped, and a full disk answers 507
// to writes while reads go on, until space returns.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <vector>

#include "protocol/limits.h"
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr const char* kPassword = "correct horse";

// A space and an activity in it, as a client pushes them.
json space(const Account& owner) {
  return {{"id", uid("space")}, {"owner_id", owner.userId}, {"name", "Personal"},   {"position", 0},
          {"created_at", 1},    {"updated_at", 2},          {"deleted_at", nullptr}};
}
json activity(const Account& owner, const std::string& label, std::string notes = "") {
  return {{"id", uid(label)},
          {"owner_id", owner.userId},
          {"space_id", uid("space")},
          {"text", "Actividad " + label},
          {"notes", std::move(notes)},
          {"done", false},
          {"pinned", false},
          {"priority", "medium"},
          {"position", 1},
          {"timer_ms", 0},
          {"elapsed_ms", 0},
          {"created_at", 1},
          {"updated_at", 2},
          {"deleted_at", nullptr}};
}

// The `Retry-After` of an answer in seconds, or -1 without one.
int retryAfter(const Reply& reply) {
  const auto it = reply.headers.find("Retry-After");
  return it == reply.headers.end() ? -1 : std::stoi(it->second);
}

class RateLimitTest : public ServerFixture {
 protected:
  Reply login(const std::string& email, const std::string& password) {
    return call("POST", "/desktop/auth/login", {{"email", email}, {"password", password}});
  }
  Reply registerFrom(const std::string& email, const httplib::Headers& headers = {}) {
    return callRaw("POST", "/desktop/auth/register", json{{"email", email}, {"password", kPassword}}.dump(), "",
                   headers);
  }
  // Wrong passwords until one is refused as too many; answers that refusal.
  Reply guessUntilRefused(const std::string& email, int expectedWrong) {
    for (int i = 0; i < expectedWrong; ++i) {
      const Reply wrong = login(email, "wrong guess " + std::to_string(i));
      EXPECT_EQ(wrong.status, 401) << "guess " << i + 1 << ": " << wrong.body.dump();
    }
    return login(email, "one more guess");
  }
  static void expectRateLimited(const Reply& reply) {
    EXPECT_EQ(reply.status, 429) << reply.body.dump();
    EXPECT_EQ(reply.body.value("code", ""), "rate_limited");
    EXPECT_TRUE(reply.body["message"].is_string());
    EXPECT_GE(retryAfter(reply), 1);
  }
};

TEST_F(RateLimitTest, TheTwentiethWrongPasswordInAMinuteLocksTheAccountEvenForTheRightOneUntilTheLockoutEnds) {
  const Account ana = signUp("ana@example.com");
  const Account bob = signUp("bob@example.com");

  const Reply twentieth = guessUntilRefused(ana.email, 19);
  expectRateLimited(twentieth);
  EXPECT_GE(retryAfter(twentieth), 55);
  EXPECT_LE(retryAfter(twentieth), 60);
  EXPECT_EQ(twentieth.body["retryAfter"], retryAfter(twentieth));
  // The right password no longer tells itself apart; an e-mail nobody has is locked out alike.
  expectRateLimited(login(ana.email, kPassword));
  expectRateLimited(guessUntilRefused("nobody@example.com", 19));
  // Another account from the same address is not locked out with it.
  EXPECT_EQ(login(bob.email, kPassword).status, 200);
  // The operator sees the refusals by the kind of limit, never by account.
  const std::string metrics = callRaw("GET", "/metrics", "").body.get<std::string>();
  EXPECT_NE(metrics.find(R"(pluro_rate_limited_total{limit="login-account"} 3)"), std::string::npos) << metrics;
  EXPECT_EQ(metrics.find("ana@example.com"), std::string::npos);

  advanceClock(30 * 1000);
  expectRateLimited(login(ana.email, kPassword));
  advanceClock(31 * 1000);
  EXPECT_EQ(login(ana.email, kPassword).status, 200);
  // A successful sign-in clears the account's count: nineteen more guesses are answered again.
  EXPECT_EQ(guessUntilRefused(ana.email, 19).status, 429);
}

TEST_F(RateLimitTest, EachLockoutOfAnAccountLastsTwiceTheOneBeforeUpToAnHour) {
  const Account ana = signUp("ana@example.com");
  const int expectedSeconds[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
  for (const int seconds : expectedSeconds) {
    const Reply refused = guessUntilRefused(ana.email, 19);
    expectRateLimited(refused);
    EXPECT_GT(retryAfter(refused), seconds - 5) << "lockout of " << seconds << " s";
    EXPECT_LE(retryAfter(refused), seconds) << "lockout of " << seconds << " s";
    advanceClock(seconds * 1000LL - 2000);
    expectRateLimited(login(ana.email, kPassword));
    advanceClock(2000);
  }
}

TEST_F(RateLimitTest, SignUpsFromOneAddressAreLimitedAndTheRefusedOneCreatesNoAccount) {
  // Without --trust-proxy the forwarded header is the client's own word and changes nothing.
  for (int i = 0; i < 10; ++i) {
    const std::string email = "user" + std::to_string(i) + "@example.com";
    EXPECT_EQ(registerFrom(email, {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}}).status, 201) << email;
  }
  const Reply eleventh = registerFrom("late@example.com", {{"X-Forwarded-For", "203.0.113.9"}});
  expectRateLimited(eleventh);
  EXPECT_GT(retryAfter(eleventh), 3500);
  EXPECT_EQ(login("late@example.com", kPassword).status, 401);

  advanceClock(kHour);
  EXPECT_EQ(registerFrom("late@example.com").status, 201);
}

TEST_F(RateLimitTest, SpentRenewalAndRestoreTokensFromOneAddressAreLimitedAndAValidOneWaitsToo) {
  const Account ana = signUp("ana@example.com");
  struct Case {
    std::string path;
    std::string field;
    int failures;
    std::int64_t window;
  };
  const Case cases[] = {
      {"/desktop/auth/refresh", "refreshToken", 30, kMinute},
      {"/desktop/auth/restore", "restoreToken", 10, 10 * kMinute},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.failures; ++i) {
      const Reply refused = call("POST", c.path, {{c.field, "made-up-" + std::to_string(i)}});
      EXPECT_EQ(refused.status, 401) << c.path << " attempt " << i + 1;
    }
    expectRateLimited(call("POST", c.path, {{c.field, "made-up-again"}}));
    if (c.field == "refreshToken") {
      expectRateLimited(call("POST", c.path, {{c.field, ana.refreshToken}}));
    }
    advanceClock(c.window);
    EXPECT_EQ(call("POST", c.path, {{c.field, "made-up-after"}}).status, 401) << c.path;
  }
  // The renewal refused while the address was blocked did not spend the token.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}}).status, 200);
}

// Behind a reverse proxy every peer is the proxy; with --trust-proxy each forwarded client
// address is counted on its own, the last one of the header being the one the proxy added.
class ProxiedRateLimitTest : public RateLimitTest {
 protected:
  void configure(ServiceOptions& options) override { options.trustProxy = true; }
};

TEST_F(ProxiedRateLimitTest, SignUpsAreCountedPerForwardedAddress) {
  for (int i = 0; i < 10; ++i) {
    const std::string email = "user" + std::to_string(i) + "@example.com";
    EXPECT_EQ(registerFrom(email, {{"X-Forwarded-For", "203.0.113.7"}}).status, 201) << email;
  }
  expectRateLimited(registerFrom("late@example.com", {{"X-Forwarded-For", "203.0.113.7"}}));
  // A client cannot escape by putting an address of its own before the proxy's.
  expectRateLimited(registerFrom("late@example.com", {{"X-Forwarded-For", "192.0.2.1, 203.0.113.7"}}));
  EXPECT_EQ(registerFrom("other@example.com", {{"X-Forwarded-For", "198.51.100.2"}}).status, 201);
}

// Password hashes at the full Argon2id cost, two slots: many sign-ins at once never run more.
class HashingBoundTest : public ServerFixture {
 protected:
  void configure(ServiceOptions& options) override {
    options.lightPasswordHashing = false;
    options.hashSlots = 2;
  }
};

TEST_F(HashingBoundTest, ManySignInsAtOnceNeverHashMoreThanTheSlotsAndAllAreAnswered) {
  const Account ana = signUp("ana@example.com");
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 12; ++i) {
    replies.push_back(std::async(std::launch::async, [&] {
      return call("POST", "/desktop/auth/login", {{"email", ana.email}, {"password", kPassword}});
    }));
  }
  for (auto& reply : replies) EXPECT_EQ(reply.get().status, 200);
  EXPECT_GE(service_->hashingPeak(), 1);
  EXPECT_LE(service_->hashingPeak(), 2);
}

class BusyHashingTest : public ServerFixture {
 protected:
  void configure(ServiceOptions& options) override {
    options.lightPasswordHashing = false;
    options.hashSlots = 1;
    options.hashWaiters = 0;
  }
};

TEST_F(BusyHashingTest, ASignInThatFindsNoFreeSlotIsAnsweredBusyAtOnce) {
  const Account ana = signUp("ana@example.com");
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 8; ++i) {
    replies.push_back(std::async(std::launch::async, [&] {
      return call("POST", "/desktop/auth/login", {{"email", ana.email}, {"password", kPassword}});
    }));
  }
  int signedIn = 0;
  for (auto& future : replies) {
    const Reply reply = future.get();
    if (reply.status == 200) {
      ++signedIn;
      continue;
    }
    EXPECT_EQ(reply.status, 503) << reply.body.dump();
    EXPECT_EQ(reply.body.value("code", ""), "server_busy");
    EXPECT_GE(retryAfter(reply), 1);
  }
  EXPECT_GE(signedIn, 1);
  EXPECT_EQ(service_->hashingPeak(), 1);
}

class BodyCapTest : public ServerFixture {};

TEST_F(BodyCapTest, BodiesBeyondTheirCapAreRefusedAndChangeNothing) {
  const Account ana = signUp("ana@example.com");
  const std::string overPush(protocol::limits::kMaxPushBytes + 1, ' ');
  const std::string overOther(protocol::limits::kMaxRequestBytes + 1, ' ');
  const std::string bigName(protocol::limits::kMaxRequestBytes, 'n');
  struct Case {
    std::string path;
    std::string body;
    bool withToken;
  };
  const Case cases[] = {
      {"/desktop/sync/push", overPush, true},
      {"/desktop/auth/login", overOther, false},
      {"/desktop/auth/register",
       json{{"email", "big@example.com"}, {"password", kPassword}, {"deviceName", bigName}}.dump(), false},
      {"/desktop/auth/refresh", json{{"refreshToken", ana.refreshToken}, {"padding", bigName}}.dump(), false},
  };
  for (const auto& c : cases) {
    const Reply reply = callRaw("POST", c.path, c.body, c.withToken ? ana.accessToken : "");
    EXPECT_EQ(reply.status, 413) << c.path;
    EXPECT_EQ(reply.body.value("message", ""), "El cuerpo de la petición es demasiado grande.") << c.path;
  }
  EXPECT_EQ(call("POST", "/desktop/auth/login", {{"email", "big@example.com"}, {"password", kPassword}}).status, 401);
  // The refused renewal did not spend the refresh token.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}}).status, 200);
}

TEST_F(BodyCapTest, APushOfSeveralMegabytesIsTaken) {
  const Account ana = signUp("ana@example.com");
  std::string notes;
  for (std::size_t i = 0; i < protocol::limits::kMaxLongTextLength; ++i) notes += "é";  // two bytes each
  const json body{{"changes", {{"spaces", {space(ana)}}, {"tasks", {activity(ana, "long", notes)}}}}};
  ASSERT_GT(body.dump().size(), protocol::limits::kMaxRequestBytes);
  const Reply reply = call("POST", "/desktop/sync/push", body, ana.accessToken);
  ASSERT_EQ(reply.status, 200) << reply.body.dump().substr(0, 300);
  EXPECT_EQ(reply.body["results"]["tasks"][0]["status"], "ok") << reply.body["results"].dump();
}

// The database on a small file system of its own (root only: it mounts a tmpfs), filled up by a
// file beside it; removing the file gives the space back.
class FullDiskTest : public ServerFixture {
 protected:
  void SetUp() override {
    if (onPostgres()) {
      GTEST_SKIP() << "a full disk is made here for SQLite's file only; PostgreSQL's (SQLSTATE 53100) is mapped to the "
                      "same StorageFull";
    }
    if (geteuid() != 0) GTEST_SKIP() << "a full disk is made with a tmpfs mount, which needs root";
    dir_ = std::filesystem::temp_directory_path() / ("pluro-full-disk-" + randomToken());
    std::filesystem::create_directories(dir_);
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=8m") != 0) {
      const std::string why = std::strerror(errno);
      std::filesystem::remove(dir_);
      dir_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
    }
    mounted_ = true;
    start();
  }
  void TearDown() override {
    const auto dir = dir_;
    ServerFixture::TearDown();
    if (mounted_) umount(dir.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Takes every free byte of the file system.
  void fillDisk() {
    std::FILE* file = std::fopen((dir_ / "filler").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::vector<char> chunk(4096, 'x');
    while (std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size()) {
    }
    for (std::size_t size = 2048; size > 0; size /= 2) {
      while (std::fwrite(chunk.data(), 1, size, file) == size) {
      }
    }
    std::fclose(file);
  }
  void freeDisk() { std::filesystem::remove(dir_ / "filler"); }

  Reply push(const Account& who, const std::string& label, std::size_t notesSize) {
    const json changes{{"spaces", {space(who)}}, {"tasks", {activity(who, label, std::string(notesSize, 'n'))}}};
    const Reply reply = call("POST", "/desktop/sync/push", {{"changes", changes}}, who.accessToken);
    if (reply.status == 200) {
      EXPECT_EQ(reply.body["results"]["tasks"][0]["status"], "ok") << reply.body.dump();
    }
    return reply;
  }
  std::vector<std::string> storedTasks(const Account& who) {
    const Reply page = call("GET", "/desktop/sync/pull?since=0", nullptr, who.accessToken);
    EXPECT_EQ(page.status, 200) << page.body.dump();
    std::vector<std::string> ids;
    for (const auto& row : page.body["changes"].value("tasks", json::array())) ids.push_back(row["id"]);
    return ids;
  }

  bool mounted_ = false;
};

TEST_F(FullDiskTest, WritesAnswer507ReadsGoOnAndTheServiceRecoversWhenSpaceReturns) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(push(ana, "first", 10).status, 200);
  fillDisk();

  struct Case {
    std::string what;
    std::function<Reply()> send;
  };
  const Case writes[] = {
      {"push", [&] { return push(ana, "lost", 1'000'000); }},
      {"sign-up",
       [&] {
         return call("POST", "/desktop/auth/register", {{"email", "bob@example.com"}, {"password", kPassword}});
       }},
      {"sign-in",
       [&] {
         return call("POST", "/desktop/auth/login", {{"email", ana.email}, {"password", kPassword}});
       }},
      {"renewal",
       [&] {
         return call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}});
       }},
  };
  for (const auto& c : writes) {
    const Reply reply = c.send();
    EXPECT_EQ(reply.status, 507) << c.what << ": " << reply.body.dump();
    EXPECT_EQ(reply.body.value("code", ""), "storage_full") << c.what;
    EXPECT_TRUE(reply.body["message"].is_string()) << c.what;
  }
  // Reads keep working, and show that nothing of the refused writes was stored.
  EXPECT_EQ(storedTasks(ana), std::vector<std::string>{uid("first")});
  EXPECT_EQ(call("GET", "/desktop/sync/shared", nullptr, ana.accessToken).status, 200);

  freeDisk();
  EXPECT_EQ(push(ana, "later", 1'000'000).status, 200);
  EXPECT_EQ(call("POST", "/desktop/auth/register", {{"email", "bob@example.com"}, {"password", kPassword}}).status,
            201);
  // The renewal refused for want of space did not spend the token.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", ana.refreshToken}}).status, 200);
  const auto stored = storedTasks(ana);
  EXPECT_EQ(stored, (std::vector<std::string>{uid("first"), uid("later")}));
}

}  // namespace
}  // namespace pluro::server::testing
