/*
 * Computes clock transitions on a copy of the activity, leaving the input and the store untouched.
 * The total lives in two parts, the stored elapsedMs and the stretch since runningSince; elapsedAt
 * joins them, and the countdown checks and primaryAction build on it.
 */
#include "work/time/stopwatch.h"

#include <algorithm>
#include <cmath>

namespace pluro::work::clock {

namespace {

bool running(const Task& task) { return task.runningSince.has_value(); }

}  // namespace

std::optional<Task> start(const Task& task, std::int64_t now) {
  if (task.startedAt || task.done) return std::nullopt;
  Task changed = task;
  changed.startedAt = now;
  changed.runningSince = now;
  changed.elapsedMs = 0;
  return changed;
}

std::optional<Task> pause(const Task& task, std::int64_t now) {
  if (!running(task) || task.done) return std::nullopt;
  Task changed = task;
  changed.elapsedMs += now - *task.runningSince;
  changed.runningSince.reset();
  return changed;
}

std::optional<Task> resume(const Task& task, std::int64_t now) {
  if (task.done || !task.startedAt || running(task)) return std::nullopt;
  Task changed = task;
  changed.runningSince = now;
  return changed;
}

std::optional<Task> restart(const Task& task, std::int64_t now) {
  Task changed = task;
  changed.done = false;
  changed.startedAt = now;
  changed.finishedAt.reset();
  changed.elapsedMs = 0;
  changed.runningSince = now;
  return changed;
}

std::optional<Task> reset(const Task& task) {
  Task changed = task;
  changed.elapsedMs = 0;
  changed.runningSince.reset();
  return changed;
}

std::optional<Task> countdownFromNow(const Task& task, std::int64_t now, std::int64_t durationMs) {
  Task changed = task;
  // The countdown is measured against the whole total, so time already worked is added: 20 minutes
  // elapsed plus 5 more sets 25.
  changed.timerMs = std::max<std::int64_t>(0, elapsedAt(task, now) + durationMs);
  return changed;
}

std::optional<Task> setCountdown(const Task& task, double ms) {
  Task changed = task;
  // Finiteness is tested before llround, whose result is unspecified for NaN or infinity. A value
  // of 0.4 rounds to 0 and so removes the countdown.
  changed.timerMs = std::isfinite(ms) && ms > 0 ? static_cast<std::int64_t>(std::llround(ms)) : 0;
  return changed;
}

std::int64_t elapsedAt(const Task& task, std::int64_t now) {
  return task.elapsedMs + (running(task) ? now - *task.runningSince : 0);
}

std::int64_t remainingAt(const Task& task, std::int64_t now) {
  return std::max<std::int64_t>(0, task.timerMs - elapsedAt(task, now));
}

bool countdownReached(const Task& task, std::int64_t now) {
  // Without the first test, an activity with no countdown would count as reached at once, since 0
  // >= 0.
  return task.timerMs > 0 && elapsedAt(task, now) >= task.timerMs;
}

std::string_view primaryAction(const Task& task, std::int64_t now) {
  // Tested first, so a clock paused at 25 of 25 minutes offers "restart" and not "resume".
  if (countdownReached(task, now)) return "restart";
  if (!task.startedAt) return "start";
  if (!running(task)) return "resume";
  return "pause";
}

}  // namespace pluro::work::clock
