// Credentials under attack, against the service in this process on 127.0.0.1 with its real
// Argon2id cost and its default limits (`pluro_auth_soak [SECONDS]`, by default 10):
//   1. password guessing: eight connections send wrong passwords at one account for SECONDS;
//      prints how many guesses were checked (401) and how many refused unchecked (429), and
//      whether the right password is then refused too;
//   2. parallel sign-ins: 64 at once; prints the most hashes that ran together and the
//      process's peak memory (VmHWM) before and after.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "crypto.h"
#include "http_server.h"
#include "service.h"
#include "storage.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string peakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  }
  return "?";
}

int post(int port, const std::string& path, const json& body) {
  httplib::Client client("127.0.0.1", port);
  const auto result = client.Post(path, body.dump(), "application/json");
  return result ? result->status : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
  const auto folder = std::filesystem::temp_directory_path() / ("pluro-auth-soak-" + pluro::server::randomToken());
  std::filesystem::create_directories(folder);
  int status = 0;
  {
    auto storage = pluro::server::openSqliteStorage((folder / "service.db").string());
    pluro::server::Service service(*storage, pluro::server::ServiceOptions{});
    pluro::server::HttpServer http(service.metrics());
    service.mount(http);
    const int port = http.listen("127.0.0.1", 0);
    http.start();

    const json ana{{"email", "ana@example.com"}, {"password", "correct horse"}};
    const json bob{{"email", "bob@example.com"}, {"password", "correct horse"}};
    if (post(port, "/desktop/auth/register", ana) != 201 || post(port, "/desktop/auth/register", bob) != 201) {
      std::cerr << "cannot create the accounts\n";
      status = 1;
    } else {
      std::atomic<int> checked{0};
      std::atomic<int> refused{0};
      std::atomic<int> other{0};
      const auto until = Clock::now() + std::chrono::seconds(seconds);
      std::vector<std::thread> guessers;
      for (int t = 0; t < 8; ++t) {
        guessers.emplace_back([&, t] {
          for (int i = 0; Clock::now() < until; ++i) {
            const int answer = post(port, "/desktop/auth/login",
                                    {{"email", ana["email"]}, {"password", "guess " + std::to_string(t * 100000 + i)}});
            (answer == 401 ? checked : answer == 429 ? refused : other) += 1;
          }
        });
      }
      for (auto& guesser : guessers) guesser.join();
      const int right = post(port, "/desktop/auth/login", ana);
      std::cout << "guessing for " << seconds << " s: " << checked << " guesses checked (401), " << refused
                << " refused unchecked (429), " << other << " other answers; the right password then answers " << right
                << "\n";

      const std::string before = peakMemory();
      std::vector<std::future<int>> signIns;
      for (int i = 0; i < 64; ++i) {
        signIns.push_back(std::async(std::launch::async, [&] { return post(port, "/desktop/auth/login", bob); }));
      }
      int ok = 0;
      int busy = 0;
      for (auto& signIn : signIns) {
        const int answer = signIn.get();
        ok += answer == 200;
        busy += answer == 503;
      }
      std::cout << "64 sign-ins at once: " << ok << " signed in, " << busy << " busy (503); at most "
                << service.hashingPeak() << " hashes at once; peak memory" << before << " before," << peakMemory()
                << " after\n";
    }
    http.stop();
  }
  std::filesystem::remove_all(folder);
  return status;
}
