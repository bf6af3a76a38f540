// The program itself: `--port 0` announces the chosen address, the data and the signing key
// outlive a restart, SIGTERM stops it cleanly once the requests under way are answered, and its
// request log names routes and statuses but never a secret.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "test_storage.h"

// Runs the built server as a child process and talks to it over a real socket. launch spawns it
// with a pipe on its standard output, waits for the line announcing the address and returns the
// process id with the URL; the tests send requests there, and stop signals the process and
// collects its exit code. Each test works in its own temporary directory, and a restart is two
// launches on one database with a completed stop between them.
extern char** environ;

namespace {

using json = nlohmann::json;

struct Running {
  pid_t pid = -1;
  std::string url;
};

// Starts the program; its standard error goes to `errors` when given.
Running launch(const std::string& db, const std::vector<std::string>& extra = {},
               const std::filesystem::path& errors = {}) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string errorsPath = errors.string();
  if (!errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<const char*> argv = {PLURO_SERVER_BIN, "--port", "0", "--db", db.c_str()};
  for (const auto& arg : extra) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  Running running;
  posix_spawn(&running.pid, PLURO_SERVER_BIN, &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[256] = {};
  if (stream && fgets(line, sizeof line, stream)) {
    const std::string text(line);
    const std::string prefix = "PLURO_SERVER_URL=";
    if (text.rfind(prefix, 0) == 0)
      running.url = text.substr(prefix.size(), text.find_last_not_of("\r\n") + 1 - prefix.size());
  }
  if (stream) fclose(stream);
  return running;
}

// Needs a real process id: kill takes -1 to mean every process it may signal. Answers -1 when the
// child was ended by a signal, so 0 means it handled SIGTERM and exited by itself.
int stop(const Running& running) {
  kill(running.pid, SIGTERM);
  int status = 0;
  waitpid(running.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServerProgram, AnnouncesItsPortKeepsItsDataAndStopsOnSigterm) {
  const auto dir = std::filesystem::temp_directory_path() / ("pluro-server-cli-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A SQLite file, or in the PostgreSQL run a postgresql:// address.
  const pluro::server::testing::TestDatabase database(dir);
  const std::string db = database.address();

  Running first = launch(db);
  ASSERT_GT(first.pid, 0);
  ASSERT_EQ(first.url.rfind("http://127.0.0.1:", 0), 0U) << first.url;
  std::string accessToken;
  {
    httplib::Client client(first.url);
    const auto reply =
        client.Post("/desktop/auth/register",
                    R"({"email":"ana@example.com","password":"correct horse","deviceName":"x"})", "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    accessToken = json::parse(reply->body)["accessToken"];
  }
  EXPECT_EQ(stop(first), 0);

  Running second = launch(db);
  ASSERT_FALSE(second.url.empty());
  {
    httplib::Client client(second.url);
    const auto status = client.Get("/desktop/auth/password-status", {{"Authorization", "Bearer " + accessToken}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);  // the signing key was kept in the database
    const auto login = client.Post("/desktop/auth/login", R"({"email":"ana@example.com","password":"correct horse"})",
                                   "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
  }
  EXPECT_EQ(stop(second), 0);
  std::filesystem::remove_all(dir);
}

TEST(ServerProgram, ServesHttpsWithTheGivenCertificate) {
  const auto dir = std::filesystem::temp_directory_path() / ("pluro-server-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" + key +
                           "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl command to make a certificate";

  const pluro::server::testing::TestDatabase database(dir);
  Running running = launch(database.address(), {"--tls-cert", cert, "--tls-key", key});
  ASSERT_GT(running.pid, 0);
  ASSERT_EQ(running.url.rfind("https://127.0.0.1:", 0), 0U) << running.url;
  const int port = std::stoi(running.url.substr(running.url.rfind(':') + 1));
  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);  // self-signed for the test
  const auto reply = client.Post("/desktop/auth/register", R"({"email":"ana@example.com","password":"correct horse"})",
                                 "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(stop(running), 0);
  std::filesystem::remove_all(dir);
}

TEST(ServerProgram, OnSigtermItAnswersTheRequestUnderWayThenExitsZeroAndItsLogHoldsNoSecret) {
  using namespace std::chrono_literals;
  const auto dir = std::filesystem::temp_directory_path() / ("pluro-server-stop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "errors.log";
  const pluro::server::testing::TestDatabase database(dir);
  Running running = launch(database.address(), {}, log);
  ASSERT_FALSE(running.url.empty());
  const int port = std::stoi(running.url.substr(running.url.rfind(':') + 1));

  std::string accessToken;
  {
    httplib::Client client(running.url);
    const auto reply = client.Post("/desktop/auth/register",
                                   R"({"email":"ana@example.com","password":"correct horse"})", "application/json");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 201);
    accessToken = json::parse(reply->body)["accessToken"];
    const auto status = client.Get("/desktop/auth/password-status", {{"Authorization", "Bearer " + accessToken}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
  }

  // A registration whose body is half sent when the signal arrives, and a connection that only waits.
  using pluro::server::testing::RawClient;
  const std::string body = R"({"email":"bea@example.com","password":"battery staple"})";
  RawClient inFlight(port);
  ASSERT_TRUE(
      inFlight.send("POST /desktop/auth/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                    "application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
  RawClient waiting(port);
  ASSERT_TRUE(waiting.connected());
  std::this_thread::sleep_for(300ms);
  kill(running.pid, SIGTERM);

  EXPECT_TRUE(waiting.closedWithin(5s)) << "a connection without a request held the shutdown";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(RawClient(port).connected()) << "a new connection was still taken";
  ASSERT_TRUE(inFlight.send(body.substr(10)));
  const std::string answer = inFlight.readAnswer(10s);
  EXPECT_EQ(RawClient::statusOf(answer), 201) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;

  int status = 0;
  waitpid(running.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  EXPECT_NE(lines.find(" 127.0.0.1 POST /desktop/auth/register 201 "), std::string::npos) << lines;
  EXPECT_NE(lines.find(" 127.0.0.1 GET /desktop/auth/password-status 200 "), std::string::npos) << lines;
  for (const std::string& secret : {accessToken, std::string("correct horse"), std::string("battery staple"),
                                    std::string("ana@example.com"), std::string("bea@example.com")}) {
    EXPECT_EQ(lines.find(secret), std::string::npos) << "the log holds " << secret;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
