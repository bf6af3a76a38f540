// One computer of the crash test as a process of its own, so that the test can kill it: a core
// on a data folder, using the service named by --server, its refresh token kept in a file
// beside the database. It runs its steps in order and prints one line per fact the test reads:
//   user <id>       after signup or signin
//   acked <id>      an activity the store has committed (its command answered)
//   syncing         a sync starts
//   synced <json>   a sync is over, with its outcome
//   done            every step ran
// Steps: signup EMAIL PASSWORD | signin EMAIL PASSWORD | create N | resume | sync |
//        sync-while-creating (the start-up resume and its sync, with activities made all along).
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sync_world.h"

namespace {

using pluro::testing::json;
using pluro::testing::Replica;

constexpr const char* kSeedSpace = "00000000-0000-4000-8000-000000000001";

std::mutex printing;

void say(const std::string& line) {
  std::lock_guard lock(printing);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void create(Replica& replica, int count, const std::string& label) {
  for (int i = 0; i < count; ++i) {
    json task = replica.call("addTask", {{"ownerId", ""},
                                         {"spaceId", kSeedSpace},
                                         {"text", "Actividad " + label + " " + std::to_string(i)},
                                         {"tagIds", json::array()}});
    say("acked " + task.at("id").get<std::string>());
  }
}

void resume(Replica& replica) {
  say("syncing");
  // The start-up resume itself, on this thread: `sessionState` would also start the timers.
  auto& session = replica.core().accounts().session();
  session.resume();
  say("synced " + session.state().dump());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder;
  std::string server;
  std::size_t i = 0;
  for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    if (args[i] == "--folder") folder = args[i + 1];
    if (args[i] == "--server") server = args[i + 1];
  }
  if (folder.empty() || server.empty()) {
    std::cerr << "usage: pluro_sync_replica --folder DIR --server URL STEP...\n";
    return 2;
  }
  try {
    Replica replica(folder, server, std::make_shared<pluro::base::SystemClock>(), true);
    int batch = 0;
    while (i < args.size()) {
      const std::string step = args[i++];
      auto next = [&] {
        if (i >= args.size()) throw std::runtime_error("step " + step + " needs an argument");
        return args[i++];
      };
      if (step == "signup" || step == "signin") {
        const std::string email = next();
        const std::string password = next();
        json answer = replica.call(step == "signup" ? "signUp" : "signIn", {{"email", email}, {"password", password}});
        say("user " + answer.at("userId").get<std::string>());
      } else if (step == "create") {
        create(replica, std::stoi(next()), std::to_string(++batch));
      } else if (step == "resume") {
        resume(replica);
      } else if (step == "sync") {
        say("syncing");
        say("synced " + replica.call("syncNow").dump());
      } else if (step == "sync-while-creating") {
        std::atomic<bool> over{false};
        std::thread sync([&] {
          resume(replica);
          over = true;
        });
        const std::string label = std::to_string(++batch);
        for (int made = 0; !over; made += 10) create(replica, 10, label + "-" + std::to_string(made));
        sync.join();
      } else {
        throw std::runtime_error("unknown step " + step);
      }
    }
    say("done");
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
