#pragma once
// Runs registry commands on their lanes: store operations one at a time on the serial
// executor, blocking work on a worker pool, immediate commands on the caller's thread.
// `done` is called exactly once, on the thread that ran the command (or on the caller's
// thread for an unknown name or refused arguments); transports marshal it back themselves.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/registry.h"

namespace pluro::bridge {

// A queue of jobs served by a fixed number of threads, in arrival order.
class WorkQueue {
 public:
  explicit WorkQueue(int threads);
  ~WorkQueue();  // finishes the queued jobs, then joins
  void post(std::function<void()> job);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Dispatcher {
 public:
  using Done = std::function<void(Answer)>;
  // What surrounds every command of the store lane, whenever it was registered: given the
  // command's access and the call, it runs the call inside its transaction and answers.
  using StoreScope = std::function<Answer(Access access, const std::function<Answer()>& call)>;

  // The registry must be complete before the first dispatch and outlive the dispatcher.
  explicit Dispatcher(const Registry& registry, StoreScope storeScope = nullptr, int poolThreads = 4);

  void dispatch(const std::string& name, json args, Done done);
  // Dispatches and waits for the answer (tools, tests and benchmarks).
  Answer call(const std::string& name, json args);
  // Runs a job of the core itself (no command) on the store lane and waits for it; its
  // exception, if any, is thrown here. Never call it from the store lane.
  void runOnStoreLane(const std::function<void()>& job);
  // Runs a job of the core itself on the worker pool (the blocking lane) and returns at once;
  // the job handles its own failures.
  void runInBackground(std::function<void()> job);

 private:
  const Registry& registry_;
  StoreScope storeScope_;
  WorkQueue pool_;
  WorkQueue store_;  // declared last: destroyed first, so store jobs finish before the pool stops
};

}  // namespace pluro::bridge
