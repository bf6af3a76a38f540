// The alarm engine's tasks and the decoding of alarm lists; see alarm_engine.h for what a
// task guarantees. Here, not in host/platform/, because nothing in it adapts a desktop service.
#include "alarms/alarm_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <string>

#include "bridge/registry.h"
#include "services.h"

namespace pluro::host {

using nlohmann::json;

namespace {

// JavaScript has one number type, so an integral float such as 1.7e12 is accepted as an
// integer; anything outside the signed 64-bit range is not.
bool readMillis(const json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_float()) {
    double v = value.get<double>();
    // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
    auto whole = static_cast<std::int64_t>(v);
    if (static_cast<double>(whole) != v) return false;
    out = whole;
    return true;
  }
  return false;
}

[[noreturn]] void reject(std::size_t index, const std::string& problem) {
  throw base::CommandError("La alarma " + std::to_string(index + 1) + " de la lista no es válida: " + problem);
}

}  // namespace

std::vector<Alarm> parseAlarms(const json& list) {
  if (!list.is_array()) throw base::CommandError("Las alarmas deben ser una lista");
  std::vector<Alarm> alarms;
  alarms.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& item = list[i];
    if (!item.is_object()) reject(i, "debe ser un objeto con «at», «title» y «body»");
    Alarm alarm;
    auto at = item.find("at");
    if (at == item.end()) reject(i, "falta «at»");
    if (!readMillis(*at, alarm.at)) reject(i, "«at» debe ser un número entero de milisegundos");
    auto text = [&](const std::string& key) {
      auto member = item.find(key);
      if (member == item.end()) reject(i, "falta «" + key + "»");
      if (!member->is_string()) reject(i, "«" + key + "» debe ser un texto");
      return QString::fromStdString(member->get<std::string>());
    };
    alarm.title = text("title");
    alarm.body = text("body");
    alarms.push_back(std::move(alarm));
  }
  return alarms;
}

std::int64_t SystemAlarmTime::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SystemAlarmTime::sleepFor(std::int64_t ms, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Only a stop request ends the wait early; wait_for measures on the steady clock.
  woken.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

AlarmEngine::AlarmEngine(AlarmCounters& counters, Show show, std::shared_ptr<AlarmTime> time)
    : counters_(counters),
      show_(std::move(show)),
      time_(time ? std::move(time) : std::make_shared<SystemAlarmTime>()) {}

AlarmEngine::~AlarmEngine() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  // Destroying a jthread requests its stop, which wakes its sleep, then joins it.
  tasks.clear();
}

std::atomic<std::uint64_t>& AlarmEngine::counter(AlarmChannel channel) {
  return channel == AlarmChannel::Pomodoro ? counters_.alarmClock : counters_.reminderClock;
}

const std::atomic<std::uint64_t>& AlarmEngine::counter(AlarmChannel channel) const {
  return channel == AlarmChannel::Pomodoro ? counters_.alarmClock : counters_.reminderClock;
}

void AlarmEngine::arm(AlarmChannel channel, std::vector<Alarm> alarms) {
  auto& channelCounter = counter(channel);
  // The increment comes first, so every earlier task of the channel is stale from here on.
  std::uint64_t generation = channelCounter.fetch_add(1) + 1;
  if (alarms.empty()) return;

  std::lock_guard lock(mutex_);
  reapEndedTasks();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto reached = std::make_shared<std::atomic<std::size_t>>(0);
  current_[channel == AlarmChannel::Pomodoro ? 0 : 1] = Current{generation, alarms.size(), reached};
  Task& task = tasks_.emplace_back(Task{ended, {}});
  task.thread = std::jthread(
      [this, &channelCounter, generation, ended, reached, alarms = std::move(alarms)](std::stop_token stop) {
        run(std::move(stop), channelCounter, generation, alarms, *reached);
        ended->store(true);
      });
}

void AlarmEngine::disarm(AlarmChannel channel) { counter(channel).fetch_add(1); }

std::size_t AlarmEngine::activeTasks() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return !task.ended->load(); }));
}

std::size_t AlarmEngine::pending(AlarmChannel channel) const {
  std::lock_guard lock(mutex_);
  const Current& current = current_[channel == AlarmChannel::Pomodoro ? 0 : 1];
  if (!current.reached || counter(channel).load() != current.generation) return 0;
  return current.total - std::min(current.total, current.reached->load());
}

void AlarmEngine::reapEndedTasks() {
  // An ended task has left run(); joining it only waits for its thread to return.
  tasks_.remove_if([](const Task& task) { return task.ended->load(); });
}

void AlarmEngine::run(std::stop_token stop, std::atomic<std::uint64_t>& channelCounter, std::uint64_t generation,
                      const std::vector<Alarm>& alarms, std::atomic<std::size_t>& reached) {
  auto current = [&] { return !stop.stop_requested() && channelCounter.load() == generation; };
  for (const Alarm& alarm : alarms) {
    for (;;) {
      if (!current()) return;
      std::int64_t now = time_->nowMs();
      if (alarm.at <= now) break;
      // at > now, so the unsigned difference is exact even where the signed one would overflow.
      std::uint64_t remaining = static_cast<std::uint64_t>(alarm.at) - static_cast<std::uint64_t>(now);
      time_->sleepFor(static_cast<std::int64_t>(std::min<std::uint64_t>(remaining, kMaxSleepMs)), stop);
    }
    // Checked again right before showing: the channel may have changed while the clock was read.
    if (!current()) return;
    try {
      show_(alarm.title, alarm.body);
    } catch (...) {
      // A notification that cannot be shown is lost; the next alarm still follows.
    }
    reached.fetch_add(1);
  }
}

}  // namespace pluro::host
