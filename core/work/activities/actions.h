#pragma once
// The writes of a shown space's activities: each user action is one call that decides what
// is stored and yields the changed activity record (with its tags), or nothing when the
// action does nothing (empty text, unchanged value, a transition that does not apply, an
// activity that no longer exists). Invalid input (an unknown status, block or priority)
// fails with a text and changes nothing. Every save goes through saveTask, so the
// repeat step and the clock's sessions follow each of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "work/activities/records.h"
#include "work/context.h"

namespace pluro::work {

// The quick-add reminder preset, as given: both members are needed once the activity has a
// due date, and the preset is ignored without one.
struct ReminderPreset {
  std::optional<double> amount;
  std::optional<std::string> unit;
};

// A new top-level activity from the quick-add field.
struct NewTask {
  std::string ownerId;
  std::string spaceId;
  std::string text;                     // trimmed; nothing is added when it is empty
  std::vector<std::string> tagIds;      // only the tags that exist in this space are kept
  std::optional<std::string> blockId;   // a block of the space
  std::optional<std::string> statusId;  // a status of the space; the space's first when none
  std::optional<std::string> priority;  // low, medium, high, urgent
  std::optional<std::int64_t> dueAt;
  std::optional<ReminderPreset> reminder;  // on this computer's notifications, counted from the date
};

// In the space (which must exist), with a final status already done, on top of its column.
std::optional<Task> addTask(Op& op, const NewTask& activity);
// A subtask at the end of the parent's, with its block; nothing for an empty text or a
// parent that is missing or itself a subtask.
std::optional<Task> addSubtask(Op& op, const std::string& parentId, const std::string& text);

// The trimmed text; nothing when it is empty or unchanged.
std::optional<Task> renameTask(Op& op, const Task& task, const std::string& text);

// The detail panel's fields; a member that is absent stays as it is (an inner nothing
// clears it).
struct TaskDetails {
  std::optional<std::string> text;  // trimmed; an empty one makes the whole change nothing
  std::optional<std::optional<std::int64_t>> dueAt;
  std::optional<std::string> notes;
  std::optional<std::optional<std::string>> priority;
};
// A new due date also re-resolves the reminders, and removing it removes the repeat rule,
// which cannot outlive the date it repeats.
std::optional<Task> setTaskDetails(Op& op, const Task& task, const TaskDetails& details);

// Completes or reopens with the space's statuses (see toggleDone).
std::optional<Task> toggleTaskDone(Op& op, const Task& task);
// A subtask keeps its status either way.
std::optional<Task> toggleSubtaskDone(Op& op, const Task& task);
// A status of the activity's space, or none; completes or reopens as it says (see withStatus).
std::optional<Task> setTaskStatus(Op& op, const Task& task, const std::optional<std::string>& statusId);
// Moving a kanban card to the column of `statusId`: its ordering number is either given as
// `position` or computed from its place `index` among the column's other cards; one of the
// two is needed.
std::optional<Task> moveTask(Op& op, const Task& task, const std::optional<std::string>& statusId,
                             std::optional<double> position, std::optional<std::int64_t> index);
// A block of the activity's space, or none; nothing when unchanged.
std::optional<Task> setTaskBlock(Op& op, const Task& task, const std::optional<std::string>& blockId);
std::optional<Task> toggleTaskPinned(Op& op, const Task& task);
// The countdown's length (see clock::setCountdown).
std::optional<Task> setTaskTimer(Op& op, const Task& task, double ms);

// The focus page's countdown: one that ends `durationMs` of clock time from now (see
// clock::countdownFromNow); with `start`, a stopped clock runs from now as well (a first
// start keeps now as its start). A running clock keeps running either way.
std::optional<Task> setTaskCountdown(Op& op, const Task& task, std::int64_t durationMs, bool start);

// The clock's buttons; nothing when the transition does not apply.
std::optional<Task> startTask(Op& op, const Task& task);
std::optional<Task> pauseTask(Op& op, const Task& task);
std::optional<Task> resumeTask(Op& op, const Task& task);
std::optional<Task> restartTask(Op& op, const Task& task);
// The focus page's stopwatch reset: a zero total, stopped (see clock::reset).
std::optional<Task> resetTask(Op& op, const Task& task);

// The activity's tags become `tagIds` (every one must exist); the record with its new tags.
Task setTaskTags(Op& op, const Task& task, const std::vector<std::string>& tagIds);

}  // namespace pluro::work
