#include "work/activities/records.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <variant>

#include "base/json_fields.h"
#include "base/json_text.h"
#include "bridge/registry.h"
#include "store/read.h"

namespace pluro::work {

using namespace pluro::store;

namespace {

constexpr std::array<std::string_view, 4> kPriorities = {"low", "medium", "high", "urgent"};

// A field of the record, by the type of its member.
using Member = std::variant<std::string Task::*, std::optional<std::string> Task::*, bool Task::*, std::int64_t Task::*,
                            std::optional<std::int64_t> Task::*, double Task::*>;

// Who writes a column.
enum class Writer {
  Insert,  // set once when the activity is created: who and where it is
  Save,    // set on creation and by every save
  Other,   // the author by the service, the times by the store's write conventions
};

struct Field {
  std::string_view column;
  std::string_view key;  // in the JSON record
  Member member;
  Writer writer;
  // A text's value when the row holds NULL or the JSON record lacks it.
  std::string_view fallback = {};
  // When not empty, the only values an optional text may hold; any other reads as none.
  std::span<const std::string_view> known = {};
};

// The activity's fields, in the order of kTaskColumns and of the JSON record. A new column
// is one line here (and its member in Task).
constexpr auto kFields = std::to_array<Field>({
    {"id", "id", &Task::id, Writer::Insert},
    {"owner_id", "ownerId", &Task::ownerId, Writer::Insert},
    {"text", "text", &Task::text, Writer::Save},
    {"done", "done", &Task::done, Writer::Save},
    {"started_at", "startedAt", &Task::startedAt, Writer::Save},
    {"finished_at", "finishedAt", &Task::finishedAt, Writer::Save},
    {"elapsed_ms", "elapsedMs", &Task::elapsedMs, Writer::Save},
    {"running_since", "runningSince", &Task::runningSince, Writer::Save},
    {"status_id", "statusId", &Task::statusId, Writer::Save},
    {"space_id", "spaceId", &Task::spaceId, Writer::Insert, kSeedSpaceId},
    {"block_id", "blockId", &Task::blockId, Writer::Save},
    {"parent_id", "parentId", &Task::parentId, Writer::Insert},
    {"due_at", "dueAt", &Task::dueAt, Writer::Save},
    {"repeat_rule", "repeat", &Task::repeat, Writer::Save},
    {"notes", "notes", &Task::notes, Writer::Save},
    {"priority", "priority", &Task::priority, Writer::Save, {}, kPriorities},
    {"pinned", "pinned", &Task::pinned, Writer::Save},
    {"position", "position", &Task::position, Writer::Save},
    {"timer_ms", "timerMs", &Task::timerMs, Writer::Save},
    {"created_by", "createdBy", &Task::createdBy, Writer::Other},
    {"created_at", "createdAt", &Task::createdAt, Writer::Other},
    {"updated_at", "updatedAt", &Task::updatedAt, Writer::Other},
});

// The record's `tags` (not a column) come just before this field in the JSON record, where
// they have always been: the backup file keeps that order.
constexpr std::size_t kTagsAt = [] {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == "createdAt") return i;
  }
  return kFields.size();
}();
static_assert(kTagsAt < kFields.size());

template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

// The column list as one constant text, joined at compile time.
constexpr std::size_t columnListLength() {
  std::size_t length = 0;
  for (const auto& field : kFields) length += field.column.size() + 2;
  return length - 2;
}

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

// An optional text outside the field's known values reads as none.
void dropUnknown(const Field& field, std::optional<std::string>& value) {
  if (value && !field.known.empty() && std::find(field.known.begin(), field.known.end(), *value) == field.known.end()) {
    value.reset();
  }
}

Value valueOf(const Task& task, const Member& member) {
  return std::visit(
      Overload{
          [&](std::string Task::*m) { return Value(task.*m); },
          [&](std::optional<std::string> Task::*m) { return task.*m ? Value(*(task.*m)) : Value(nullptr); },
          [&](bool Task::*m) { return Value(std::int64_t{task.*m}); },
          [&](std::int64_t Task::*m) { return Value(task.*m); },
          [&](std::optional<std::int64_t> Task::*m) { return task.*m ? Value(*(task.*m)) : Value(nullptr); },
          [&](double Task::*m) { return Value(task.*m); },
      },
      member);
}

void copyMember(const Task& from, Task& to, const Member& member) {
  std::visit([&](auto m) { to.*m = from.*m; }, member);
}

// One member's value of a record as JSON text.
void appendValue(std::string& out, const Task& t, const Member& member) {
  namespace jt = base::jsontext;
  std::visit(Overload{
                 [&](std::string Task::*m) { jt::string(out, t.*m); },
                 [&](std::optional<std::string> Task::*m) { jt::optionalString(out, t.*m); },
                 [&](bool Task::*m) { jt::boolean(out, t.*m); },
                 [&](std::int64_t Task::*m) { jt::integer(out, t.*m); },
                 [&](std::optional<std::int64_t> Task::*m) { jt::optionalInteger(out, t.*m); },
                 [&](double Task::*m) { jt::number(out, t.*m); },
             },
             member);
}

}  // namespace

const std::vector<std::string_view>& priorities() {
  static const std::vector<std::string_view> list(kPriorities.begin(), kPriorities.end());
  return list;
}

const char* const kTaskColumns = kColumnList.data();
const int kTaskColumnCount = static_cast<int>(kFields.size());

std::string qualifiedTaskColumns(std::string_view alias) {
  std::string out;
  for (const auto& field : kFields) {
    if (!out.empty()) out += ", ";
    out.append(alias).append(".").append(field.column);
  }
  return out;
}

Task taskFromRow(const Row& row) {
  Task task;
  for (const auto& field : kFields) {
    const std::string_view column = field.column;
    std::visit(Overload{
                   [&](std::string Task::*m) { task.*m = readText(row, column, field.fallback); },
                   [&](std::optional<std::string> Task::*m) {
                     task.*m = readOptionalText(row, column);
                     dropUnknown(field, task.*m);
                   },
                   [&](bool Task::*m) { task.*m = readBool(row, column); },
                   [&](std::int64_t Task::*m) { task.*m = readInt(row, column); },
                   [&](std::optional<std::int64_t> Task::*m) { task.*m = readOptionalInt(row, column); },
                   [&](double Task::*m) { task.*m = readNumber(row, column); },
               },
               field.member);
  }
  return task;
}

Task taskFromStatement(const Statement& st) {
  Task task;
  for (int i = 0; i < kTaskColumnCount; ++i) {
    const Field& field = kFields[static_cast<std::size_t>(i)];
    std::visit(Overload{
                   [&](std::string Task::*m) {
                     if (st.isNull(i)) {
                       task.*m = field.fallback;
                     } else {
                       task.*m = st.columnText(i);
                     }
                   },
                   [&](std::optional<std::string> Task::*m) {
                     if (st.isNull(i)) return;
                     task.*m = st.columnText(i);
                     dropUnknown(field, task.*m);
                   },
                   [&](bool Task::*m) { task.*m = !st.isNull(i) && st.columnDouble(i) == 1; },
                   [&](std::int64_t Task::*m) { task.*m = st.columnInt(i); },
                   [&](std::optional<std::int64_t> Task::*m) {
                     if (!st.isNull(i)) task.*m = st.columnInt(i);
                   },
                   [&](double Task::*m) { task.*m = st.columnDouble(i); },
               },
               field.member);
  }
  return task;
}

Columns taskInsertColumns(const Task& task) {
  Columns columns;
  for (const auto& field : kFields) {
    if (field.writer != Writer::Other) columns.push_back({std::string(field.column), valueOf(task, field.member)});
  }
  return columns;
}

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
    if (field.writer == Writer::Save) values.push_back(valueOf(task, field.member));
  }
  return values;
}

Task withUnsavedFieldsOf(const Task& stored, Task task) {
  for (const auto& field : kFields) {
    if (field.writer != Writer::Save) copyMember(stored, task, field.member);
  }
  return task;
}

json toJson(const Task& t) {
  json out = json::object();
  for (const auto& field : kFields) {
    json& value = out[std::string(field.key)];
    std::visit(Overload{
                   [&](std::string Task::*m) { value = t.*m; },
                   [&](std::optional<std::string> Task::*m) { value = store::toJson(t.*m); },
                   [&](bool Task::*m) { value = t.*m; },
                   [&](std::int64_t Task::*m) { value = t.*m; },
                   [&](std::optional<std::int64_t> Task::*m) { value = store::toJson(t.*m); },
                   [&](double Task::*m) { value = t.*m; },
               },
               field.member);
  }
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

void appendJson(std::string& out, const Task& t, std::string_view tagsJson) {
  namespace jt = base::jsontext;
  out += '{';
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const Field& field = kFields[i];
    if (i) out += ',';
    if (i == kTagsAt) {
      jt::key(out, "tags");
      out += tagsJson;
      out += ',';
    }
    jt::key(out, field.key);
    appendValue(out, t, field.member);
  }
  out += '}';
}

namespace {

// Writes one column whose i-th value `write(text, i)` appends as JSON text: the plain array
// of the values, or, when few distinct values repeat, the distinct values once and each
// row's position among them (no positions at all when every row holds the same value).
template <typename Write>
void appendColumn(std::string& out, std::size_t rows, Write write) {
  std::string texts;
  std::vector<std::size_t> ends;
  ends.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    write(texts, i);
    ends.push_back(texts.size());
  }
  const auto text = [&](std::size_t i) {
    const std::size_t from = i ? ends[i - 1] : 0;
    return std::string_view(texts).substr(from, ends[i] - from);
  };
  // Coded only where it pays: at most one distinct value in four rows.
  const std::size_t most = std::max<std::size_t>(1, rows / 4);
  std::unordered_map<std::string_view, std::size_t> seen;
  std::vector<std::size_t> index;
  index.reserve(rows);
  std::vector<std::string_view> distinct;
  for (std::size_t i = 0; i < rows && distinct.size() <= most; ++i) {
    auto [it, added] = seen.try_emplace(text(i), distinct.size());
    if (added) distinct.push_back(it->first);
    index.push_back(it->second);
  }
  if (rows == 0 || distinct.size() > most) {
    out += '[';
    for (std::size_t i = 0; i < rows; ++i) {
      if (i) out += ',';
      out += text(i);
    }
    out += ']';
    return;
  }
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

void appendColumns(std::string& out, const std::vector<Task>& tasks, const std::vector<std::string>& tagIndexes) {
  namespace jt = base::jsontext;
  out += '{';
  for (const Field& field : kFields) {
    jt::key(out, field.key);
    appendColumn(out, tasks.size(),
                 [&](std::string& text, std::size_t i) { appendValue(text, tasks[i], field.member); });
    out += ',';
  }
  jt::key(out, "tags");
  appendColumn(out, tasks.size(), [&](std::string& text, std::size_t i) { text += tagIndexes[i]; });
  out += '}';
}

Task taskFromJson(const json& value) {
  base::Fields f(value, "la actividad");
  Task t;
  for (const auto& field : kFields) {
    const std::string key(field.key);
    std::visit(Overload{
                   [&](std::string Task::*m) { t.*m = f.text(key.c_str(), std::string(field.fallback)); },
                   [&](std::optional<std::string> Task::*m) {
                     t.*m = f.optionalText(key.c_str());
                     dropUnknown(field, t.*m);
                   },
                   [&](bool Task::*m) { t.*m = f.boolean(key.c_str()); },
                   [&](std::int64_t Task::*m) { t.*m = f.integer(key.c_str()); },
                   [&](std::optional<std::int64_t> Task::*m) { t.*m = f.optionalInteger(key.c_str()); },
                   [&](double Task::*m) { t.*m = f.number(key.c_str()); },
               },
               field.member);
  }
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
    if (i == kTagsAt) members.push_back({"tags", bridge::shape::list(bridge::shape::record("tag"))});
    members.push_back({std::string(kFields[i].key),
                       std::visit([](auto member) { return bridge::shapeOfMember(member); }, kFields[i].member)});
  }
  return bridge::shape::object(std::move(members));
}

bridge::Shape taskColumnsShape() {
  std::vector<bridge::ShapeMember> members;
  members.reserve(kFields.size() + 1);
  for (const Field& field : kFields) members.push_back({std::string(field.key), bridge::shape::any()});
  members.push_back({"tags", bridge::shape::any()});
  return bridge::shape::object(std::move(members));
}

}  // namespace pluro::work
