/*
 * Converts work items between database rows, plain structs and JSON. Rows are read by column name
 * into a struct, which toJson turns into a camelCase object; JSON arguments come back through
 * Fields, which throws on the first field of the wrong type, so a caller gets a whole record or
 * none. Unknown space icons, malformed space colours and unknown priorities in JSON are cleared
 * instead of refused. Nothing is kept between calls except the constant priority list that both
 * task readers share.
 */
#include "work/records.h"

#include <algorithm>

#include "bridge/registry.h"
#include "store/read.h"

namespace pluro::work {

using namespace pluro::store;
using store::toJson;

// Built on the first call and then shared by reference. The views point at string literals, so
// they stay valid for the whole run. taskFromRow and taskFromJson both take their allowed words
// from this list.
const std::vector<std::string_view>& priorities() {
  static const std::vector<std::string_view> list = {"low", "medium", "high", "urgent"};
  return list;
}

// The two literals join into one string, so the comma and space ending the first keep timer_ms and
// space_id apart. A new Task column has to be added here as well as in taskFromRow.
const char* const kTaskColumns =
    "id, owner_id, text, done, started_at, finished_at, elapsed_ms, running_since, status_id, position, timer_ms, "
    "space_id, block_id, parent_id, due_at, notes, priority, created_by, created_at, updated_at, pinned, repeat_rule";

// The members are filled by position, so this order must match the struct. Swapping two texts,
// such as the owner and the name, would still compile.
Space spaceFromRow(const Row& row) {
  return {readText(row, "id"), readText(row, "owner_id"), readText(row, "name"), readIcon(row, "icon"),
          readColor(row, "color")};
}

// The colour is read as plain text here, while a space's colour goes through readColor.
Block blockFromRow(const Row& row) {
  return {readText(row, "id"), readText(row, "owner_id"), readText(row, "space_id"), readText(row, "name"),
          readText(row, "color")};
}

Status statusFromRow(const Row& row) {
  return {readText(row, "id"),   readText(row, "owner_id"), readText(row, "space_id"),
          readText(row, "name"), readText(row, "color"),    readBool(row, "is_final")};
}

Tag tagFromRow(const Row& row) {
  return {readText(row, "id"), readText(row, "owner_id"), readText(row, "space_id"), readText(row, "name"),
          readText(row, "color")};
}

// Columns are found by name, so their order in the SELECT does not matter here. The tags vector
// stays empty until the caller fills it.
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
  // Passes the seed space as the fallback, the same default that the struct and taskFromJson use.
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

// Each inner pair starts with a text, so the braces build a JSON object and not a list. The
// optional members need the store overloads, which the using declaration above brings in; without
// it the overloads of this namespace would hide them.
json toJson(const Space& s) {
  return {{"id", s.id}, {"ownerId", s.ownerId}, {"name", s.name}, {"icon", toJson(s.icon)}, {"color", toJson(s.color)}};
}

json toJson(const Block& b) {
  return {{"id", b.id}, {"ownerId", b.ownerId}, {"spaceId", b.spaceId}, {"name", b.name}, {"color", b.color}};
}

json toJson(const Status& s) {
  return {{"id", s.id},       {"ownerId", s.ownerId}, {"spaceId", s.spaceId},
          {"name", s.name},   {"color", s.color},     {"isFinal", s.isFinal}};
}

json toJson(const Tag& t) {
  return {{"id", t.id}, {"ownerId", t.ownerId}, {"spaceId", t.spaceId}, {"name", t.name}, {"color", t.color}};
}

json toJson(const Task& t) {
  // Starts as an explicit array, so a task without tags is written with [] and not null.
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

namespace {

// Field readers for record arguments: a missing or null field takes the default; a field of
// another type is refused.
class Fields {
 public:
  // Holds a reference to the JSON and a bare pointer to the kind, so both must outlive this
  // object; the readers below build it on the stack for one call. The object check comes first
  // because find looks members up by key.
  Fields(const json& value, const char* kind) : value_(value), kind_(kind) {
    if (!value.is_object()) fail(std::string(kind_) + " debe ser un objeto");
  }

  // The fallback replaces only a missing or null field; a given empty text comes back empty.
  std::string text(const char* name, const std::string& fallback = "") const {
    const json* v = find(name);
    if (!v) return fallback;
    if (!v->is_string()) wrong(name, "un texto");
    return v->get<std::string>();
  }
  std::optional<std::string> optionalText(const char* name) const {
    const json* v = find(name);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrong(name, "un texto o null");
    return v->get<std::string>();
  }
  std::optional<std::int64_t> optionalInteger(const char* name) const {
    const json* v = find(name);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrong(name, "un número o null");
    // A fraction is cut toward zero: 12.9 becomes 12 and -12.9 becomes -12.
    return v->is_number_integer() ? v->get<std::int64_t>() : static_cast<std::int64_t>(v->get<double>());
  }
  std::int64_t integer(const char* name) const { return optionalInteger(name).value_or(0); }
  double number(const char* name) const {
    const json* v = find(name);
    if (!v) return 0;
    if (!v->is_number()) wrong(name, "un número");
    return v->get<double>();
  }
  // Numbers do not count as flags: 0 and 1 are refused.
  bool boolean(const char* name) const {
    const json* v = find(name);
    if (!v) return false;
    if (!v->is_boolean()) wrong(name, "un booleano");
    return v->get<bool>();
  }
  // The returned pointer leads into the argument itself, not to a copy, and is null when the field
  // is missing or null.
  const json* array(const char* name) const {
    const json* v = find(name);
    if (v && !v->is_array()) wrong(name, "una lista");
    return v;
  }

 private:
  const json* find(const char* name) const {
    auto it = value_.find(name);
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  // For the field color of a block the text reads "El campo «color» de el bloque debe ser un
  // texto". Since this never returns, the readers can use the value right after their type check.
  [[noreturn]] void wrong(const char* name, const char* expected) const {
    fail(std::string("El campo «") + name + "» de " + kind_ + " debe ser " + expected);
  }
  [[noreturn]] static void fail(const std::string& text) { throw bridge::CommandError(text); }

  const json& value_;
  const char* kind_;
};

}  // namespace

// Brace initialisation runs left to right, so when several fields are wrong the error names the
// first one in this order.
Space spaceFromJson(const json& value) {
  Fields f(value, "el espacio");
  Space s{f.text("id"), f.text("ownerId"), f.text("name"), f.optionalText("icon"), f.optionalText("color")};
  // Bad values are dropped silently here; a command that must refuse them has to check the JSON
  // before calling this.
  if (s.icon && !isKnownIcon(*s.icon)) s.icon.reset();
  if (s.color && !isValidColor(*s.color)) s.color.reset();
  return s;
}

Block blockFromJson(const json& value) {
  Fields f(value, "el bloque");
  return {f.text("id"), f.text("ownerId"), f.text("spaceId"), f.text("name"), f.text("color")};
}

Status statusFromJson(const json& value) {
  Fields f(value, "el status");
  return {f.text("id"), f.text("ownerId"), f.text("spaceId"), f.text("name"), f.text("color"), f.boolean("isFinal")};
}

Tag tagFromJson(const json& value) {
  Fields f(value, "el tag");
  return {f.text("id"), f.text("ownerId"), f.text("spaceId"), f.text("name"), f.text("color")};
}

Task taskFromJson(const json& value) {
  Fields f(value, "la actividad");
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
  // An unknown word such as "huge" leaves the task without a priority, while a priority that is
  // not a text has already thrown.
  if (t.priority && std::find(priorities().begin(), priorities().end(), *t.priority) == priorities().end()) {
    t.priority.reset();
  }
  t.pinned = f.boolean("pinned");
  t.position = f.number("position");
  t.timerMs = f.integer("timerMs");
  t.createdBy = f.optionalText("createdBy");
  // One malformed tag makes the whole task fail, with an error that speaks of the tag.
  if (const json* tags = f.array("tags")) {
    for (const auto& tag : *tags) t.tags.push_back(tagFromJson(tag));
  }
  t.createdAt = f.integer("createdAt");
  t.updatedAt = f.integer("updatedAt");
  // A missing, null or empty id all arrive here as an empty text. The check comes last, so a field
  // of the wrong type is reported before a missing id.
  if (t.id.empty()) throw bridge::CommandError("La actividad no tiene id");
  return t;
}

}  // namespace pluro::work
