/*
 * Checks the clock rules on Task values alone, with no database. Small builders make a task in
 * each clock state, a transition or question is applied at an explicit time, and the result is
 * compared. The functions take the current time as an argument where they need it, so nothing here
 * depends on the real clock. A transition that does not apply gives an empty optional, and one
 * that does gives a changed task.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "test_support.h"
#include "work/time/stopwatch.h"

using namespace pluro::work;
using pluro::testing::kTestNow;

namespace {

constexpr std::int64_t kMinute = 60'000;
// The test time is noon, so going back twelve hours gives midnight, the base that at() counts
// from.
constexpr std::int64_t kMidnight = kTestNow - 12 * 60 * kMinute;  // 2026-03-14 00:00 UTC

std::int64_t at(int hour, int minute) { return kMidnight + (hour * 60 + minute) * kMinute; }

// Neither startedAt nor runningSince is set, which is what separates this state from a paused one.
// The status is filled in so that tests can see it survive a transition.
Task neverStarted() {
  Task task;
  task.id = "a";
  task.statusId = "s-open";
  return task;
}

// The first start is fixed at 09:00 whatever the running stretch, so a transition that wrongly
// moves startedAt is noticed.
Task runningSince(std::int64_t since, std::int64_t elapsed = 0) {
  Task task = neverStarted();
  task.startedAt = at(9, 0);
  task.runningSince = since;
  task.elapsedMs = elapsed;
  return task;
}

// Paused means started at some time but with no running stretch; all the time worked is in
// elapsedMs.
Task paused(std::int64_t elapsed) {
  Task task = neverStarted();
  task.startedAt = at(9, 0);
  task.elapsedMs = elapsed;
  return task;
}

// Works on its own copy and leaves runningSince alone, so wrapping a running task gives a done one
// whose clock still runs.
Task doneTask(Task task) {
  task.done = true;
  task.finishedAt = at(9, 30);
  return task;
}

using Transition = std::function<std::optional<Task>(const Task&, std::int64_t)>;

}  // namespace

TEST(ClockTransitions, ThatDoNotApplyReturnNothing) {
  // Restart has no place in this table, since it applies to running and done tasks as well.
  const Transition start = clock::start, pause = clock::pause, resume = clock::resume;
  struct Case {
    const char* what;
    Transition transition;
    Task task;
  };
  const Case cases[] = {
      {"starting a paused clock", start, paused(5 * kMinute)},
      {"starting a running clock", start, runningSince(at(10, 0))},
      {"starting a done activity", start, doneTask(neverStarted())},
      {"pausing a clock never started", pause, neverStarted()},
      {"pausing a paused clock", pause, paused(5 * kMinute)},
      {"pausing a done activity whose clock was left running", pause, doneTask(runningSince(at(10, 0)))},
      {"resuming a running clock", resume, runningSince(at(10, 0))},
      {"resuming a clock never started", resume, neverStarted()},
      {"resuming a done activity", resume, doneTask(paused(5 * kMinute))},
  };
  // All cases use 11:00, later than every start used, so a refusal comes from the state of the
  // clock and not from the time.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.transition(c.task, at(11, 0)).has_value()) << c.what;
  }
}

// Each result is compared on all the clock fields, so a transition that touches one too many
// fails. For pause, 5 recorded minutes plus the 30 since 10:30 give 35.
TEST(ClockTransitions, ChangeOnlyTheClockFieldsTheyOwn) {
  struct Expected {
    std::optional<std::int64_t> startedAt, runningSince;
    std::int64_t elapsedMs;
    bool done;
    std::optional<std::int64_t> finishedAt;
  };
  struct Case {
    const char* what;
    std::optional<Task> result;
    Expected expected;
  };
  const std::int64_t now = at(11, 0);
  const Case cases[] = {
      {"start", clock::start(neverStarted(), now), {now, now, 0, false, std::nullopt}},
      {"pause adds the running stretch",
       clock::pause(runningSince(at(10, 30), 5 * kMinute), now),
       {at(9, 0), std::nullopt, 35 * kMinute, false, std::nullopt}},
      {"resume keeps the total",
       clock::resume(paused(35 * kMinute), now),
       {at(9, 0), now, 35 * kMinute, false, std::nullopt}},
      {"restart reopens a done activity with a zero total",
       clock::restart(doneTask(paused(35 * kMinute)), now),
       {now, now, 0, false, std::nullopt}},
      {"restart of a running clock",
       clock::restart(runningSince(at(10, 0), 5 * kMinute), now),
       {now, now, 0, false, std::nullopt}},
      {"reset stops and clears but keeps the start",
       clock::reset(runningSince(at(10, 0), 5 * kMinute)),
       {at(9, 0), std::nullopt, 0, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.result.has_value()) << c.what;
    EXPECT_EQ(c.result->startedAt, c.expected.startedAt) << c.what;
    EXPECT_EQ(c.result->runningSince, c.expected.runningSince) << c.what;
    EXPECT_EQ(c.result->elapsedMs, c.expected.elapsedMs) << c.what;
    EXPECT_EQ(c.result->done, c.expected.done) << c.what;
    EXPECT_EQ(c.result->finishedAt, c.expected.finishedAt) << c.what;
    // Restart reopens a done task without picking another status for it.
    EXPECT_EQ(c.result->statusId, std::optional<std::string>("s-open")) << c.what << ": status kept";
  }
}

// The 30 recorded minutes are already past the 25 of the countdown. Restart clears the former and
// must leave the latter.
TEST(ClockTransitions, RestartKeepsTheCountdown) {
  Task task = doneTask(paused(30 * kMinute));
  task.timerMs = 25 * kMinute;
  EXPECT_EQ(clock::restart(task, at(11, 0))->timerMs, 25 * kMinute);
}

TEST(ClockTransitions, StartPauseResumeGivesTheTimeActuallyRun) {
  Task task = *clock::start(neverStarted(), at(10, 0));
  task = *clock::pause(task, at(10, 30));
  EXPECT_EQ(clock::elapsedAt(task, at(10, 50)), 30 * kMinute) << "a paused clock does not count";
  // The stretch now counts from 11:00, so at 11:15 the total is 30 + 15 = 45 minutes and the half
  // hour paused is left out.
  task = *clock::resume(task, at(11, 0));
  EXPECT_EQ(clock::elapsedAt(task, at(11, 15)), 45 * kMinute);
}

TEST(Countdown, RemainingIsTheCountdownLessTheRecordedTime) {
  Task task = paused(10 * kMinute);
  task.timerMs = 25 * kMinute;
  // A paused clock gives 25 - 10 = 15 minutes left, whatever time is asked about.
  EXPECT_EQ(clock::remainingAt(task, at(12, 0)), 15 * kMinute);
  EXPECT_FALSE(clock::countdownReached(task, at(12, 0)));

  Task running = runningSince(at(12, 0), 10 * kMinute);
  running.timerMs = 25 * kMinute;
  // At 12:14 the running clock has 10 + 14 = 24 minutes. At 12:40 it has 50, and the 25 beyond the
  // countdown show as 0, not as a negative value.
  EXPECT_EQ(clock::remainingAt(running, at(12, 14)), 1 * kMinute);
  EXPECT_FALSE(clock::countdownReached(running, at(12, 14)));
  EXPECT_TRUE(clock::countdownReached(running, at(12, 15))) << "reached exactly at the countdown";
  EXPECT_EQ(clock::remainingAt(running, at(12, 40)), 0) << "never below zero";

  // Without a countdown no amount of recorded time reaches it.
  EXPECT_FALSE(clock::countdownReached(paused(99 * kMinute), at(12, 0))) << "no countdown set";
}

TEST(Countdown, FromNowEndsThatMuchClockTimeLater) {
  // The new countdown is a total, not a remainder: the time recorded by now plus the wanted time,
  // 10 + 15 = 25 minutes.
  EXPECT_EQ(clock::countdownFromNow(paused(10 * kMinute), at(12, 0), 15 * kMinute)->timerMs, 25 * kMinute);
  // A running clock counts its running stretch as already recorded.
  EXPECT_EQ(clock::countdownFromNow(runningSince(at(11, 55), 5 * kMinute), at(12, 0), 15 * kMinute)->timerMs,
            25 * kMinute);
}

TEST(Countdown, SetRoundsToAWholeNumberAndNeverGoesBelowZero) {
  const struct {
    double ms;
    std::int64_t timerMs;
  } cases[] = {
      {1500.4, 1500}, {1500.5, 1501}, {0, 0}, {-300, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  Task task = paused(0);
  // A starting value that no case expects, so a call that left the countdown unchanged would fail
  // each of them.
  task.timerMs = 9;
  // Halves round up, and a value that is not a number becomes 0.
  for (const auto& c : cases) EXPECT_EQ(clock::setCountdown(task, c.ms)->timerMs, c.timerMs) << c.ms;
}

TEST(PrimaryAction, FollowsTheClockStateAndARestartWinsOnceTheCountdownIsReached) {
  // At 12:00 this has 15 + 10 = 25 minutes, exactly the countdown. The running stretch must be
  // included, as 15 alone would answer "pause".
  Task reachedRunning = runningSince(at(11, 50), 15 * kMinute);
  reachedRunning.timerMs = 25 * kMinute;
  Task reachedPaused = paused(25 * kMinute);
  reachedPaused.timerMs = 25 * kMinute;
  Task notReached = paused(10 * kMinute);
  notReached.timerMs = 25 * kMinute;
  const struct {
    const char* what;
    Task task;
    const char* action;
  } cases[] = {
      {"never started", neverStarted(), "start"},
      {"running", runningSince(at(11, 0)), "pause"},
      {"paused", paused(5 * kMinute), "resume"},
      {"countdown not reached", notReached, "resume"},
      {"countdown reached while running", reachedRunning, "restart"},
      {"countdown reached while paused", reachedPaused, "restart"},
  };
  // The countdown is weighed before the running or paused state, so both reached cases answer
  // "restart".
  for (const auto& c : cases) EXPECT_EQ(clock::primaryAction(c.task, at(12, 0)), c.action) << c.what;
}
