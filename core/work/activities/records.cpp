#include "work/activities/records.h"

#include <algorithm>

#include "base/json_text.h"
#include "bridge/registry.h"
#include "store/read.h"
#include "base/json_fields.h"

namespace pluro::work {

using namespace pluro::store;
using store::toJson;

const std::vector<std::string_view>& priorities() {
  static const std::vector<std::string_view> list = {"low", "medium", "high", "urgent"};
  return list;
}

const char* const kTaskColumns =
    "id, owner_id, text, done, started_at, finished_at, elapsed_ms, running_since, status_id, position, timer_ms, "
    "space_id, block_id, parent_id, due_at, notes, priority, created_by, created_at, updated_at, pinned, repeat_rule";

Task taskFromRow(const Row& row) {
  Task task;
  task.id = readText(row, "id");
  task.ownerId = readText(row, "owner_id");
  task.text = readText(row, "text");
  task.done = readBool(row, "done");
  task.startedAt = readOptionalInt(row, "started_at");
  task.finishedAt = readOptionalInt(row, "finished_at");
  task.elapsedMs = readInt(row, "elapsed_ms");
  task.runningSince = readOptionalInt(row, "running_since");
  task.statusId = readOptionalText(row, "status_id");
  task.spaceId = readText(row, "space_id", kSeedSpaceId);
  task.blockId = readOptionalText(row, "block_id");
  task.parentId = readOptionalText(row, "parent_id");
  task.dueAt = readOptionalInt(row, "due_at");
  task.repeat = readOptionalText(row, "repeat_rule");
  task.notes = readText(row, "notes");
  task.priority = readOptionalEnum(row, "priority", priorities());
  task.pinned = readBool(row, "pinned");
  task.position = readNumber(row, "position");
  task.timerMs = readInt(row, "timer_ms");
  task.createdBy = readOptionalText(row, "created_by");
  task.createdAt = readInt(row, "created_at");
  task.updatedAt = readInt(row, "updated_at");
  return task;
}

Task taskFromStatement(const Statement& st) {
  auto optionalInt = [&](int i) -> std::optional<std::int64_t> {
    if (st.isNull(i)) return std::nullopt;
    return st.columnInt(i);
  };
  auto optionalText = [&](int i) -> std::optional<std::string> {
    if (st.isNull(i)) return std::nullopt;
    return st.columnText(i);
  };
  Task task;
  task.id = st.columnText(0);
  task.ownerId = st.columnText(1);
  task.text = st.columnText(2);
  task.done = !st.isNull(3) && st.columnDouble(3) == 1;
  task.startedAt = optionalInt(4);
  task.finishedAt = optionalInt(5);
  task.elapsedMs = st.columnInt(6);
  task.runningSince = optionalInt(7);
  task.statusId = optionalText(8);
  task.position = st.columnDouble(9);
  task.timerMs = st.columnInt(10);
  task.spaceId = st.isNull(11) ? std::string(kSeedSpaceId) : st.columnText(11);
  task.blockId = optionalText(12);
  task.parentId = optionalText(13);
  task.dueAt = optionalInt(14);
  task.notes = st.columnText(15);
  task.priority = optionalText(16);
  if (task.priority && std::find(priorities().begin(), priorities().end(), *task.priority) == priorities().end()) {
    task.priority.reset();
  }
  task.createdBy = optionalText(17);
  task.createdAt = st.columnInt(18);
  task.updatedAt = st.columnInt(19);
  task.pinned = !st.isNull(20) && st.columnDouble(20) == 1;
  task.repeat = optionalText(21);
  return task;
}

json toJson(const Task& t) {
  json tags = json::array();
  for (const auto& tag : t.tags) tags.push_back(toJson(tag));
  return {
      {"id", t.id},
      {"ownerId", t.ownerId},
      {"text", t.text},
      {"done", t.done},
      {"startedAt", toJson(t.startedAt)},
      {"finishedAt", toJson(t.finishedAt)},
      {"elapsedMs", t.elapsedMs},
      {"runningSince", toJson(t.runningSince)},
      {"statusId", toJson(t.statusId)},
      {"spaceId", t.spaceId},
      {"blockId", toJson(t.blockId)},
      {"parentId", toJson(t.parentId)},
      {"dueAt", toJson(t.dueAt)},
      {"repeat", toJson(t.repeat)},
      {"notes", t.notes},
      {"priority", toJson(t.priority)},
      {"pinned", t.pinned},
      {"position", t.position},
      {"timerMs", t.timerMs},
      {"createdBy", toJson(t.createdBy)},
      {"tags", tags},
      {"createdAt", t.createdAt},
      {"updatedAt", t.updatedAt},
  };
}

void appendJson(std::string& out, const Task& t) {
  std::string tags = "[";
  for (std::size_t i = 0; i < t.tags.size(); ++i) {
    if (i) tags += ',';
    appendJson(tags, t.tags[i]);
  }
  tags += ']';
  appendJson(out, t, tags);
}

void appendJson(std::string& out, const Task& t, std::string_view tagsJson) {
  namespace jt = base::jsontext;
  out += '{';
  jt::key(out, "id"); jt::string(out, t.id);
  out += ','; jt::key(out, "ownerId"); jt::string(out, t.ownerId);
  out += ','; jt::key(out, "text"); jt::string(out, t.text);
  out += ','; jt::key(out, "done"); jt::boolean(out, t.done);
  out += ','; jt::key(out, "startedAt"); jt::optionalInteger(out, t.startedAt);
  out += ','; jt::key(out, "finishedAt"); jt::optionalInteger(out, t.finishedAt);
  out += ','; jt::key(out, "elapsedMs"); jt::integer(out, t.elapsedMs);
  out += ','; jt::key(out, "runningSince"); jt::optionalInteger(out, t.runningSince);
  out += ','; jt::key(out, "statusId"); jt::optionalString(out, t.statusId);
  out += ','; jt::key(out, "spaceId"); jt::string(out, t.spaceId);
  out += ','; jt::key(out, "blockId"); jt::optionalString(out, t.blockId);
  out += ','; jt::key(out, "parentId"); jt::optionalString(out, t.parentId);
  out += ','; jt::key(out, "dueAt"); jt::optionalInteger(out, t.dueAt);
  out += ','; jt::key(out, "repeat"); jt::optionalString(out, t.repeat);
  out += ','; jt::key(out, "notes"); jt::string(out, t.notes);
  out += ','; jt::key(out, "priority"); jt::optionalString(out, t.priority);
  out += ','; jt::key(out, "pinned"); jt::boolean(out, t.pinned);
  out += ','; jt::key(out, "position"); jt::number(out, t.position);
  out += ','; jt::key(out, "timerMs"); jt::integer(out, t.timerMs);
  out += ','; jt::key(out, "createdBy"); jt::optionalString(out, t.createdBy);
  out += ','; jt::key(out, "tags"); out += tagsJson;
  out += ','; jt::key(out, "createdAt"); jt::integer(out, t.createdAt);
  out += ','; jt::key(out, "updatedAt"); jt::integer(out, t.updatedAt);
  out += '}';
}


Task taskFromJson(const json& value) {
  base::Fields f(value, "la actividad");
  Task t;
  t.id = f.text("id");
  t.ownerId = f.text("ownerId");
  t.text = f.text("text");
  t.done = f.boolean("done");
  t.startedAt = f.optionalInteger("startedAt");
  t.finishedAt = f.optionalInteger("finishedAt");
  t.elapsedMs = f.integer("elapsedMs");
  t.runningSince = f.optionalInteger("runningSince");
  t.statusId = f.optionalText("statusId");
  t.spaceId = f.text("spaceId", kSeedSpaceId);
  t.blockId = f.optionalText("blockId");
  t.parentId = f.optionalText("parentId");
  t.dueAt = f.optionalInteger("dueAt");
  t.repeat = f.optionalText("repeat");
  t.notes = f.text("notes");
  t.priority = f.optionalText("priority");
  if (t.priority && std::find(priorities().begin(), priorities().end(), *t.priority) == priorities().end()) {
    t.priority.reset();
  }
  t.pinned = f.boolean("pinned");
  t.position = f.number("position");
  t.timerMs = f.integer("timerMs");
  t.createdBy = f.optionalText("createdBy");
  if (const json* tags = f.array("tags")) {
    for (const auto& tag : *tags) t.tags.push_back(tagFromJson(tag));
  }
  t.createdAt = f.integer("createdAt");
  t.updatedAt = f.integer("updatedAt");
  if (t.id.empty()) throw base::CommandError("La actividad no tiene id");
  return t;
}

}  // namespace pluro::work
