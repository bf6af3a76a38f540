#pragma once
// Removes expired trash while the application runs: once when it starts and then once a day,
// so deleted rows do not pile up in the store whether or not anyone opens the trash page.
// The purge itself is the store's `purgeExpired`; this only decides when it runs.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pluro::work {

class TrashExpiry {
 public:
  static constexpr std::chrono::hours kPeriod{24};

  // Runs `purge` once on the calling thread before returning, so the first purge is done
  // before anything else reads the store, then every `period` on a thread of its own until
  // destroyed. `purge` handles its own failures.
  explicit TrashExpiry(std::function<void()> purge, std::chrono::milliseconds period = kPeriod);
  // Stops waiting at once; a purge under way is finished first.
  ~TrashExpiry();

  TrashExpiry(const TrashExpiry&) = delete;
  TrashExpiry& operator=(const TrashExpiry&) = delete;

 private:
  void loop();

  std::function<void()> purge_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pluro::work
