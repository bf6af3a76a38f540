// Two pluro-server processes on one PostgreSQL database, behind an nginx of the test's own that
// deals requests between them in turn: computers that talk to different processes converge, a
// push to one is pulled from the other at once, and what guards the accounts (sessions, refresh
// tokens, rate-limit counts, the signing key) is one state however the requests are dealt.
// Runs in the PostgreSQL run only (PLURO_TEST_BACKEND=postgres), with Debian's nginx.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sync_world.h"
#include "test_storage.h"

extern char** environ;

namespace pluro::testing {
namespace {

using server::testing::onPostgres;
using server::testing::TestDatabase;

constexpr const char* kNginx = "/usr/sbin/nginx";

// A program of the test's own, stopped with SIGTERM (then SIGKILL) when the test ends.
class Process {
 public:
  // Starts `argv`; its standard output is readable with readLine(), its standard error goes to `errors`.
  Process(const std::vector<std::string>& argv, const std::filesystem::path& errors) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string errorsPath = errors.string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (output_) std::fclose(output_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }
  // The next line of its standard output, empty when it ended.
  std::string readLine() {
    char line[512] = {};
    if (!output_ || !std::fgets(line, sizeof line, output_)) return "";
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

// A loopback port free at the moment of asking, for nginx, which cannot announce one it chose.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

class MultiProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPostgres()) GTEST_SKIP() << "several service processes share a PostgreSQL database only";
    if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "no nginx at " << kNginx << " (Debian's nginx brings it)";
    database_ = std::make_unique<TestDatabase>(folder_.path());

    // Both processes start together on a database that has no schema yet: one creates it, and
    // both keep the one signing key that is stored.
    for (int i = 0; i < 2; ++i) {
      services_.push_back(
          std::make_unique<Process>(std::vector<std::string>{PLURO_SERVER_BIN, "--db", database_->address(), "--port",
                                                             "0", "--trust-proxy", "--quiet"},
                                    folder_.path() / ("service-" + std::to_string(i) + ".log")));
    }
    for (auto& service : services_) {
      const std::string line = service->readLine();
      ASSERT_EQ(line.rfind("PLURO_SERVER_URL=http://127.0.0.1:", 0), 0U) << line;
      addresses_.push_back(line.substr(line.find('=') + 1));
    }
    startProxy();
    storage_ = database_->open();
  }

  void TearDown() override {
    proxy_.reset();
    services_.clear();
    storage_.reset();
    database_.reset();
  }

  // nginx in the foreground, in one process, with everything it writes in the test's folder,
  // dealing requests to the two services in turn.
  void startProxy() {
    const auto dir = folder_.path() / "nginx";
    std::filesystem::create_directories(dir);
    for (int attempt = 0; attempt < 5 && proxyAddress_.empty(); ++attempt) {
      const int port = freePort();
      std::ofstream(dir / "nginx.conf")
          << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
          << ";\nerror_log " << (dir / "error.log").string() << " warn;\nevents { worker_connections 256; }\n"
          << "http {\n  access_log off;\n  client_max_body_size 64m;\n"
          << "  client_body_temp_path " << (dir / "body").string() << ";\n  proxy_temp_path "
          << (dir / "proxy").string() << ";\n  fastcgi_temp_path " << (dir / "fastcgi").string()
          << ";\n  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n  scgi_temp_path " << (dir / "scgi").string()
          << ";\n  upstream services {\n    server 127.0.0.1:" << portOf(addresses_[0])
          << ";\n    server 127.0.0.1:" << portOf(addresses_[1]) << ";\n  }\n"
          << "  server {\n    listen 127.0.0.1:" << port << ";\n    location / {\n"
          << "      proxy_pass http://services;\n      proxy_http_version 1.1;\n"
          << "      proxy_set_header Host $host;\n"
          << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n    }\n  }\n}\n";
      proxy_ = std::make_unique<Process>(
          std::vector<std::string>{kNginx, "-p", dir.string(), "-e", (dir / "error.log").string(), "-c",
                                   (dir / "nginx.conf").string()},
          dir / "stderr.log");
      const std::string address = "http://127.0.0.1:" + std::to_string(port);
      for (int i = 0; i < 100 && proxy_->running(); ++i) {
        if (httplib::Client(address).Get("/healthz")) {
          proxyAddress_ = address;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ASSERT_FALSE(proxyAddress_.empty()) << "nginx did not start; see " << (dir / "error.log");
  }

  static httplib::Result post(const std::string& address, const std::string& path, const nlohmann::json& body,
                              const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return httplib::Client(address).Post(path, headers, body.dump(), "application/json");
  }

  ScratchFolder folder_{"pluro-multi-process-"};
  std::unique_ptr<TestDatabase> database_;
  std::vector<std::unique_ptr<Process>> services_;
  std::vector<std::string> addresses_;
  std::unique_ptr<Process> proxy_;
  std::string proxyAddress_;
  std::unique_ptr<server::Storage> storage_;
};

TEST_F(MultiProcess, ComputersTalkingToDifferentProcessesEndWithTheSameRowsAsTheDatabase) {
  // One computer on each process, and one through the proxy, whose requests alternate.
  ConvergenceOptions options;
  options.serviceAddresses = {addresses_[0], addresses_[1], proxyAddress_};
  options.serviceStorage = storage_.get();
  for (std::uint64_t seed : {1, 2}) {
    const std::string failure = runConvergence(seed, options);
    EXPECT_TRUE(failure.empty()) << failure;
  }
}

TEST_F(MultiProcess, APushToOneProcessIsPulledFromTheOtherAtOnceAndASessionEndsOnBoth) {
  const auto signup = post(addresses_[0], "/desktop/auth/register",
                           {{"email", "ana@example.com"}, {"password", "correct horse"}, {"deviceName", "A"}});
  ASSERT_TRUE(signup);
  ASSERT_EQ(signup->status, 201) << signup->body;
  const auto session = nlohmann::json::parse(signup->body);
  const std::string access = session["accessToken"];
  const std::string space = "00000000-0000-4000-8000-000000000001";
  const nlohmann::json row = {{"id", space},        {"owner_id", ""},     {"name", "Personal"},
                              {"position", 0},      {"icon", nullptr},    {"color", nullptr},
                              {"created_at", 1000}, {"updated_at", 1000}, {"deleted_at", nullptr}};
  const auto pushed = post(addresses_[0], "/desktop/sync/push", {{"changes", {{"spaces", {row}}}}}, access);
  ASSERT_TRUE(pushed);
  ASSERT_EQ(pushed->status, 200) << pushed->body;

  // The other process accepts the first one's token and serves the row straight away.
  const auto pulled =
      httplib::Client(addresses_[1]).Get("/desktop/sync/pull?since=0", {{"Authorization", "Bearer " + access}});
  ASSERT_TRUE(pulled);
  ASSERT_EQ(pulled->status, 200) << pulled->body;
  const auto changes = nlohmann::json::parse(pulled->body)["changes"];
  ASSERT_EQ(changes["spaces"].size(), 1U) << pulled->body;
  EXPECT_EQ(changes["spaces"][0]["id"], space);

  // A renewal on the second process spends the token for the first: presented there again, it
  // counts as copied and ends the session, whose access token the second then refuses too.
  const auto renewed = post(addresses_[1], "/desktop/auth/refresh", {{"refreshToken", session["refreshToken"]}});
  ASSERT_TRUE(renewed);
  ASSERT_EQ(renewed->status, 200) << renewed->body;
  const auto reused = post(addresses_[0], "/desktop/auth/refresh", {{"refreshToken", session["refreshToken"]}});
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 401);
  const std::string renewedAccess = nlohmann::json::parse(renewed->body)["accessToken"];
  const auto after = httplib::Client(addresses_[1])
                         .Get("/desktop/auth/password-status", {{"Authorization", "Bearer " + renewedAccess}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 401);
}

TEST_F(MultiProcess, WrongPasswordsSentToBothProcessesAddUpToOneLockout) {
  const auto signup = post(proxyAddress_, "/desktop/auth/register",
                           {{"email", "ana@example.com"}, {"password", "correct horse"}, {"deviceName", "A"}});
  ASSERT_TRUE(signup);
  ASSERT_EQ(signup->status, 201) << signup->body;
  // Nineteen wrong passwords within a minute lock the account: here ten reach one process and
  // nine the other, so neither saw enough of them alone.
  for (int i = 0; i < 19; ++i) {
    const auto guess =
        post(addresses_[i % 2], "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "wrong"}});
    ASSERT_TRUE(guess);
    ASSERT_EQ(guess->status, 401) << "guess " << i << ": " << guess->body;
  }
  for (const auto& address : {addresses_[0], addresses_[1], proxyAddress_}) {
    const auto right =
        post(address, "/desktop/auth/login", {{"email", "ana@example.com"}, {"password", "correct horse"}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 429) << address << ": " << right->body;
  }
}

}  // namespace
}  // namespace pluro::testing
