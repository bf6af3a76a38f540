#include "work/activities/trash_expiry.h"

#include <utility>

namespace pluro::work {

TrashExpiry::TrashExpiry(std::function<void()> purge, std::chrono::milliseconds period)
    : purge_(std::move(purge)), period_(period) {
  purge_();
  thread_ = std::thread([this] { loop(); });
}

TrashExpiry::~TrashExpiry() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TrashExpiry::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Measured on the steady clock: moving the computer's clock neither skips nor repeats a
    // day's purge; the purge's own cutoff reads the core's clock.
    if (wake_.wait_for(lock, period_, [this] { return stopping_; })) return;
    lock.unlock();
    purge_();
    lock.lock();
  }
}

}  // namespace pluro::work
