// The service under many syncing clients at once, on loopback (`pluro_sync_load [SECONDS
// [CLIENTS...]]`, by default 8 seconds each for 1, 14 and 50 clients). Every client is one
// account holding 2,000 activities and one kept-alive connection; it repeats a sync of a
// working computer: a push of 50 changed activities, then a pull of one page of its stream from
// a point before them (a computer catching up reads a thousand rows). For each number of clients
// it prints the rows moved per second (pushed and pulled), the latency of the pushes and of the
// pulls (median and 99th percentile) and the processor cores the service's threads kept busy.
//
// On PostgreSQL: `PLURO_LOAD_DB=postgresql://…` (a database of its own: the accounts are added
// to it). `PLURO_LOAD_PROCESSES=N` (PostgreSQL only) runs the load against N `pluro-server`
// processes on that database instead of the service in this process, the clients spread over
// them in turn; their cores are read from /proc. The accounts are made by this process's
// service either way, so the processes need no relaxed limits.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crypto.h"
#include "http_server.h"
#include "pg_storage.h"
#include "service.h"
#include "storage.h"

extern char** environ;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kActivities = 2'000;
constexpr int kChangedPerPush = 50;
constexpr const char* kSpace = "00000000-0000-4000-8000-000000000001";

std::string uuid(int account, int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", account, n);
  return text;
}

// An activity as the desktop sends it: every column, null where it has no value.
json activity(int account, int n, std::int64_t updatedAt) {
  return {{"id", uuid(account, n)},
          {"space_id", kSpace},
          {"block_id", nullptr},
          {"status_id", nullptr},
          {"parent_id", nullptr},
          {"text", "Actividad de prueba número " + std::to_string(n)},
          {"notes", "Unas notas de la actividad."},
          {"done", false},
          {"pinned", false},
          {"priority", nullptr},
          {"position", static_cast<double>(n)},
          {"timer_ms", 0},
          {"elapsed_ms", 0},
          {"started_at", nullptr},
          {"finished_at", nullptr},
          {"running_since", nullptr},
          {"due_at", nullptr},
          {"repeat_rule", nullptr},
          {"created_at", 1'700'000'000'000},
          {"updated_at", updatedAt},
          {"deleted_at", nullptr}};
}

double threadSeconds(const std::vector<pthread_t>& threads) {
  double total = 0;
  for (const pthread_t thread : threads) {
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) == 0 && clock_gettime(clock, &used) == 0) {
      total += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
    }
  }
  return total;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A `pluro-server` process of the load on the given database, listening on a port of its choice.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& db) {
    std::vector<std::string> args = {PLURO_SERVER_BIN, "--db", db, "--port", "0", "--quiet"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("pluro-server could not start");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256];
    const std::string prefix = "PLURO_SERVER_URL=http://127.0.0.1:";
    while (out && std::fgets(line, sizeof line, out)) {
      const std::string text(line);
      if (text.rfind(prefix, 0) == 0) {
        port_ = std::stoi(text.substr(prefix.size()));
        break;
      }
    }
    if (out) std::fclose(out);
    if (port_ == 0) throw std::runtime_error("pluro-server did not say where it listens");
  }
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }
  // Processor time (user and system) the process has used, in seconds.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stod(field);
      if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// How the failed requests were answered: by HTTP status, 0 for no answer at all.
std::array<std::atomic<int>, 600> failures{};

void countFailure(const httplib::Result& reply) {
  const int status = reply ? reply->status : 0;
  if (status >= 0 && status < 600) ++failures[static_cast<std::size_t>(status)];
}

std::string failureText() {
  std::string text;
  for (std::size_t status = 0; status < failures.size(); ++status) {
    if (const int n = failures[status].exchange(0); n > 0) {
      text += (text.empty() ? "" : ", ") + std::to_string(n) + "×" + std::to_string(status);
    }
  }
  return text;
}

// One client: its account, its connection and the figures of its requests.
struct Client {
  Client(int port, int index) : http("127.0.0.1", port), account(index) {
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);  // a request head and its body go out at once, as a real client sends them
    http.set_read_timeout(60s);
    http.set_write_timeout(60s);
  }
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + token}}; }
  bool push(const json& changes, std::size_t& rows) {
    const auto reply = http.Post("/desktop/sync/push", auth(), json{{"changes", changes}}.dump(), "application/json");
    if (!reply || reply->status != 200) {
      countFailure(reply);
      return false;
    }
    for (const auto& [table, list] : changes.items()) rows += list.size();
    return true;
  }

  httplib::Client http;
  int account;
  std::string token;
  std::int64_t clock = 1'700'000'000'000;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 8;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::stoi(argv[i]));
  if (counts.empty()) counts = {1, 14, 50};
  const int most = *std::max_element(counts.begin(), counts.end());

  pluro::server::raiseOpenFileLimit();
  const auto dir = std::filesystem::temp_directory_path() / ("pluro-sync-load-" + pluro::server::randomToken());
  std::filesystem::create_directories(dir);
  const char* postgres = std::getenv("PLURO_LOAD_DB");
  const int processes = std::getenv("PLURO_LOAD_PROCESSES") ? std::atoi(std::getenv("PLURO_LOAD_PROCESSES")) : 0;
  if (processes > 0 && !postgres) {
    std::fprintf(stderr, "PLURO_LOAD_PROCESSES needs PLURO_LOAD_DB (PostgreSQL)\n");
    return 2;
  }
  std::printf("service: %s, %s\n", postgres ? "PostgreSQL" : "SQLite",
              processes > 0 ? (std::to_string(processes) + " processes").c_str() : "in this process");
  {
    auto storage = postgres ? pluro::server::openPostgresStorage(postgres, 16)
                            : pluro::server::openSqliteStorage((dir / "service.db").string());
    pluro::server::ServiceOptions options;
    options.lightPasswordHashing = true;
    // Every client signs up from 127.0.0.1: the registration limits would stop the sixth.
    options.rateLimits.registerAttemptsPerAddress.limit = 1'000'000;
    pluro::server::Service service(*storage, options);
    pluro::server::HttpServer server(service.metrics());
    service.mount(server);
    const int port = server.listen("127.0.0.1", 0);
    server.start();

    // The accounts, each with its space and activities.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < most; ++i) {
      auto client = std::make_unique<Client>(port, i);
      const auto signUp = client->http.Post(
          "/desktop/auth/register",
          json{{"email", "load-" + std::to_string(i) + "@example.com"}, {"password", "correct horse"}}.dump(),
          "application/json");
      if (!signUp || signUp->status != 201) {
        std::fprintf(stderr, "sign-up %d failed\n", i);
        return 1;
      }
      client->token = json::parse(signUp->body)["accessToken"];
      json tasks = json::array();
      for (int n = 0; n < kActivities; ++n) tasks.push_back(activity(i, n, client->clock));
      const json space = {{"id", kSpace},     {"name", "Trabajo"}, {"position", 0},   {"icon", nullptr},
                          {"color", nullptr}, {"created_at", 1},   {"updated_at", 1}, {"deleted_at", nullptr}};
      std::size_t rows = 0;
      if (!client->push(json{{"spaces", {space}}, {"tasks", tasks}}, rows)) {
        std::fprintf(stderr, "seeding account %d failed\n", i);
        return 1;
      }
      clients.push_back(std::move(client));
    }

    // The processes serve the load; this process's service only made the accounts.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < processes; ++i) servers.push_back(std::make_unique<ServerProcess>(postgres));
    if (!servers.empty()) {
      for (std::size_t i = 0; i < clients.size(); ++i) {
        auto moved = std::make_unique<Client>(servers[i % servers.size()]->port(), clients[i]->account);
        moved->token = clients[i]->token;
        moved->clock = clients[i]->clock;
        clients[i] = std::move(moved);
      }
    }
    const auto serviceSeconds = [&] {
      if (servers.empty()) return threadSeconds(server.threads());
      double total = 0;
      for (const auto& process : servers) total += process->cpuSeconds();
      return total;
    };

    std::printf("%8s %10s %12s %12s %12s %12s %7s %7s\n", "clients", "rows/s", "push p50 ms", "push p99 ms",
                "pull p50 ms", "pull p99 ms", "cores", "failed");
    for (const int count : counts) {
      std::atomic<bool> stop{false};
      std::atomic<std::size_t> moved{0};
      std::atomic<int> failed{0};
      std::mutex latencyMutex;
      std::vector<double> pushLatencies;
      std::vector<double> pullLatencies;
      std::vector<std::thread> threads;
      const double cpuBefore = serviceSeconds();
      const auto began = Clock::now();
      for (int c = 0; c < count; ++c) {
        threads.emplace_back([&, c] {
          Client& client = *clients[static_cast<std::size_t>(c)];
          std::mt19937 random(static_cast<unsigned>(c + 1));
          std::vector<double> pushes;
          std::vector<double> pulls;
          while (!stop) {
            json tasks = json::array();
            client.clock += 1;
            const int from = static_cast<int>(random() % (kActivities - kChangedPerPush));
            for (int n = from; n < from + kChangedPerPush; ++n)
              tasks.push_back(activity(client.account, n, client.clock));
            std::size_t rows = 0;
            auto at = Clock::now();
            const bool pushed = client.push(json{{"tasks", tasks}}, rows);
            pushes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
            if (!pushed) {
              ++failed;
              continue;
            }
            moved += rows;
            // A computer that last synced a while ago: one page from a point well before the push.
            at = Clock::now();
            const auto page =
                client.http.Get("/desktop/sync/pull?since=" + std::to_string(random() % kActivities), client.auth());
            pulls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
            if (!page || page->status != 200) {
              countFailure(page);
              ++failed;
              continue;
            }
            const json answer = json::parse(page->body, nullptr, false);
            std::size_t pulled = 0;
            if (answer.is_object() && answer["changes"].is_object()) {
              for (const auto& [table, list] : answer["changes"].items()) pulled += list.size();
            }
            moved += pulled;
          }
          std::lock_guard lock(latencyMutex);
          pushLatencies.insert(pushLatencies.end(), pushes.begin(), pushes.end());
          pullLatencies.insert(pullLatencies.end(), pulls.begin(), pulls.end());
        });
      }
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      stop = true;
      for (auto& thread : threads) thread.join();
      const double wall = std::chrono::duration<double>(Clock::now() - began).count();
      const double cores = (serviceSeconds() - cpuBefore) / wall;
      const std::string how = failureText();
      std::printf("%8d %10.0f %12.1f %12.1f %12.1f %12.1f %7.2f %7d%s%s\n", count,
                  static_cast<double>(moved.load()) / wall, percentile(pushLatencies, 0.5),
                  percentile(pushLatencies, 0.99), percentile(pullLatencies, 0.5), percentile(pullLatencies, 0.99),
                  cores, failed.load(), how.empty() ? "" : " status ", how.c_str());
      std::fflush(stdout);
    }
    servers.clear();
    server.stop();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
