/*
 * Turns user actions on activities into stored changes. Most of them check their input against the
 * activity's space, build a changed copy of the record they were given and hand both to `save`,
 * which passes them to `saveTask`; `saveIf` does the same for transitions that may yield nothing,
 * and then writes nothing. The two adding actions build a new record for `insertTask` instead, and
 * tag links are written by `setTaskTagLinks`. Times come from `op.now`, so one action uses one
 * instant throughout. A refused status, block or priority throws before the save, which leaves the
 * activity as it was.
 */
#include "work/activities/actions.h"

#include <algorithm>
#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"
#include "work/activities/completion.h"
#include "work/activities/save.h"
#include "work/planning/reminder_store.h"
#include "work/planning/repeat.h"
#include "work/spaces/spaces.h"
#include "work/spaces/structure.h"
#include "work/time/stopwatch.h"

namespace pluro::work {

using base::CommandError;

namespace {

std::vector<Status> spaceStatuses(Op& op, const Task& task) { return listStatuses(op, task.spaceId, task.ownerId); }

// The status argument must name a status of the activity's space (or be null).
std::optional<std::string> checkedStatus(const std::vector<Status>& statuses, const std::optional<std::string>& id) {
  if (id && std::none_of(statuses.begin(), statuses.end(), [&](const Status& s) { return s.id == *id; })) {
    throw CommandError("El status no existe en este espacio", base::failure::kNotFound);
  }
  return id;
}

void checkBlock(Op& op, const std::string& ownerId, const std::string& spaceId, const std::optional<std::string>& id) {
  // No block is valid input and skips the query. Otherwise it must be live and belong to this
  // owner and space, so a block of another space fails like an unknown id.
  if (id &&
      !op.db.queryOne("SELECT 1 FROM blocks WHERE owner_id = ? AND space_id = ? AND id = ? AND deleted_at IS NULL",
                      {ownerId, spaceId, *id})) {
    throw CommandError("El bloque no existe en este espacio", base::failure::kNotFound);
  }
}

std::optional<std::string> checkedPriority(const std::optional<std::string>& priority) {
  if (priority && std::find(priorities().begin(), priorities().end(), *priority) == priorities().end()) {
    throw CommandError("Prioridad desconocida: " + *priority);
  }
  return priority;
}

// Saves `after` through the one save path; the answer keeps the activity's tags.
std::optional<Task> save(Op& op, const Task& before, const Task& after) {
  auto saved = saveTask(op, before, after);
  if (saved) saved->tags = before.tags;
  return saved;
}

// Saves the result of a transition, when it applies.
std::optional<Task> saveIf(Op& op, const Task& before, const std::optional<Task>& after) {
  if (!after) return std::nullopt;
  return save(op, before, *after);
}

// Ordering numbers of a kanban column (the moved activity excluded), highest first.
std::vector<double> columnPositions(Op& op, const Task& moved, const std::optional<std::string>& statusId,
                                    const std::vector<Status>& statuses) {
  std::vector<double> positions;
  for (const auto& row :
       op.db.query("SELECT status_id, position FROM tasks WHERE owner_id = ? AND space_id = ? AND parent_id IS NULL "
                   "AND deleted_at IS NULL AND id <> ? ORDER BY position DESC",
                   {moved.ownerId, moved.spaceId, moved.id})) {
    auto status = store::asText(row.get("status_id"));
    // The "no status" column also holds activities whose status is unknown.
    bool known =
        status && std::any_of(statuses.begin(), statuses.end(), [&](const Status& s) { return s.id == *status; });
    // Puts each row in exactly one column. If the space has statuses A and B, a row that still
    // names a removed C is not known, so it counts in the column without a status.
    bool inColumn = statusId ? (known && *status == *statusId) : !known;
    if (inColumn) positions.push_back(store::asDouble(row.get("position")).value_or(0));
  }
  return positions;
}

// The ids among `tagIds` of the live tags of the space, in the given order.
std::vector<std::string> tagsOfSpace(Op& op, const std::string& ownerId, const std::string& spaceId,
                                     const std::vector<std::string>& tagIds) {
  // Ids that are unknown, deleted or from another space are dropped without an error, unlike a
  // wrong status or block.
  std::set<std::string> live;
  for (const auto& row : op.db.query("SELECT id FROM tags WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL",
                                     {ownerId, spaceId})) {
    live.insert(store::asText(row.get("id")).value_or(""));
  }
  std::vector<std::string> kept;
  for (const auto& id : tagIds) {
    if (live.count(id)) kept.push_back(id);
  }
  return kept;
}

}  // namespace

std::optional<Task> addTask(Op& op, const NewTask& activity) {
  const std::string text = base::trim(activity.text);
  if (text.empty()) return std::nullopt;
  Task task;
  task.id = store::newId();
  task.ownerId = activity.ownerId;
  task.spaceId = activity.spaceId;
  task.text = text;
  // Space, status, block and priority are all checked ahead of `insertTask`, so a failure in one
  // of them leaves no row behind.
  requireLiveSpace(op, task.ownerId, task.spaceId);
  const auto statuses = spaceStatuses(op, task);
  task.statusId = checkedStatus(statuses, activity.statusId);
  // A space that has no statuses leaves `statusId` empty, which is the column without a status.
  if (!task.statusId && !statuses.empty()) task.statusId = statuses.front().id;
  // Runs after the default is chosen, so a first status that is final also makes the activity
  // done.
  if (task.statusId) {
    for (const auto& s : statuses) {
      if (s.id == *task.statusId && s.isFinal) {
        task.done = true;
        task.finishedAt = op.now;
      }
    }
  }
  task.blockId = activity.blockId;
  checkBlock(op, task.ownerId, task.spaceId, task.blockId);
  task.priority = checkedPriority(activity.priority);
  task.dueAt = activity.dueAt;
  // Columns run from the highest position down, so the current instant puts the card above those
  // added earlier: 1,700,000,005,000 goes ahead of 1,700,000,000,000.
  task.position = static_cast<double>(op.now);
  for (const auto& tagId : tagsOfSpace(op, task.ownerId, task.spaceId, activity.tagIds)) {
    task.tags.push_back(Tag{tagId, task.ownerId, task.spaceId, "", ""});
  }
  Task created = insertTask(op, task);
  if (activity.reminder && created.dueAt) {
    const ReminderPreset& preset = *activity.reminder;
    if (!preset.amount || !preset.unit) throw CommandError("El recordatorio necesita «amount» y «unit»");
    addReminder(op, created.id, created.ownerId, *preset.amount, *preset.unit, "native", created.dueAt);
    op.events.publish(bridge::event::kRemindersChanged, nullptr);
  }
  return created;
}

std::optional<Task> addSubtask(Op& op, const std::string& parentId, const std::string& text) {
  const std::string clean = base::trim(text);
  auto parent = getTask(op, parentId);
  // Refusing a parent that has a parent itself keeps the tree at two levels.
  if (clean.empty() || !parent || parent->parentId) return std::nullopt;
  Task task;
  task.id = store::newId();
  task.ownerId = parent->ownerId;
  task.spaceId = parent->spaceId;
  task.parentId = parent->id;
  task.blockId = parent->blockId;
  task.text = clean;
  auto count =
      op.db.queryOne("SELECT count(*) AS n FROM tasks WHERE owner_id = ? AND parent_id = ? AND deleted_at IS NULL",
                     {parent->ownerId, parent->id});
  // Subtasks count up from zero instead of using the time: the first gets 0, and with three live
  // ones the next gets 3.
  task.position = static_cast<double>(store::asInt(count->get("n")).value_or(0));
  return insertTask(op, task);
}

std::optional<Task> renameTask(Op& op, const Task& task, const std::string& text) {
  const std::string clean = base::trim(text);
  if (clean.empty() || clean == task.text) return std::nullopt;
  Task after = task;
  after.text = clean;
  return save(op, task, after);
}

std::optional<Task> setTaskDetails(Op& op, const Task& task, const TaskDetails& details) {
  Task after = task;
  if (details.text) {
    after.text = base::trim(*details.text);
    // Returns before the save, so the other fields in `details` are dropped as well.
    if (after.text.empty()) return std::nullopt;
  }
  if (details.dueAt) after.dueAt = *details.dueAt;
  if (details.notes) after.notes = *details.notes;
  if (details.priority) after.priority = checkedPriority(*details.priority);
  auto saved = save(op, task, after);
  // Only the due date affects the repeat rule and the reminders here, so other changes end at this
  // point without a reminder event.
  if (!saved || after.dueAt == task.dueAt) return saved;
  // A new due date: a rule cannot outlive the date it repeats, and reminders follow it.
  if (!after.dueAt && task.repeat) {
    if (auto cleared = setTaskRepeat(op, task.id, std::nullopt)) saved = cleared;
  }
  reresolveReminders(op, task.id, after.dueAt);
  op.events.publish(bridge::event::kRemindersChanged, nullptr);
  return saved;
}

std::optional<Task> toggleTaskDone(Op& op, const Task& task) {
  return save(op, task, toggleDone(task, spaceStatuses(op, task), op.now));
}

std::optional<Task> toggleSubtaskDone(Op& op, const Task& task) {
  // The subtask's own status is passed on both ways, so completing it does not pick a final status
  // and reopening it does not pick another one.
  return save(op, task, task.done ? reopen(task, task.statusId) : complete(task, task.statusId, op.now));
}

std::optional<Task> setTaskStatus(Op& op, const Task& task, const std::optional<std::string>& statusId) {
  const auto statuses = spaceStatuses(op, task);
  return saveIf(op, task, withStatus(task, checkedStatus(statuses, statusId), statuses, op.now));
}

std::optional<Task> moveTask(Op& op, const Task& task, const std::optional<std::string>& statusId,
                             std::optional<double> position, std::optional<std::int64_t> index) {
  const auto statuses = spaceStatuses(op, task);
  const auto status = checkedStatus(statuses, statusId);
  // A given `position` wins, and `index` is then not looked at, not even for its range.
  if (!position) {
    if (!index) throw CommandError("moveTask necesita «position» o «index»");
    // The cast to an unsigned type below would turn -1 into a huge index, so negatives must stop
    // here.
    if (*index < 0) throw CommandError("El índice no puede ser negativo");
    position = placement(columnPositions(op, task, status, statuses), static_cast<std::size_t>(*index), op.now);
  }
  // When `withStatus` yields nothing, the move goes on with the unchanged record, so its new
  // position is still saved.
  Task after = withStatus(task, status, statuses, op.now).value_or(task);
  after.position = *position;
  return save(op, task, after);
}

std::optional<Task> setTaskBlock(Op& op, const Task& task, const std::optional<std::string>& blockId) {
  // Compared before the check, so choosing the block the activity already has does nothing, even
  // if that block has since been deleted.
  if (blockId == task.blockId) return std::nullopt;
  checkBlock(op, task.ownerId, task.spaceId, blockId);
  Task after = task;
  after.blockId = blockId;
  return save(op, task, after);
}

std::optional<Task> toggleTaskPinned(Op& op, const Task& task) {
  Task after = task;
  after.pinned = !task.pinned;
  return save(op, task, after);
}

std::optional<Task> setTaskTimer(Op& op, const Task& task, double ms) {
  return saveIf(op, task, clock::setCountdown(task, ms));
}

std::optional<Task> setTaskCountdown(Op& op, const Task& task, std::int64_t durationMs, bool start) {
  std::optional<Task> changed = clock::countdownFromNow(task, op.now, durationMs);
  // A running clock keeps its `runningSince`. `startedAt` is filled on a first start only: with
  // 1000 stored and now at 5000, the clock runs from 5000 and the start stays 1000.
  if (changed && start && !changed->runningSince) {
    if (!changed->startedAt) changed->startedAt = op.now;
    changed->runningSince = op.now;
  }
  return saveIf(op, task, changed);
}

std::optional<Task> startTask(Op& op, const Task& task) { return saveIf(op, task, clock::start(task, op.now)); }
std::optional<Task> pauseTask(Op& op, const Task& task) { return saveIf(op, task, clock::pause(task, op.now)); }
std::optional<Task> resumeTask(Op& op, const Task& task) { return saveIf(op, task, clock::resume(task, op.now)); }
std::optional<Task> restartTask(Op& op, const Task& task) { return saveIf(op, task, clock::restart(task, op.now)); }
std::optional<Task> resetTask(Op& op, const Task& task) { return saveIf(op, task, clock::reset(task)); }

Task setTaskTags(Op& op, const Task& task, const std::vector<std::string>& tagIds) {
  // Tags are kept as links, so this does not go through `saveTask`. They are read back instead of
  // copied from `tagIds`, so the answer shows them as stored.
  setTaskTagLinks(op, task.id, task.ownerId, tagIds);
  Task updated = task;
  updated.tags = tagsOfTask(op, task.id);
  return updated;
}

}  // namespace pluro::work
