#pragma once
// The activity record (an activity or a subtask) as the interface sees it: read tolerantly
// from its row, written as JSON in camelCase, and read from JSON arguments with type checks
// (a record argument of the wrong shape fails with a text and changes nothing).
//
// Names. Inside the core the record is a `Task`, as its table (`tasks`) and its struct are
// called: one noun, so the functions on it read `<verb>Task…` (`getTask`, `insertTask`,
// `saveTask`, `setTaskTags`, `startTask`), never `…Activity…`. "Activity" stays the word of
// the texts people read and of the domain folder. One verb per operation:
//   get     read one live record (`getTask` without its tags, `getTaskWithTags` with them);
//   list    read many;
//   insert  write a new row with the values given; `add` creates one from what a person typed;
//   save    the one save path (`saveTask`): rules, sessions, reminders, announcement;
//   write   the row alone, announcing nothing (`writeTaskRow`);
//   set     give one part new values (`setTaskDetails`, `setTaskStatus`, `setTaskTimer`;
//           `setTaskTags` by id or on the record, over `setTaskTagLinks`, which writes the links);
//   delete  to the trash; `purge` for good.
// The bridge's command names (`editTask`, `updateTaskTags`, `addTaskReminder`…) are the
// product's and do not change with these: a command's handler may call a function of
// another name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/shape.h"
#include "store/database.h"
#include "store/fields.h"
#include "store/rows.h"
#include "work/spaces/records.h"

namespace pluro::work {

using nlohmann::json;

// An activity or a subtask.
struct Task {
  std::string id;
  std::string ownerId;
  std::string text;
  bool done = false;
  std::optional<std::int64_t> startedAt;
  std::optional<std::int64_t> finishedAt;
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> runningSince;
  std::optional<std::string> statusId;
  std::string spaceId = kSeedSpaceId;
  std::optional<std::string> blockId;
  std::optional<std::string> parentId;
  std::optional<std::int64_t> dueAt;
  std::optional<std::string> repeat;
  std::string notes;
  std::optional<std::string> priority;  // low, medium, high, urgent
  bool pinned = false;
  double position = 0;
  std::int64_t timerMs = 0;
  std::optional<std::string> createdBy;
  std::vector<Tag> tags;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

const std::vector<std::string_view>& priorities();  // low, medium, high, urgent

// Every field but `tags` is one column of `tasks`; records.cpp holds the one field table
// (store/fields.h) that maps each field to its column and JSON key and says what it holds,
// who writes it and how it travels in sync. The readers and writers below, the column list,
// the insert and save statements, the backup and the agenda's entries all follow that table.

// The field table without its members: each column's JSON key, kind and sync travel. The
// columns sent in sync are taskTable().columnsThatTravel(store::Sync::Sent), those only
// received columnsThatTravel(store::Sync::Received).
const store::TableInfo& taskTable();

// Reading rows (columns of their tables).
Task taskFromRow(const store::Row& row);  // without tags

// The column list that taskFromRow expects, for SELECTs of `tasks`.
extern const char* const kTaskColumns;
// How many columns kTaskColumns names; a query may select its own columns after them.
extern const int kTaskColumnCount;
// kTaskColumns with each column qualified by a table alias ("t.id, t.owner_id, …"), for joins.
std::string qualifiedTaskColumns(std::string_view alias);
// Reads the current row of a statement whose first columns are exactly kTaskColumns, in
// that order (the fast path for long lists).
Task taskFromStatement(const store::Statement& statement);

// The columns an insert writes with the record's values: every field but the author (only
// the service records it) and the two times (the store's write conventions set them).
store::Columns taskInsertColumns(const Task& task);
// "text = ?, done = ?, …" for the fields a save may change (never the id, owner, space,
// parent, author or times), and the record's values for them in the same order.
const std::string& taskSaveAssignments();
std::vector<store::Value> taskSaveValues(const Task& task);
// The record as a save leaves it: `task`, with the fields a save never changes taken from
// `stored`.
Task withUnsavedFieldsOf(const Task& stored, Task task);

json toJson(const Task& task);
// The same record as toJson, written straight to JSON text.
void appendJson(std::string& out, const Task& task);
// The same, with the `tags` member given as ready JSON text (an array), ignoring task.tags.
void appendJson(std::string& out, const Task& task, std::string_view tagsJson);
// A part of the record, for an answer that carries only some of it: the members named by
// JSON keys of the field table (never `tags`), looked up once.
class TaskMembers {
 public:
  // Throws std::logic_error for a key the table lacks.
  explicit TaskMembers(std::span<const std::string_view> keys);
  // `"key":value` for each member, in the order of the keys, separated by commas and without
  // braces.
  void append(std::string& out, const Task& task) const;

 private:
  std::vector<std::size_t> fields_;
};

// The compact list form of many records, one column per member: a JSON object whose member
// for each record member (and for `tags`, given per record as `tagIndexes`, the JSON text of
// the positions of its tags in a tag list sent beside) is either the plain array of the
// records' values, or {"values": the distinct values, "index": each record's position in
// "values"}, with "index" left out when all records share the one value.
void appendColumns(std::string& out, const std::vector<Task>& tasks, const std::vector<std::string>& tagIndexes);

// Reading record arguments; throw base::CommandError naming the bad field.
Task taskFromJson(const json& value);

// The record's shape for the bridge's description, member by member from the field table
// (with `tags`, the list of tag records, where the writers put it).
bridge::Shape taskShape();
// The `columns` of appendColumns: one member per record member, each a plain array or the
// coded {values, index} form, so described as any.
bridge::Shape taskColumnsShape();

}  // namespace pluro::work
