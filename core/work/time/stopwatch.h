#pragma once
// The clock of an activity: a stopwatch with an optional countdown, kept on the activity as
// `elapsedMs` (the stopped total) and `runningSince` (when the running stretch began).
//
//   never started  startedAt null
//   running        runningSince set
//   paused         startedAt set, runningSince null
//
// Transitions are pure: they take the activity and the operation's one `now` and return the
// changed activity, or nothing when the transition does not apply (then the caller writes
// nothing). Saving the result, and recording the dated stretches, is saveTask's.

#include <cstdint>
#include <optional>
#include <string_view>

#include "work/activities/records.h"

namespace pluro::work::clock {

// Never started and not done: startedAt = runningSince = now, elapsedMs = 0.
std::optional<Task> start(const Task& task, std::int64_t now);
// Running and not done: the running stretch is added to elapsedMs, runningSince cleared.
std::optional<Task> pause(const Task& task, std::int64_t now);
// Not done, started and not running: runningSince = now.
std::optional<Task> resume(const Task& task, std::int64_t now);
// Always: open again, running from now with a zero total; countdown and status kept.
std::optional<Task> restart(const Task& task, std::int64_t now);
// Always: zero total and stopped; startedAt kept (the focus page's stopwatch reset).
std::optional<Task> reset(const Task& task);
// Always: a countdown that ends `durationMs` of clock time from now
// (timerMs = elapsed now + durationMs, never below 0).
std::optional<Task> countdownFromNow(const Task& task, std::int64_t now, std::int64_t durationMs);
// Always: timerMs = ms rounded to a whole number, at least 0; 0 removes the countdown.
// A value that is not a finite number removes it too.
std::optional<Task> setCountdown(const Task& task, double ms);

// elapsedMs plus the running stretch up to now.
std::int64_t elapsedAt(const Task& task, std::int64_t now);
// Countdown left, never below 0 (0 when no countdown is set).
std::int64_t remainingAt(const Task& task, std::int64_t now);
// A countdown is set and the elapsed time has reached it.
bool countdownReached(const Task& task, std::int64_t now);

// The clock button's action: "restart" when the countdown is reached, "start" when never
// started, "resume" when paused, "pause" while running.
std::string_view primaryAction(const Task& task, std::int64_t now);

}  // namespace pluro::work::clock
