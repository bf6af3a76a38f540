#include "work/activities/actions.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/text.h"
#include "bridge/args.h"
#include "store/rows.h"
#include "work/time/stopwatch.h"
#include "work/activities/completion.h"
#include "work/planning/reminder_store.h"
#include "work/planning/repeat.h"
#include "work/time/sessions.h"
#include "work/activities/activity_store.h"

namespace pluro::work {

using bridge::Arg;
using bridge::ArgType;
using base::CommandError;
using nlohmann::json;

namespace {


std::vector<Status> spaceStatuses(Op& op, const std::string& ownerId, const std::string& spaceId) {
  std::vector<Status> statuses;
  for (const auto& row : op.db.query(
           "SELECT id, owner_id, space_id, name, color, is_final FROM statuses "
           "WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL ORDER BY position, name COLLATE NOCASE",
           {ownerId, spaceId})) {
    statuses.push_back(statusFromRow(row));
  }
  return statuses;
}

// The status argument must name a status of the activity's space (or be null).
std::optional<std::string> checkedStatus(const std::vector<Status>& statuses, const std::optional<std::string>& id) {
  if (id && std::none_of(statuses.begin(), statuses.end(), [&](const Status& s) { return s.id == *id; })) {
    throw CommandError("El status no existe en este espacio");
  }
  return id;
}

void checkBlock(Op& op, const std::string& ownerId, const std::string& spaceId, const std::optional<std::string>& id) {
  if (id && !op.db.queryOne("SELECT 1 FROM blocks WHERE owner_id = ? AND space_id = ? AND id = ? AND deleted_at IS NULL",
                            {ownerId, spaceId, *id})) {
    throw CommandError("El bloque no existe en este espacio");
  }
}

std::optional<std::string> checkedPriority(const std::optional<std::string>& priority) {
  if (priority && std::find(priorities().begin(), priorities().end(), *priority) == priorities().end()) {
    throw CommandError("Prioridad desconocida: " + *priority);
  }
  return priority;
}

// The live activity with its tags, as the views hold it.
std::optional<Task> loadTask(Op& op, const std::string& id) {
  auto task = getTask(op, id);
  if (task) task->tags = tagsOfTask(op, id);
  return task;
}

// Saves `after` with the session rule; the answer keeps the activity's tags.
json save(Op& op, const Task& before, const Task& after) {
  auto saved = saveWithSessions(op, before, after);
  if (!saved) return nullptr;
  saved->tags = before.tags;
  return toJson(*saved);
}

// Ordering numbers of a kanban column (the moved activity excluded), highest first.
std::vector<double> columnPositions(Op& op, const Task& moved, const std::optional<std::string>& statusId,
                                    const std::vector<Status>& statuses) {
  std::vector<double> positions;
  for (const auto& row : op.db.query(
           "SELECT status_id, position FROM tasks WHERE owner_id = ? AND space_id = ? AND parent_id IS NULL "
           "AND deleted_at IS NULL AND id <> ? ORDER BY position DESC",
           {moved.ownerId, moved.spaceId, moved.id})) {
    auto status = store::asText(row.get("status_id"));
    // The "no status" column also holds activities whose status is unknown.
    bool known = status && std::any_of(statuses.begin(), statuses.end(), [&](const Status& s) { return s.id == *status; });
    bool inColumn = statusId ? (known && *status == *statusId) : !known;
    if (inColumn) positions.push_back(store::asDouble(row.get("position")).value_or(0));
  }
  return positions;
}


}  // namespace

void registerSpaceViewCommands(bridge::Registry& registry, WorkServices& services) {
  const Arg now = bridge::optional("now", ArgType::Integer);
  auto add = [&](const char* name, std::vector<Arg> args, std::function<json(Op&, const json&)> body) {
    args.push_back(now);
    registry.add({name, std::move(args), bridge::Lane::Store, [&services, body](const json& a) {
                    Op op = beginOp(services, a);
                    return body(op, a);
                  }});
  };
  const Arg id = bridge::required("id", ArgType::Text);

  // An activity operation on a loaded activity: nothing when it no longer exists.
  auto onTask = [&](const char* name, std::vector<Arg> args, std::function<json(Op&, const json&, const Task&)> body) {
    args.insert(args.begin(), bridge::required("id", ArgType::Text));
    add(name, std::move(args), [body](Op& op, const json& a) -> json {
      auto task = loadTask(op, bridge::text(a, "id"));
      if (!task) return nullptr;
      return body(op, a, *task);
    });
  };

  add("addTask",
      {bridge::required("ownerId", ArgType::Text), bridge::required("spaceId", ArgType::Text),
       bridge::required("text", ArgType::Text), bridge::optional("tagIds", ArgType::Array),
       bridge::optional("blockId", ArgType::Text), bridge::optional("statusId", ArgType::Text),
       bridge::optional("priority", ArgType::Text), bridge::optional("dueAt", ArgType::Integer),
       bridge::optional("reminder", ArgType::Object)},
      [](Op& op, const json& a) -> json {
        const std::string text = base::trim(bridge::text(a, "text"));
        if (text.empty()) return nullptr;
        Task task;
        task.id = store::newId();
        task.ownerId = bridge::text(a, "ownerId");
        task.spaceId = bridge::text(a, "spaceId");
        task.text = text;
        if (!op.db.queryOne("SELECT 1 FROM spaces WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
                            {task.ownerId, task.spaceId})) {
          throw CommandError("El espacio no existe");
        }
        auto statuses = spaceStatuses(op, task.ownerId, task.spaceId);
        task.statusId = checkedStatus(statuses, bridge::optionalText(a, "statusId"));
        if (!task.statusId && !statuses.empty()) task.statusId = statuses.front().id;
        if (task.statusId) {
          for (const auto& s : statuses) {
            if (s.id == *task.statusId && s.isFinal) {
              task.done = true;
              task.finishedAt = op.now;
            }
          }
        }
        task.blockId = bridge::optionalText(a, "blockId");
        checkBlock(op, task.ownerId, task.spaceId, task.blockId);
        task.priority = checkedPriority(bridge::optionalText(a, "priority"));
        task.dueAt = bridge::optionalInteger(a, "dueAt");
        task.position = static_cast<double>(op.now);
        if (a.contains("tagIds") && a["tagIds"].is_array()) {
          // Only the tags that exist in this space are kept.
          std::set<std::string> live;
          for (const auto& row : op.db.query("SELECT id FROM tags WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL",
                                             {task.ownerId, task.spaceId})) {
            live.insert(store::asText(row.get("id")).value_or(""));
          }
          for (const auto& tagId : bridge::textList(a["tagIds"], "tagIds")) {
            if (live.count(tagId)) task.tags.push_back(Tag{tagId, task.ownerId, task.spaceId, "", ""});
          }
        }
        Task created = insertTask(op, task);
        // The quick-add reminder preset: on this computer's notifications, counted from the date.
        if (auto reminder = a.find("reminder"); reminder != a.end() && reminder->is_object() && task.dueAt) {
          const json& preset = *reminder;
          if (!preset.contains("amount") || !preset["amount"].is_number() || !preset.contains("unit") ||
              !preset["unit"].is_string()) {
            throw CommandError("El recordatorio necesita «amount» y «unit»");
          }
          addReminder(op, created.id, created.ownerId, preset["amount"].get<double>(), preset["unit"].get<std::string>(),
                      "native", created.dueAt);
          op.events.publish(bridge::event::kRemindersChanged, nullptr);
        }
        return toJson(created);
      });

  add("addSubtask", {bridge::required("parentId", ArgType::Text), bridge::required("text", ArgType::Text)},
      [](Op& op, const json& a) -> json {
        const std::string text = base::trim(bridge::text(a, "text"));
        auto parent = getTask(op, bridge::text(a, "parentId"));
        if (text.empty() || !parent || parent->parentId) return nullptr;
        Task task;
        task.id = store::newId();
        task.ownerId = parent->ownerId;
        task.spaceId = parent->spaceId;
        task.parentId = parent->id;
        task.blockId = parent->blockId;
        task.text = text;
        auto count = op.db.queryOne("SELECT count(*) AS n FROM tasks WHERE owner_id = ? AND parent_id = ? AND deleted_at IS NULL",
                                    {parent->ownerId, parent->id});
        task.position = static_cast<double>(store::asInt(count->get("n")).value_or(0));
        return toJson(insertTask(op, task));
      });

  onTask("editTask", {bridge::required("text", ArgType::Text)}, [](Op& op, const json& a, const Task& task) -> json {
    const std::string text = base::trim(bridge::text(a, "text"));
    if (text.empty() || text == task.text) return nullptr;
    Task after = task;
    after.text = text;
    return save(op, task, after);
  });

  onTask("updateTaskDetails",
         {bridge::optional("text", ArgType::Text), bridge::optional("dueAt", ArgType::Integer),
          bridge::optional("notes", ArgType::Text), bridge::optional("priority", ArgType::Text)},
         [](Op& op, const json& a, const Task& task) -> json {
           Task after = task;
           if (a.contains("text") && !a["text"].is_null()) {
             after.text = base::trim(a["text"].get<std::string>());
             if (after.text.empty()) return nullptr;
           }
           if (a.contains("dueAt")) after.dueAt = bridge::optionalInteger(a, "dueAt");
           if (a.contains("notes") && !a["notes"].is_null()) after.notes = a["notes"].get<std::string>();
           if (a.contains("priority")) after.priority = checkedPriority(bridge::optionalText(a, "priority"));
           json saved = save(op, task, after);
           if (saved.is_null() || after.dueAt == task.dueAt) return saved;
           // A new due date: a rule cannot outlive the date it repeats, and reminders follow it.
           if (!after.dueAt && task.repeat) {
             if (auto cleared = setTaskRepeat(op, task.id, std::nullopt)) saved = toJson(*cleared);
           }
           reresolveReminders(op, task.id, after.dueAt);
           op.events.publish(bridge::event::kRemindersChanged, nullptr);
           return saved;
         });

  onTask("toggleTaskDone", {}, [](Op& op, const json&, const Task& task) -> json {
    return save(op, task, toggleDone(task, spaceStatuses(op, task.ownerId, task.spaceId), op.now));
  });

  onTask("toggleSubtaskDone", {}, [](Op& op, const json&, const Task& task) -> json {
    return save(op, task, task.done ? reopen(task, task.statusId) : complete(task, task.statusId, op.now));
  });

  onTask("setTaskStatus", {bridge::nullable("statusId", ArgType::Text)},
         [](Op& op, const json& a, const Task& task) -> json {
           auto statuses = spaceStatuses(op, task.ownerId, task.spaceId);
           auto after = withStatus(task, checkedStatus(statuses, bridge::optionalText(a, "statusId")), statuses, op.now);
           if (!after) return nullptr;
           return save(op, task, *after);
         });

  // Moving a kanban card: the new ordering number is either given or computed from the
  // card's place among the target column's other cards.
  onTask("moveTask",
         {bridge::nullable("statusId", ArgType::Text), bridge::optional("position", ArgType::Number),
          bridge::optional("index", ArgType::Integer)},
         [](Op& op, const json& a, const Task& task) -> json {
           auto statuses = spaceStatuses(op, task.ownerId, task.spaceId);
           auto statusId = checkedStatus(statuses, bridge::optionalText(a, "statusId"));
           double position;
           if (a.contains("position") && !a["position"].is_null()) {
             position = a["position"].get<double>();
           } else if (auto index = bridge::optionalInteger(a, "index")) {
             if (*index < 0) throw CommandError("El índice no puede ser negativo");
             position = placement(columnPositions(op, task, statusId, statuses), static_cast<std::size_t>(*index), op.now);
           } else {
             throw CommandError("moveTask necesita «position» o «index»");
           }
           Task after = withStatus(task, statusId, statuses, op.now).value_or(task);
           after.position = position;
           return save(op, task, after);
         });

  onTask("setTaskBlock", {bridge::nullable("blockId", ArgType::Text)}, [](Op& op, const json& a, const Task& task) -> json {
    auto blockId = bridge::optionalText(a, "blockId");
    if (blockId == task.blockId) return nullptr;
    checkBlock(op, task.ownerId, task.spaceId, blockId);
    Task after = task;
    after.blockId = blockId;
    return save(op, task, after);
  });

  onTask("toggleTaskPinned", {}, [](Op& op, const json&, const Task& task) -> json {
    Task after = task;
    after.pinned = !task.pinned;
    return save(op, task, after);
  });

  onTask("setTaskTimer", {bridge::required("ms", ArgType::Number)}, [](Op& op, const json& a, const Task& task) -> json {
    auto after = clock::setCountdown(task, a["ms"].get<double>());
    if (!after) return nullptr;
    return save(op, task, *after);
  });

  using Transition = std::optional<Task> (*)(const Task&, std::int64_t);
  const std::vector<std::pair<const char*, Transition>> transitions = {
      {"startTask", &clock::start},
      {"pauseTask", &clock::pause},
      {"resumeTask", &clock::resume},
      {"restartTask", &clock::restart},
  };
  for (const auto& [name, transition] : transitions) {
    onTask(name, {}, [transition](Op& op, const json&, const Task& task) -> json {
      auto after = transition(task, op.now);
      if (!after) return nullptr;
      return save(op, task, *after);
    });
  }

  onTask("updateTaskTags", {bridge::required("tagIds", ArgType::Array)}, [](Op& op, const json& a, const Task& task) -> json {
    setTaskTags(op, task.id, task.ownerId, bridge::textList(a["tagIds"], "tagIds"));
    Task updated = task;
    updated.tags = tagsOfTask(op, task.id);
    return toJson(updated);
  });

  add("removeTask", {id}, [](Op& op, const json& a) { return json(deleteTask(op, bridge::text(a, "id"))); });

  add("clearDone", {bridge::required("ownerId", ArgType::Text), bridge::required("spaceId", ArgType::Text)},
      [](Op& op, const json& a) {
        return json(clearDoneTasks(op, bridge::text(a, "spaceId"), bridge::text(a, "ownerId")));
      });
}

}  // namespace pluro::work
