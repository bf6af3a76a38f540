/*
 * Works out the next state of an activity record without touching the store. toggleDone and
 * withStatus choose the case and the target status; complete and reopen then change the done flag,
 * finish time and clock together, so these do not drift apart.
 */
#include "work/activities/completion.h"

#include <algorithm>

namespace pluro::work {

Task complete(Task task, const std::optional<std::string>& status, std::int64_t now) {
  task.statusId = status;
  task.done = true;
  task.finishedAt = now;
  // Must precede the reset, which forgets the start: 5000 elapsed, running since 10000, now 12000
  // gives 7000.
  if (task.runningSince) task.elapsedMs += now - *task.runningSince;
  task.runningSince.reset();
  return task;
}

Task reopen(Task task, const std::optional<std::string>& status) {
  task.statusId = status;
  task.done = false;
  task.finishedAt.reset();
  task.runningSince.reset();
  return task;
}

std::optional<std::string> firstFinalStatus(const std::vector<Status>& statuses) {
  for (const auto& s : statuses) {
    if (s.isFinal) return s.id;
  }
  return std::nullopt;
}

std::optional<std::string> firstOpenStatus(const std::vector<Status>& statuses) {
  for (const auto& s : statuses) {
    if (!s.isFinal) return s.id;
  }
  return std::nullopt;
}

namespace {
// The pointer leads into `statuses` and lives no longer than that vector; null means no id or an
// id not in it.
const Status* findStatus(const std::vector<Status>& statuses, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto it = std::find_if(statuses.begin(), statuses.end(), [&](const Status& s) { return s.id == *id; });
  return it == statuses.end() ? nullptr : &*it;
}
}  // namespace

Task toggleDone(const Task& task, const std::vector<Status>& statuses, std::int64_t now) {
  if (task.done) {
    const Status* current = findStatus(statuses, task.statusId);
    if (current && !current->isFinal) return reopen(task, task.statusId);
    return reopen(task, firstOpenStatus(statuses));
  }
  auto final = firstFinalStatus(statuses);
  return complete(task, final ? final : task.statusId, now);
}

std::optional<Task> withStatus(const Task& task, const std::optional<std::string>& status,
                               const std::vector<Status>& statuses, std::int64_t now) {
  const Status* target = findStatus(statuses, status);
  // An unknown status counts as non-final, so it reopens a done activity.
  const bool final = target && target->isFinal;
  if (final && !task.done) return complete(task, status, now);
  if (!final && task.done) return reopen(task, status);
  if (task.statusId == status) return std::nullopt;
  // Moving a done activity between two final statuses lands here and keeps its finish time.
  Task changed = task;
  changed.statusId = status;
  return changed;
}

double placement(const std::vector<double>& positions, std::size_t index, std::int64_t now) {
  if (positions.empty()) return static_cast<double>(now);
  // With positions 3000 and 1000, index 0 gives 4000, index 1 gives 2000 and index 2 gives 0.
  if (index == 0) return positions.front() + 1000;
  if (index >= positions.size()) return positions.back() - 1000;
  return (positions[index - 1] + positions[index]) / 2;
}

}  // namespace pluro::work
