#pragma once
// The fifteen synchronised tables as both ends of the wire see them, in sync order (parents
// before children): the order in which a client collects dirty rows for a push and walks a
// pulled page, and in which the service stores a push. For each table: how a row is keyed in
// its owner's stream, how it finds its space, what the service adds on the way down, and each
// column with its JSON kind and the limit its values keep to.

#include <string_view>
#include <vector>

namespace pluro::protocol {

enum class ColumnKind { Text, Number, Integer, Bool };

// What a column's values must be beyond their JSON kind. The same rule holds on the bridge,
// in an imported backup, in a pushed row (the service refuses it) and in a pulled row (the
// client brings it within the rule or sets the row aside).
enum class Check {
  None,        // any value of its kind
  Id,          // a UUID: the id of a row of `references`
  Name,        // a one-line text: at most limits::kMaxNameLength characters, no NUL
  LongText,    // at most limits::kMaxLongTextLength characters, no NUL
  Time,        // epoch ms from limits::kMinTime to limits::kMaxTime
  Duration,    // ms from 0 to limits::kMaxTime
  Position,    // a finite number within ±limits::kMaxPosition
  Priority,    // low, medium, high, urgent
  RepeatRule,  // `weekdays`, or `day|week|month|year:n` with n from 1 to 999
  LeadUnit,    // minute, hour, day, week, month
  Channel,     // native, email
  Storage,     // local, cloud
};

struct Column {
  std::string_view name;
  ColumnKind kind;
  Check check = Check::None;
  // The local schema declares it NOT NULL: a row without a value cannot be stored.
  bool notNull = false;
  // With Check::Id, the table whose row this names (in the same owner's stream).
  std::string_view references = {};
};

enum class RowKey {
  Id,         // the row's `id`
  TaskTag,    // task and tag: two devices linking the same pair converge on one row
  Reminder,   // task, lead amount, lead unit, channel: the lead time is the identity
  Singleton,  // one row per account
};

enum class SpaceLink {
  None,         // the account's private data: never shared
  Self,         // the row is a space
  SpaceColumn,  // the row names its space in `space_id`
  Task,         // the row hangs from an activity (`task_id`) and lives in that activity's space
};

struct Table {
  std::string_view name;
  RowKey key;
  SpaceLink space;
  bool authored;        // the service records the author (`created_by`)
  bool memberWritable;  // a member of a shared space may push it into the owner's stream
  // The columns a row carries both ways, in wire order.
  std::vector<Column> sent;
  // The columns the service sets; a client stores them from a pull and never sends them.
  std::vector<Column> receivedOnly;
};

const std::vector<Table>& syncTables();
const Table* findTable(std::string_view name);
const Column* findColumn(const Table& table, std::string_view name);
// The columns that key a row on a client besides `owner_id`, in key order: `id`, or the
// natural key of a link or a reminder; none for a singleton (always row 1).
std::vector<std::string_view> keyColumns(const Table& table);

// The parent column of an activity: a subtask names a top-level activity of its own stream.
inline constexpr std::string_view kParentColumn = "parent_id";

}  // namespace pluro::protocol
