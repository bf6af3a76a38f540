/*
 * Saves against the row as stored now, not the caller's `before`, which serves only the clock
 * comparison.
 */
#include "work/activities/save.h"

#include "work/activities/activity_store.h"
#include "work/activities/change_events.h"
#include "work/planning/repeat.h"
#include "work/time/sessions.h"

namespace pluro::work {

std::optional<Task> saveTask(Op& op, const Task& before, const Task& after) {
  auto stored = getTask(op, after.id);
  if (!stored) return std::nullopt;
  // Planned before the write, since the row is written with the rule this plan yields.
  const RepeatStep step = planRepeatStep(op, *stored, after);
  Task saved = writeTaskRow(op, *stored, after, step.rule);
  announceSaved(op.events, toJson(saved));
  applyRepeatStep(op, step, saved);
  recordClockChange(op, before, saved);
  return saved;
}

}  // namespace pluro::work
