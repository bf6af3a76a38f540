/*
 * Describes an activity's columns once, in kFields, and derives from that table the SQL column
 * lists, the row and JSON readers, the values to insert and save, the JSON writers and the bridge
 * shapes. Much of this matches by position, so SQL text and values stay aligned because both walk
 * kFields in the same order. Tags are no column: the functions that carry them add them by hand
 * beside the table. An activity can be written as a whole record, as chosen members through
 * TaskMembers, or as part of a list laid out field by field in appendColumns.
 */
#include "work/activities/records.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include "base/json_fields.h"
#include "base/json_text.h"
#include "bridge/registry.h"
#include "store/fields.h"
#include "store/read.h"

namespace pluro::work {

using namespace pluro::store;
using store::Kind;
using store::Sync;
using store::Writer;

namespace {

constexpr std::array<std::string_view, 4> kPriorities = {"low", "medium", "high", "urgent"};

// The check kFields gives for the priority column. It compares exactly, so "High" is not a
// priority.
bool isPriority(std::string_view text) {
  return std::find(kPriorities.begin(), kPriorities.end(), text) != kPriorities.end();
}

using Field = store::Field<Task>;

// The activity's fields, in the order of kTaskColumns and of the JSON record. A new column
// is one line here (and its member in Task).
constexpr auto kFields = std::to_array<Field>({
    {"id", "id", &Task::id, Kind::Id, Sync::Row, Writer::Insert},
    {"owner_id", "ownerId", &Task::ownerId, Kind::Owner, Sync::Row, Writer::Insert},
    {"text", "text", &Task::text, Kind::Name, Sync::Sent},
    {"done", "done", &Task::done, Kind::Flag, Sync::Sent},
    {"started_at", "startedAt", &Task::startedAt, Kind::Time, Sync::Sent},
    {"finished_at", "finishedAt", &Task::finishedAt, Kind::Time, Sync::Sent},
    {"elapsed_ms", "elapsedMs", &Task::elapsedMs, Kind::Amount, Sync::Sent},
    {"running_since", "runningSince", &Task::runningSince, Kind::Time, Sync::Sent},
    {"status_id", "statusId", &Task::statusId, Kind::Reference, Sync::Sent, Writer::Save, {}, nullptr, "statuses"},
    {"space_id", "spaceId", &Task::spaceId, Kind::Space, Sync::Sent, Writer::Insert, kSeedSpaceId, nullptr, "spaces"},
    {"block_id", "blockId", &Task::blockId, Kind::Reference, Sync::Sent, Writer::Save, {}, nullptr, "blocks"},
    {"parent_id", "parentId", &Task::parentId, Kind::Reference, Sync::Sent, Writer::Insert, {}, nullptr, "tasks"},
    {"due_at", "dueAt", &Task::dueAt, Kind::Time, Sync::Sent},
    {"repeat_rule", "repeat", &Task::repeat, Kind::Rule, Sync::Sent},
    {"notes", "notes", &Task::notes, Kind::LongText, Sync::Sent},
    {"priority", "priority", &Task::priority, Kind::Choice, Sync::Sent, Writer::Save, {}, isPriority},
    {"pinned", "pinned", &Task::pinned, Kind::Flag, Sync::Sent},
    {"position", "position", &Task::position, Kind::Position, Sync::Sent},
    {"timer_ms", "timerMs", &Task::timerMs, Kind::Amount, Sync::Sent},
    {"created_by", "createdBy", &Task::createdBy, Kind::Author, Sync::Received, Writer::Other},
    {"created_at", "createdAt", &Task::createdAt, Kind::Stamp, Sync::Row, Writer::Other},
    {"updated_at", "updatedAt", &Task::updatedAt, Kind::Stamp, Sync::Row, Writer::Other},
});

// The record's `tags` (not a column) come just before this field in the JSON record, where
// they have always been: the backup file keeps that order.
constexpr std::size_t kTagsAt = [] {
  // Runs at compile time; a key that is not found gives kFields.size(), which the assertion below
  // turns into a build error.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == "createdAt") return i;
  }
  return kFields.size();
}();
// Without this, renaming the key "createdAt" would make appendJson and taskShape drop the tags
// silently.
static_assert(kTagsAt < kFields.size());

// The column list as one constant text, joined at compile time.
constexpr std::size_t columnListLength() {
  // Each name counts two more for ", ", and the last separator is taken off again: "id" and
  // "owner_id" give 4 + 10 - 2 = 12, the length of "id, owner_id".
  std::size_t length = 0;
  for (const auto& field : kFields) length += field.column.size() + 2;
  return length - 2;
}

// One character more than the list, for the closing zero that lets kTaskColumns be used as a C
// string. The position is 0 only before the first name, so no separator leads the list.
constexpr auto kColumnList = [] {
  std::array<char, columnListLength() + 1> text{};
  std::size_t at = 0;
  for (const auto& field : kFields) {
    if (at) {
      text[at++] = ',';
      text[at++] = ' ';
    }
    for (char c : field.column) text[at++] = c;
  }
  text[at] = '\0';
  return text;
}();

}  // namespace

const std::vector<std::string_view>& priorities() {
  static const std::vector<std::string_view> list(kPriorities.begin(), kPriorities.end());
  return list;
}

const char* const kTaskColumns = kColumnList.data();
const int kTaskColumnCount = static_cast<int>(kFields.size());

std::string qualifiedTaskColumns(std::string_view alias) { return store::columnList(kFields, alias); }

// Built on the first call and kept, so the reference stays valid for the rest of the program.
const store::TableInfo& taskTable() {
  static const store::TableInfo info = store::describe("tasks", kFields);
  return info;
}

Task taskFromRow(const Row& row) { return store::recordFromRow(kFields, row); }

// Reads by position: the statement must select kTaskColumns first and in that order. Further
// columns can follow from index kTaskColumnCount on. Tags are left empty.
Task taskFromStatement(const Statement& st) {
  Task task;
  for (int i = 0; i < kTaskColumnCount; ++i) store::readField(kFields[static_cast<std::size_t>(i)], task, st, i);
  return task;
}

// Takes the fields written at insertion and those written on saves; the author and the two stamps
// are left out.
Columns taskInsertColumns(const Task& task) {
  Columns columns;
  for (const auto& field : kFields) {
    if (field.writer != Writer::Other) columns.push_back({std::string(field.column), store::valueOf(field, task)});
  }
  return columns;
}

// The placeholders follow kFields and must be bound with taskSaveValues, which applies the same
// filter in the same order. For example, space_id is set at insertion only, so "status_id = ?" is
// followed directly by "block_id = ?".
const std::string& taskSaveAssignments() {
  static const std::string text = [] {
    std::string out;
    for (const auto& field : kFields) {
      if (field.writer != Writer::Save) continue;
      if (!out.empty()) out += ", ";
      out.append(field.column).append(" = ?");
    }
    return out;
  }();
  return text;
}

std::vector<Value> taskSaveValues(const Task& task) {
  std::vector<Value> values;
  for (const auto& field : kFields) {
    if (field.writer == Writer::Save) values.push_back(store::valueOf(field, task));
  }
  return values;
}

// Gives the activity as it stands after a save: a changed spaceId or parentId in `task` is
// replaced by the stored one, since a save does not write it. The tags stay those of `task`.
Task withUnsavedFieldsOf(const Task& stored, Task task) {
  for (const auto& field : kFields) {
    if (field.writer != Writer::Save) store::copyField(field, stored, task);
  }
  return task;
}

json toJson(const Task& t) {
  json out = store::recordJson(kFields, t);
  json tags = json::array();
  for (const auto& tag : t.tags) tags.push_back(toJson(tag));
  out["tags"] = std::move(tags);
  return out;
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

// `tagsJson` goes in as it is, so it must be a complete JSON value.
void appendJson(std::string& out, const Task& t, std::string_view tagsJson) {
  namespace jt = base::jsontext;
  out += '{';
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const Field& field = kFields[i];
    if (i) out += ',';
    // The comma before "tags" was written just above, so this step adds only the one after it.
    if (i == kTagsAt) {
      jt::key(out, "tags");
      out += tagsJson;
      out += ',';
    }
    jt::key(out, field.key);
    store::appendValue(out, field, t);
  }
  out += '}';
}

// Resolves the keys to positions in kFields once, so that append does no search per activity. The
// subtraction relies on fieldByKey returning a reference into kFields itself.
TaskMembers::TaskMembers(std::span<const std::string_view> keys) {
  for (const std::string_view key : keys) {
    fields_.push_back(static_cast<std::size_t>(&store::fieldByKey(kFields, key) - kFields.data()));
  }
}

// Writes the members in the order of the keys given and without braces, which are left to the
// caller.
void TaskMembers::append(std::string& out, const Task& task) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& field = kFields[fields_[i]];
    if (i) out += ',';
    base::jsontext::key(out, field.key);
    store::appendValue(out, field, task);
  }
}

namespace {

// Writes one column whose i-th value `write(text, i)` appends as JSON text: the plain array
// of the values, or, when few distinct values repeat, the distinct values once and each
// row's position among them (no positions at all when every row holds the same value).
template <typename Write>
void appendColumn(std::string& out, std::size_t rows, Write write) {
  // All values share one buffer and `ends` marks where each stops. Views into it are taken only
  // after the loop, because a growing string can move its characters.
  std::string texts;
  std::vector<std::size_t> ends;
  ends.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    write(texts, i);
    ends.push_back(texts.size());
  }
  const auto text = [&](std::size_t i) {
    // With ends 3 and 8, value 1 is the five characters from 3 on.
    const std::size_t from = i ? ends[i - 1] : 0;
    return std::string_view(texts).substr(from, ends[i] - from);
  };
  // Coded only where it pays: at most one distinct value in four rows.
  const std::size_t most = std::max<std::size_t>(1, rows / 4);
  std::unordered_map<std::string_view, std::size_t> seen;
  std::vector<std::size_t> index;
  index.reserve(rows);
  std::vector<std::string_view> distinct;
  // Stops as soon as there are too many distinct values: 8 rows allow 2, so a third one ends the
  // loop. `index` is then incomplete, but the plain array below does not use it.
  for (std::size_t i = 0; i < rows && distinct.size() <= most; ++i) {
    auto [it, added] = seen.try_emplace(text(i), distinct.size());
    if (added) distinct.push_back(it->first);
    index.push_back(it->second);
  }
  // No rows give "[]" and not an object with empty values.
  if (rows == 0 || distinct.size() > most) {
    out += '[';
    for (std::size_t i = 0; i < rows; ++i) {
      if (i) out += ',';
      out += text(i);
    }
    out += ']';
    return;
  }
  // Positions follow first appearance: eight rows a, a, b, a, a, a, a, b give
  // {"values":[a,b],"index":[0,0,1,0,0,0,0,1]}. A single row is coded too, as {"values":[a]}.
  out += "{\"values\":[";
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (i) out += ',';
    out += distinct[i];
  }
  out += ']';
  if (distinct.size() > 1) {
    out += ",\"index\":[";
    for (std::size_t i = 0; i < rows; ++i) {
      if (i) out += ',';
      out += std::to_string(index[i]);
    }
    out += ']';
  }
  out += '}';
}

}  // namespace

// `tagIndexes` needs an entry for every activity, at the same position, and each must be JSON text
// already, as it is copied unchanged.
void appendColumns(std::string& out, const std::vector<Task>& tasks, const std::vector<std::string>& tagIndexes) {
  namespace jt = base::jsontext;
  out += '{';
  for (const Field& field : kFields) {
    jt::key(out, field.key);
    appendColumn(out, tasks.size(),
                 [&](std::string& text, std::size_t i) { store::appendValue(text, field, tasks[i]); });
    // Always right after a field, because the tags close the object here, unlike in the single
    // record.
    out += ',';
  }
  jt::key(out, "tags");
  appendColumn(out, tasks.size(), [&](std::string& text, std::size_t i) { text += tagIndexes[i]; });
  out += '}';
}

Task taskFromJson(const json& value) {
  base::Fields f(value, "la actividad");
  Task t;
  for (const auto& field : kFields) store::readField(field, t, f);
  // A record without tags is accepted and gives an activity with none.
  if (const json* tags = f.array("tags")) {
    for (const auto& tag : *tags) t.tags.push_back(tagFromJson(tag));
  }
  if (t.id.empty()) throw base::CommandError("La actividad no tiene id");
  return t;
}

bridge::Shape taskShape() {
  std::vector<bridge::ShapeMember> members;
  members.reserve(kFields.size() + 1);
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // Comes before the skip below, so the tags keep their place even if the field at that position
    // had no member.
    if (i == kTagsAt) members.push_back({"tags", bridge::shape::list(bridge::shape::record("tag"))});
    // A column the record does not carry has no member in its JSON form.
    if (std::holds_alternative<std::monostate>(kFields[i].member)) continue;
    members.push_back(
        {std::string(kFields[i].key), std::visit(
                                          [](auto member) -> bridge::Shape {
                                            // The loop has already skipped such fields, but
                                            // std::visit needs a result for every alternative.
                                            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                                              return bridge::shape::any();
                                            } else {
                                              return bridge::shapeOfMember(member);
                                            }
                                          },
                                          kFields[i].member)});
  }
  return bridge::shape::object(std::move(members));
}

// Members are left open because appendColumn chooses between an array and an object by the data,
// so the same field can have either form from one call to the next.
bridge::Shape taskColumnsShape() {
  std::vector<bridge::ShapeMember> members;
  members.reserve(kFields.size() + 1);
  for (const Field& field : kFields) {
    if (!std::holds_alternative<std::monostate>(field.member))
      members.push_back({std::string(field.key), bridge::shape::any()});
  }
  members.push_back({"tags", bridge::shape::any()});
  return bridge::shape::object(std::move(members));
}

}  // namespace pluro::work
