// The service under slow and idle clients, on loopback (`pluro_http_soak [MAX]`): for a rising
// number N of connections that send a request head one byte a second, with as many kept-alive
// connections that only wait, it times 200 authenticated pulls from a client of its own and
// prints the latency (median, 99th percentile, worst); then it holds 1,000 slow connections past
// the head deadline and counts how many the service closed. The connections come from many
// addresses of 127.0.0.0/8, 32 from each, within the per-address cap.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto.h"
#include "http_server.h"
#include "raw_client.h"
#include "service.h"
#include "storage.h"

namespace {

using namespace std::chrono_literals;
using pluro::server::testing::RawClient;
using Clock = std::chrono::steady_clock;

const std::string kTrickle =
    "GET /desktop/sync/pull?since=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(200, 'a') + "\r\n";

std::string from(int group, int index) {
  const int address = index / 32;
  return "127." + std::to_string(group) + "." + std::to_string(address / 250) + "." + std::to_string(1 + address % 250);
}

// Connections that send one byte of a request head each second until they are closed.
class Trickler {
 public:
  Trickler(int port, int count) {
    for (int i = 0; i < count; ++i) {
      clients_.push_back(std::make_unique<RawClient>(port, from(10, i)));
      clients_.back()->send(kTrickle.substr(0, 1));
    }
    thread_ = std::thread([this] {
      for (std::size_t sent = 1; !stop_; ++sent) {
        for (auto& client : clients_) client->send(kTrickle.substr(sent % kTrickle.size(), 1));
        for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Trickler() {
    stop_ = true;
    thread_.join();
  }
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

  int closed() {
    int count = 0;
    for (auto& client : clients_) count += client->closedWithin(0ms) ? 1 : 0;
    return count;
  }

 private:
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int most = argc > 1 ? std::stoi(argv[1]) : 3000;
  const long files = pluro::server::raiseOpenFileLimit();
  const auto dir = std::filesystem::temp_directory_path() / ("pluro-http-soak-" + pluro::server::randomToken());
  std::filesystem::create_directories(dir);
  {
    auto storage = pluro::server::openSqliteStorage((dir / "service.db").string());
    pluro::server::ServiceOptions options;
    options.lightPasswordHashing = true;
    pluro::server::Service service(*storage, options);
    pluro::server::HttpServer server(service.metrics());
    service.mount(server);
    const int port = server.listen("127.0.0.1", 0);
    server.start();

    httplib::Client client("127.0.0.1", port);
    const auto signUp = client.Post("/desktop/auth/register",
                                    R"({"email":"ana@example.com","password":"correct horse"})", "application/json");
    if (!signUp || signUp->status != 201) {
      std::fprintf(stderr, "sign-up failed\n");
      return 1;
    }
    const std::string token = nlohmann::json::parse(signUp->body)["accessToken"];
    std::printf("%8s %8s %10s %10s %10s %8s\n", "slow", "idle", "p50 ms", "p99 ms", "max ms", "failed");
    for (const int count : {0, 14, 250, 500, 1000, 2000, 3000, 5000}) {
      if (count > most) break;
      if (files > 0 && 4L * count + 256 > files) {
        std::printf("%8d: needs %ld open files, the limit is %ld\n", count, 4L * count + 256, files);
        break;
      }
      Trickler slow(port, count);
      std::vector<std::unique_ptr<RawClient>> idle;
      for (int i = 0; i < count; ++i) {
        idle.push_back(std::make_unique<RawClient>(port, from(20, i)));
        idle.back()->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        idle.back()->readAnswer();
      }
      std::vector<double> latencies;
      int failed = 0;
      for (int i = 0; i < 200; ++i) {
        httplib::Client fresh("127.0.0.1", port);
        fresh.set_read_timeout(10s);
        const auto began = Clock::now();
        const auto pull = fresh.Get("/desktop/sync/pull?since=0", {{"Authorization", "Bearer " + token}});
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        failed += pull && pull->status == 200 ? 0 : 1;
      }
      std::printf("%8d %8d %10.2f %10.2f %10.2f %8d\n", count, count, percentile(latencies, 0.5),
                  percentile(latencies, 0.99), percentile(latencies, 1.0), failed);
      std::fflush(stdout);
    }

    const int held = std::min(1000, most);
    Trickler slow(port, held);
    std::this_thread::sleep_for(1s);
    const int early = slow.closed();
    std::this_thread::sleep_for(pluro::server::HttpLimits().headDeadline + 1s);
    std::printf(
        "%d slow connections: %d closed after 1 s, %d after the head deadline (%lld s)\n", held, early, slow.closed(),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(pluro::server::HttpLimits().headDeadline).count()));
    server.stop();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
