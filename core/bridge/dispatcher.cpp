/*
 * Takes a command from its name to its answer: dispatch finds it, checks its arguments, and then
 * runs it in place or posts it to one of two queues. The pool has several threads; the store queue
 * has one, which is what keeps store commands from overlapping. call and runOnStoreLane add a
 * promise to wait for the result.
 */
#include "bridge/dispatcher.h"

#include <future>

namespace pluro::bridge {

WorkQueue::WorkQueue(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a thread about to wait cannot miss both the flag and the
    // notification.
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkQueue::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tests the queue and not the flag, so jobs already queued still run after stopping begins.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so other threads can take jobs and the job itself can post. An
    // exception leaving it would end the process.
    job();
  }
}

Dispatcher::Dispatcher(const Registry& registry, StoreScope storeScope, int poolThreads)
    : registry_(registry), storeScope_(std::move(storeScope)), pool_(poolThreads), store_(1) {}

void Dispatcher::dispatch(const std::string& name, json args, Done done) {
  const Command* command = registry_.find(name);
  if (!command) {
    done(Answer::failure(unknownCommandText(name), base::failure::kUnknownCommand));
    return;
  }
  if (auto problem = Registry::checkArguments(*command, args)) {
    done(Answer::failure(*problem, base::failure::kInvalidArguments));
    return;
  }
  switch (command->lane) {
    case Lane::Immediate: done(Registry::invoke(*command, args)); break;
    case Lane::Blocking:
      pool_.post([command, args = std::move(args), done = std::move(done)] { done(Registry::invoke(*command, args)); });
      break;
    case Lane::Store:
      store_.post([this, command, args = std::move(args), done = std::move(done)] {
        auto call = [&] { return Registry::invoke(*command, args); };
        // done is called after the scope has returned, so the caller hears the scope's answer and
        // not the bare call's.
        done(storeScope_ ? storeScope_(command->access, call) : call());
      });
      break;
  }
}

Answer Dispatcher::call(const std::string& name, json args) {
  // Shared because std::function needs a callable it can copy, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatch(name, std::move(args), [promise](Answer answer) { promise->set_value(std::move(answer)); });
  return future.get();
}

void Dispatcher::runOnStoreLane(const std::function<void()>& job) {
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  // The job can be captured by reference because this function waits until it has run. On the
  // store thread itself that wait would never end, since no other thread serves the queue.
  store_.post([&job, promise] {
    try {
      job();
      promise->set_value();
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  future.get();
}

void Dispatcher::runInBackground(std::function<void()> job) { pool_.post(std::move(job)); }

}  // namespace pluro::bridge
