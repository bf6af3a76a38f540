#pragma once
// The core's source of the current time. Every operation reads it once and uses that one
// value for every row it writes; tests inject a manual clock to move time by hand.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pluro::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t nowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

// The system clock moved by a fixed amount: a running program that believes it is another
// day (the end-to-end tests' way to let time pass between two starts).
class ShiftedClock final : public Clock {
 public:
  explicit ShiftedClock(std::int64_t shiftMs) : shift_(shiftMs) {}
  std::int64_t nowMs() const override { return system_.nowMs() + shift_; }

 private:
  SystemClock system_;
  std::int64_t shift_;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start) : now_(start) {}
  std::int64_t nowMs() const override { return now_.load(); }
  void set(std::int64_t ms) { now_.store(ms); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace pluro::base
