#pragma once
// Native alarms: timed system notifications the host shows by itself, so they appear on time
// even when the interface is busy, hidden or throttled.
//
// Two independent channels (pomodoro phase ends and activity reminders), each with its own
// generation counter. Arming a channel increments its counter and starts one task for the
// whole list; disarming only increments. A task walks its list in the order received and
// waits for each alarm in slices of at most 30 seconds, re-reading the wall clock after every
// slice, so a clock change or a wake from sleep is noticed within one slice. Before every
// slice and once more right before showing, the task compares its generation with the
// channel's counter and ends silently when they differ: a task made stale by a later arm or
// disarm never shows anything after that change, and it ends at its next wake-up.
//
// A folder of its own rather than host/platform/: this is the host's own scheduling (tasks,
// generations, the wall clock), not an adapter of a desktop service; it reaches the desktop
// only through the Show function it is given. The bridge commands that drive it are in
// host/commands/alarm_commands.cpp.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pluro::host {

struct AlarmCounters;

enum class AlarmChannel { Pomodoro, Reminders };

// One alarm: when to show it (wall clock, ms since the Unix epoch) and what to show.
struct Alarm {
  std::int64_t at = 0;
  QString title;
  QString body;
};

// Decodes a list of alarm records `{at, title, body}`. Every element is checked; the first one
// that does not fit fails the whole list with a text for the user (base::CommandError),
// so a caller can reject the call before anything changes.
std::vector<Alarm> parseAlarms(const nlohmann::json& list);

// The wall clock and the sleeping of the alarm tasks; tests drive a fake one.
class AlarmTime {
 public:
  virtual ~AlarmTime() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t nowMs() = 0;
  // Blocks for `ms` milliseconds of elapsed time, or less once `stop` is requested.
  virtual void sleepFor(std::int64_t ms, std::stop_token stop) = 0;
};

// The system's wall clock; sleeps are measured on the monotonic clock, so a jump of the wall
// clock neither lengthens nor shortens a slice (the next reading accounts for it).
class SystemAlarmTime final : public AlarmTime {
 public:
  std::int64_t nowMs() override;
  void sleepFor(std::int64_t ms, std::stop_token stop) override;
};

class AlarmEngine {
 public:
  // How a notification is shown; any exception it throws is dropped.
  using Show = std::function<void(const QString& title, const QString& body)>;

  static constexpr std::int64_t kMaxSleepMs = 30000;

  // `counters` must outlive the engine. Without `time` the system clock is used.
  AlarmEngine(AlarmCounters& counters, Show show, std::shared_ptr<AlarmTime> time = nullptr);
  // Stops every task (waking the sleeping ones) and waits for them; nothing is shown after.
  ~AlarmEngine();

  AlarmEngine(const AlarmEngine&) = delete;
  AlarmEngine& operator=(const AlarmEngine&) = delete;

  // Replaces whatever the channel had pending. An empty list starts no task and so acts as
  // a disarm. Returns at once; the alarms are shown from the engine's own threads.
  void arm(AlarmChannel channel, std::vector<Alarm> alarms);
  // Cancels whatever the channel had pending.
  void disarm(AlarmChannel channel);

  // Tasks started and not yet ended, stale ones included.
  std::size_t activeTasks() const;

  // The alarms of the channel's current list not yet reached: 0 once it is disarmed or
  // replaced by an empty list, and one fewer after each alarm is shown (or dropped).
  std::size_t pending(AlarmChannel channel) const;

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> ended;
    std::jthread thread;
  };

  // The list a channel was last armed with, and how far its task has gone through it.
  struct Current {
    std::uint64_t generation = 0;
    std::size_t total = 0;
    std::shared_ptr<std::atomic<std::size_t>> reached;
  };

  std::atomic<std::uint64_t>& counter(AlarmChannel channel);
  const std::atomic<std::uint64_t>& counter(AlarmChannel channel) const;
  void run(std::stop_token stop, std::atomic<std::uint64_t>& counter, std::uint64_t generation,
           const std::vector<Alarm>& alarms, std::atomic<std::size_t>& reached);
  void reapEndedTasks();  // with mutex_ held

  AlarmCounters& counters_;
  Show show_;
  std::shared_ptr<AlarmTime> time_;
  mutable std::mutex mutex_;
  std::list<Task> tasks_;
  Current current_[2];  // by channel: pomodoro, reminders
};

}  // namespace pluro::host
