// The program itself: `--port 0` announces the chosen address, the data and the signing key
// outlive a restart, and SIGTERM stops it cleanly.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// Blocks until the child prints a line or closes its output, so the announcement doubles as the
// signal that requests can be sent. The url stays empty when no line with the expected prefix
// arrives.
Running launch(const std::filesystem::path& db, const std::vector<std::string>& extra = {}) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string dbPath = db.string();
  // Holds bare pointers into dbPath and `extra`, which must stay alive and unchanged until the
  // spawn call returns. The list has to end with a null pointer.
  std::vector<const char*> argv = {PLURO_SERVER_BIN, "--port", "0", "--db", dbPath.c_str()};
  for (const auto& arg : extra) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  Running running;
  posix_spawn(&running.pid, PLURO_SERVER_BIN, &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end; otherwise a child that dies silently would
  // leave fgets waiting forever for an end of file.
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
  const auto db = dir / "service.db";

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
  // stop returns after the process has ended, so the second launch never shares the database with
  // the first.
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
  // Skips rather than fails where the command is unavailable, since the certificate is a
  // precondition and not the subject of the test.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl command to make a certificate";

  Running running = launch(dir / "service.db", {"--tls-cert", cert, "--tls-key", key});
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

}  // namespace
