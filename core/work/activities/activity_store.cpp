#include "work/activities/activity_store.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "store/rows.h"
#include "work/activities/change_events.h"
#include "work/spaces/spaces.h"

namespace pluro::work {

using base::CommandError;
using store::Value;

namespace {

std::string taskSelect(const std::string& where) {
  return std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE " + where;
}

std::string key(const std::string& ownerId, const std::string& id) { return ownerId + '\x1f' + id; }

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <typename T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// Which activities a list reads, said three ways over the same values: `tasks` restricts the
// activity rows, `links` the tag links to those activities (alias t), `tags` the tags they
// may point at (alias g).
struct Selection {
  std::string tasks;
  std::string links;
  std::string tags;
  std::vector<Value> values;
};

Selection everyTask() { return {"deleted_at IS NULL", "1 = 1", "1 = 1", {}}; }

Selection spaceTasks(const std::string& spaceId, const std::string& ownerId) {
  // Links may point at tags of any space of the owner; the owner's tags are few.
  return {"deleted_at IS NULL AND space_id = ?1 AND owner_id = ?2",
          "t.space_id = ?1 AND t.owner_id = ?2",
          "g.owner_id = ?2",
          {spaceId, ownerId}};
}

// The live tags of a set of activities: the owners' tags (few) in one query and the links of
// those activities in another, so the cost does not grow with one query per activity. The
// join is driven from the selected activities so that a space's links are found through its
// activities' keys instead of a scan of every link.
struct TaskTags {
  std::vector<Tag> tags;
  // owner and activity id → (link rowid, tag index), in the order the links were stored
  TextMap<std::vector<std::pair<std::int64_t, std::size_t>>> byTask;
};

TaskTags readTaskTags(Op& op, const Selection& selection) {
  TaskTags result;
  TextMap<std::size_t> tagIndex;
  {
    store::Statement statement(
        op.db,
        "SELECT id, owner_id, space_id, name, color FROM tags AS g WHERE deleted_at IS NULL AND " + selection.tags);
    statement.bindAll(selection.values);
    while (statement.step()) {
      result.tags.push_back(Tag{statement.columnText(0), statement.columnText(1), statement.columnText(2),
                                statement.columnText(3), statement.columnText(4)});
      tagIndex.emplace(key(result.tags.back().ownerId, result.tags.back().id), result.tags.size() - 1);
    }
  }
  auto& links = result.byTask;
  std::string k;
  {
    store::Statement statement(op.db,
                               "SELECT l.owner_id, l.task_id, l.tag_id, l.rowid FROM tasks AS t "
                               "CROSS JOIN task_tags AS l ON l.owner_id = t.owner_id AND l.task_id = t.id "
                               "WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL AND " +
                                   selection.links);
    statement.bindAll(selection.values);
    while (statement.step()) {
      const std::string_view owner = statement.columnView(0);
      k.assign(owner).append(1, '\x1f').append(statement.columnView(2));
      auto tag = tagIndex.find(std::string_view(k));
      if (tag == tagIndex.end()) continue;  // a link to a deleted tag
      k.assign(owner).append(1, '\x1f').append(statement.columnView(1));
      auto it = links.find(std::string_view(k));
      if (it == links.end()) it = links.emplace(k, std::vector<std::pair<std::int64_t, std::size_t>>{}).first;
      it->second.emplace_back(statement.columnInt(3), tag->second);
    }
  }
  for (auto& [task, list] : links) std::sort(list.begin(), list.end());  // by rowid
  return result;
}

const std::vector<std::pair<std::int64_t, std::size_t>>* tagsFor(const TaskTags& tags, const Task& task,
                                                                 std::string& scratch) {
  scratch.assign(task.ownerId).append(1, '\x1f').append(task.id);
  auto it = tags.byTask.find(std::string_view(scratch));
  return it == tags.byTask.end() ? nullptr : &it->second;
}

std::vector<Task> readWithTags(Op& op, const Selection& selection) {
  std::vector<Task> tasks;
  store::Statement statement(op.db, taskSelect(selection.tasks) + " ORDER BY created_at DESC, id");
  statement.bindAll(selection.values);
  while (statement.step()) tasks.push_back(taskFromStatement(statement));
  if (tasks.empty()) return tasks;
  const TaskTags tags = readTaskTags(op, selection);
  std::string scratch;
  for (auto& task : tasks) {
    if (const auto* list = tagsFor(tags, task, scratch)) {
      task.tags.reserve(list->size());
      for (const auto& [stored, tag] : *list) task.tags.push_back(tags.tags[tag]);
    }
  }
  return tasks;
}

// Reads the selection's activities, newest first, handing each with the positions of its
// tags in `tags.tags` (in stored order; null when it has none) to `take`, which may keep the
// record: what lets the two text forms below answer ten thousand activities quickly.
template <typename Take>
void eachActivity(Op& op, const Selection& selection, const TaskTags& tags, Take take) {
  store::Statement statement(op.db, taskSelect(selection.tasks) + " ORDER BY created_at DESC, id");
  statement.bindAll(selection.values);
  std::string scratch;
  while (statement.step()) {
    Task task = taskFromStatement(statement);
    take(task, tagsFor(tags, task, scratch));
  }
}

// The same list as readWithTags, written straight to JSON text.
bridge::JsonText tasksText(Op& op, const Selection& selection) {
  const TaskTags tags = readTaskTags(op, selection);
  std::vector<std::string> tagText(tags.tags.size());
  for (std::size_t i = 0; i < tags.tags.size(); ++i) appendJson(tagText[i], tags.tags[i]);

  bridge::JsonText answer;
  answer.text.reserve(1 << 20);
  answer.text += '[';
  std::string list;
  bool first = true;
  eachActivity(op, selection, tags, [&](const Task& task, const auto* ids) {
    list.assign("[");
    for (std::size_t i = 0; ids && i < ids->size(); ++i) {
      if (i) list += ',';
      list += tagText[(*ids)[i].second];
    }
    list += ']';
    if (!first) answer.text += ',';
    first = false;
    appendJson(answer.text, task, list);
  });
  answer.text += ']';
  return answer;
}

// The space's list in its compact form: {"count": activities, "tags": the tag records once,
// "columns": one column per member, see appendColumns}, where each activity's tags are the
// positions of its tags in "tags". Values that repeat (owner, space, status, block, flags,
// empty times, tag sets) travel once, so ten thousand activities with three tags each
// answer a fifth of the bytes of the record form and parse into a few dozen arrays instead
// of a hundred thousand objects.
bridge::JsonText compactTasksText(Op& op, const Selection& selection) {
  const TaskTags tags = readTaskTags(op, selection);
  std::vector<Task> tasks;
  std::vector<std::string> tagIndexes;
  eachActivity(op, selection, tags, [&](Task& task, const auto* ids) {
    std::string& list = tagIndexes.emplace_back("[");
    for (std::size_t i = 0; ids && i < ids->size(); ++i) {
      if (i) list += ',';
      list += std::to_string((*ids)[i].second);
    }
    list += ']';
    tasks.push_back(std::move(task));
  });
  bridge::JsonText answer;
  answer.text.reserve(1 << 20);
  answer.text += "{\"count\":" + std::to_string(tasks.size()) + ",\"tags\":[";
  for (std::size_t i = 0; i < tags.tags.size(); ++i) {
    if (i) answer.text += ',';
    appendJson(answer.text, tags.tags[i]);
  }
  answer.text += "],\"columns\":";
  appendColumns(answer.text, tasks, tagIndexes);
  answer.text += '}';
  return answer;
}

// One text holding a JSON array of ids, for `IN (SELECT value FROM json_each(?))`.
std::string jsonIdArray(const std::vector<std::string>& ids) { return nlohmann::json(ids).dump(); }

// Soft-deletes, at op.now, the live rows of the activities' child tables and then the
// activities themselves: children before parents, one shared instant.
void softDeleteActivities(Op& op, const std::string& ownerId, const std::vector<std::string>& ids) {
  const std::string list = jsonIdArray(ids);
  for (const char* table : kTaskChildTables) {
    op.db.execute(std::string("UPDATE ") + table +
                      " SET deleted_at = ?1, updated_at = ?1, sync_dirty = 1 "
                      "WHERE owner_id = ?2 AND deleted_at IS NULL AND task_id IN (SELECT value FROM json_each(?3))",
                  {op.now, ownerId, list});
  }
  op.db.execute(
      "UPDATE tasks SET deleted_at = ?1, updated_at = ?1, sync_dirty = 1 "
      "WHERE owner_id = ?2 AND deleted_at IS NULL AND id IN (SELECT value FROM json_each(?3))",
      {op.now, ownerId, list});
}

}  // namespace

std::vector<Task> listTasks(Op& op) { return readWithTags(op, everyTask()); }

std::vector<Task> listSpaceTasks(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return readWithTags(op, spaceTasks(spaceId, ownerId));
}

bridge::JsonText listTasksText(Op& op) { return tasksText(op, everyTask()); }

bridge::JsonText listSpaceTasksText(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return tasksText(op, spaceTasks(spaceId, ownerId));
}

bridge::JsonText listSpaceTasksCompactText(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return compactTasksText(op, spaceTasks(spaceId, ownerId));
}

std::optional<Task> getTask(Op& op, const std::string& id) {
  auto row = op.db.queryOne(taskSelect("id = ? AND deleted_at IS NULL LIMIT 1"), {id});
  if (!row) return std::nullopt;
  return taskFromRow(*row);
}

std::optional<Task> getTaskWithTags(Op& op, const std::string& id) {
  auto task = getTask(op, id);
  if (task) task->tags = tagsOfTask(op, id);
  return task;
}

std::optional<Task> getRunningTask(Op& op) {
  auto row = op.db.queryOne(
      taskSelect("deleted_at IS NULL AND done = 0 AND running_since IS NOT NULL ORDER BY running_since DESC LIMIT 1"));
  if (!row) return std::nullopt;
  return taskFromRow(*row);
}

std::optional<std::pair<std::string, std::string>> taskLocation(Op& op, const std::string& id) {
  auto row = op.db.queryOne("SELECT owner_id, space_id FROM tasks WHERE id = ? AND deleted_at IS NULL LIMIT 1", {id});
  if (!row) return std::nullopt;
  return std::make_pair(store::asText(row->get("owner_id")).value_or(""),
                        store::asText(row->get("space_id")).value_or(""));
}

std::vector<Tag> tagsOfTask(Op& op, const std::string& taskId) {
  auto tasks = readWithTags(op, {"deleted_at IS NULL AND id = ?1",
                                 "t.id = ?1",
                                 "g.owner_id IN (SELECT owner_id FROM tasks WHERE id = ?1)",
                                 {taskId}});
  return tasks.empty() ? std::vector<Tag>{} : tasks.front().tags;
}

Task insertTask(Op& op, Task task) {
  if (task.id.empty()) throw CommandError("La actividad no tiene id");
  requireLiveSpace(op, task.ownerId, task.spaceId);
  if (op.db.queryOne("SELECT 1 FROM tasks WHERE owner_id = ? AND id = ?", {task.ownerId, task.id})) {
    throw CommandError("Ya existe una actividad con ese id");
  }
  if (task.parentId) {
    auto parent = op.db.queryOne(
        "SELECT parent_id FROM tasks WHERE owner_id = ? AND id = ? AND space_id = ? AND deleted_at IS NULL",
        {task.ownerId, *task.parentId, task.spaceId});
    if (!parent) throw CommandError("La actividad madre no existe en este espacio", base::failure::kNotFound);
    if (!store::isNull(parent->get("parent_id"))) throw CommandError("Una subtarea no puede tener subtareas");
    task.repeat.reset();  // subtasks never repeat
  }
  if (task.blockId && !op.db.queryOne("SELECT 1 FROM blocks WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
                                      {task.ownerId, *task.blockId})) {
    throw CommandError("El bloque no existe", base::failure::kNotFound);
  }
  store::insertRow(op.db, "tasks", taskInsertColumns(task), op.now);
  task.createdAt = task.updatedAt = op.now;
  task.createdBy.reset();  // only the service records authorship
  if (!task.tags.empty()) {
    std::vector<std::string> tagIds;
    for (const auto& tag : task.tags) tagIds.push_back(tag.id);
    setTaskTagLinks(op, task.id, task.ownerId, tagIds);
    task.tags = tagsOfTask(op, task.id);
  }
  announceCreated(op.events, toJson(task));
  return task;
}

Task writeTaskRow(Op& op, const Task& stored, const Task& task, const std::optional<std::string>& rule) {
  Task saved = withUnsavedFieldsOf(stored, task);
  saved.repeat = rule;
  saved.updatedAt = op.now;
  std::vector<Value> values = taskSaveValues(saved);
  values.insert(values.end(), {op.now, stored.ownerId, stored.id});
  op.db.execute(
      "UPDATE tasks SET " + taskSaveAssignments() + ", updated_at = ?, sync_dirty = 1 WHERE owner_id = ? AND id = ?",
      values);
  return saved;
}

void setTaskTagLinks(Op& op, const std::string& taskId, const std::string& ownerId,
                     const std::vector<std::string>& tagIds) {
  std::set<std::string> wanted;
  std::vector<std::string> ordered;
  for (const auto& id : tagIds) {
    if (wanted.insert(id).second) ordered.push_back(id);
  }
  for (const auto& id : ordered) {
    if (!op.db.queryOne("SELECT 1 FROM tags WHERE owner_id = ? AND id = ? AND deleted_at IS NULL", {ownerId, id})) {
      throw CommandError("El tag no existe: " + id, base::failure::kNotFound);
    }
  }
  std::map<std::string, bool> existing;  // tag id → live
  for (const auto& row :
       op.db.query("SELECT tag_id, deleted_at FROM task_tags WHERE owner_id = ? AND task_id = ?", {ownerId, taskId})) {
    existing[store::asText(row.get("tag_id")).value_or("")] = store::isNull(row.get("deleted_at"));
  }
  for (const auto& [tagId, live] : existing) {
    if (live && !wanted.count(tagId)) {
      store::softDeleteRows(op.db, "task_tags", {{"owner_id", ownerId}, {"task_id", taskId}, {"tag_id", tagId}},
                            op.now);
    }
  }
  for (const auto& tagId : ordered) {
    auto it = existing.find(tagId);
    if (it == existing.end()) {
      store::insertRow(op.db, "task_tags",
                       {{"id", store::newId()}, {"owner_id", ownerId}, {"task_id", taskId}, {"tag_id", tagId}}, op.now);
    } else if (!it->second) {
      store::restoreRows(op.db, "task_tags", {{"owner_id", ownerId}, {"task_id", taskId}, {"tag_id", tagId}}, op.now);
    }
  }
}

std::vector<Tag> setTaskTags(Op& op, const std::string& taskId, const std::vector<std::string>& tagIds) {
  auto location = taskLocation(op, taskId);
  if (!location) throw CommandError("La actividad no existe", base::failure::kNotFound);
  setTaskTagLinks(op, taskId, location->first, tagIds);
  return tagsOfTask(op, taskId);
}

bool deleteTask(Op& op, const std::string& id) {
  auto location = taskLocation(op, id);
  if (!location) return false;
  const std::string& ownerId = location->first;
  std::vector<std::string> ids{id};
  for (const auto& row :
       op.db.query("SELECT id FROM tasks WHERE owner_id = ? AND parent_id = ? AND deleted_at IS NULL", {ownerId, id})) {
    ids.push_back(store::asText(row.get("id")).value_or(""));
  }
  softDeleteActivities(op, ownerId, ids);
  announceDeleted(op.events, id);
  return true;
}

std::vector<std::string> clearDoneTasks(Op& op, const std::string& spaceId, const std::string& ownerId) {
  std::vector<std::string> ids;
  for (const auto& row :
       op.db.query("SELECT id FROM tasks WHERE owner_id = ?1 AND deleted_at IS NULL AND "
                   "((space_id = ?2 AND parent_id IS NULL AND done = 1) OR parent_id IN "
                   "(SELECT id FROM tasks WHERE owner_id = ?1 AND space_id = ?2 AND parent_id IS NULL AND done = 1 "
                   "AND deleted_at IS NULL))",
                   {ownerId, spaceId})) {
    ids.push_back(store::asText(row.get("id")).value_or(""));
  }
  if (!ids.empty()) softDeleteActivities(op, ownerId, ids);
  return ids;
}

}  // namespace pluro::work
