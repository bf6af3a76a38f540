// A computer killed with SIGKILL in the middle of a sync (a real separate process: the
// replica program) loses nothing its store had acknowledged: after a restart and a sync every
// acknowledged activity is on the computer and on the service, nothing is left to send, and
// the database passes SQLite's integrity check. The kills are placed by the service: when a
// push or the n-th pulled page reaches it, optionally a few milliseconds later, so that they
// land while the request is in flight, while its answer is being applied, and between pages.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "sync_world.h"

extern char** environ;

namespace pluro::testing {
namespace {

constexpr const char* kEmail = "crash@example.com";
constexpr const char* kPassword = "correct horse battery";

// One run of the replica program, its standard output read line by line as it comes.
class ReplicaProcess {
 public:
  ReplicaProcess(const std::string& folder, const std::string& server, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {PLURO_SYNC_REPLICA_BIN, "--folder", folder, "--server", server};
    args.insert(args.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("the replica program could not start");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    reader_ = std::thread([this, fd = pipeFds[0]] {
      FILE* in = fdopen(fd, "r");
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, in)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      std::fclose(in);
    });
  }
  ~ReplicaProcess() { wait(); }

  pid_t pid() const { return pid_; }
  void kill() { ::kill(pid_, SIGKILL); }
  // Waits for the end; answers true when the program ran every step.
  bool wait() {
    if (pid_ > 0) {
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  bool killed() const { return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL; }
  // Every line after `prefix` on the lines starting with it.
  std::vector<std::string> values(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.rfind(prefix + " ", 0) == 0) out.push_back(line.substr(prefix.size() + 1));
    }
    return out;
  }
  bool said(const std::string& line) {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Kills the running replica when the `nth` request to `path` reaches the service, `delayMs` later.
class Killer {
 public:
  Killer(LocalService& service, std::string path, int nth, int delayMs) : service_(service) {
    service_.onRequest([this, path = std::move(path), nth, delayMs](const std::string& seen) {
      if (seen != path || ++count_ != nth) return;
      if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      // Marked before the kill: the test reads it as soon as it sees the process die.
      fired_ = true;
      if (const pid_t pid = target_.load(); pid > 0) ::kill(pid, SIGKILL);
    });
  }
  ~Killer() { service_.onRequest(nullptr); }
  void aim(pid_t pid) { target_ = pid; }
  bool fired() const { return fired_; }

 private:
  LocalService& service_;
  std::atomic<int> count_{0};
  std::atomic<pid_t> target_{0};
  std::atomic<bool> fired_{false};
};

std::string integrity(const std::string& databasePath) {
  store::Database db(databasePath);
  auto row = db.queryOne("PRAGMA integrity_check");
  return row ? store::asText(row->values().front()).value_or("") : "";
}

std::set<std::string> taskIds(const json& rows, bool liveOnly) {
  std::set<std::string> ids;
  for (const auto& row : rows["tasks"]) {
    if (!liveOnly || row["deleted_at"].is_null()) ids.insert(row["id"].get<std::string>());
  }
  return ids;
}

int dirtyRows(const std::string& databasePath) {
  store::Database db(databasePath);
  return static_cast<int>(
      store::asInt(db.queryOne("SELECT count(*) FROM tasks WHERE sync_dirty = 1")->values()[0]).value_or(-1));
}

TEST(Crash, AComputerKilledDuringASyncLosesNothingItAcknowledged) {
  LocalService service(/*pageSize=*/60);
  ScratchFolder scratch("pluro-crash-");
  const std::string writer = (scratch.path() / "writer").string();
  const std::string reader = (scratch.path() / "reader").string();
  std::set<std::string> acked;
  std::string userId;
  {
    ReplicaProcess signup(writer, service.address(), {"signup", kEmail, kPassword, "create", "300"});
    ASSERT_TRUE(signup.wait());
    userId = signup.values("user").at(0);
    for (const auto& id : signup.values("acked")) acked.insert(id);
  }

  // The writer is killed while it pushes, and while it goes on writing during the sync.
  struct Kill {
    const char* path;
    int nth;
    int delayMs;
  };
  for (const Kill& kill :
       {Kill{"/desktop/sync/push", 1, 0}, Kill{"/desktop/sync/push", 1, 10}, Kill{"/desktop/sync/pull", 2, 1}}) {
    SCOPED_TRACE(std::string(kill.path) + " #" + std::to_string(kill.nth) + " +" + std::to_string(kill.delayMs) +
                 " ms");
    {
      ReplicaProcess offline(writer, service.address(), {"create", "150"});
      ASSERT_TRUE(offline.wait());
      for (const auto& id : offline.values("acked")) acked.insert(id);
    }
    Killer killer(service, kill.path, kill.nth, kill.delayMs);
    ReplicaProcess run(writer, service.address(), {"sync-while-creating"});
    killer.aim(run.pid());
    run.wait();
    EXPECT_TRUE(killer.fired());
    EXPECT_TRUE(run.killed());
    for (const auto& id : run.values("acked")) acked.insert(id);
    EXPECT_EQ(integrity(writer + "/mirel.db"), "ok");
    const auto local = taskIds(syncedRows(writer + "/mirel.db"), true);
    for (const auto& id : acked) ASSERT_TRUE(local.count(id)) << "acknowledged activity " << id << " lost";
  }

  {
    ReplicaProcess restart(writer, service.address(), {"resume", "sync"});
    ASSERT_TRUE(restart.wait());
  }
  EXPECT_EQ(integrity(writer + "/mirel.db"), "ok");
  EXPECT_EQ(dirtyRows(writer + "/mirel.db"), 0);
  const json writerRows = syncedRows(writer + "/mirel.db");
  const auto onService = taskIds(serviceRows(service.storage(), userId), true);
  for (const auto& id : acked) ASSERT_TRUE(onService.count(id)) << "activity " << id << " never reached the service";
  EXPECT_EQ(firstDifference(withoutReceived(writerRows), serviceRows(service.storage(), userId), "writer", "service"),
            "");

  // A second computer is killed while its first sync pulls the account page by page, then
  // again while the resumed sync goes on.
  for (const Kill& kill : {Kill{"/desktop/sync/pull", 4, 0}, Kill{"/desktop/sync/pull", 2, 3}}) {
    Killer killer(service, kill.path, kill.nth, kill.delayMs);
    std::vector<std::string> steps = {"resume"};
    if (!std::filesystem::exists(reader)) steps = {"signin", kEmail, kPassword};
    ReplicaProcess run(reader, service.address(), steps);
    killer.aim(run.pid());
    run.wait();
    EXPECT_TRUE(killer.fired());
    EXPECT_TRUE(run.killed());
    EXPECT_EQ(integrity(reader + "/mirel.db"), "ok");
  }
  {
    ReplicaProcess restart(reader, service.address(), {"resume", "sync"});
    ASSERT_TRUE(restart.wait());
  }
  EXPECT_EQ(integrity(reader + "/mirel.db"), "ok");
  EXPECT_EQ(firstDifference(withoutReceived(syncedRows(reader + "/mirel.db")), serviceRows(service.storage(), userId),
                            "reader", "service"),
            "");
  EXPECT_EQ(taskIds(syncedRows(reader + "/mirel.db"), false), taskIds(writerRows, false));
}

}  // namespace
}  // namespace pluro::testing
