// The synchronised tables as the service sees them: which columns a client sends, how a row is
// keyed in its owner's stream, how it finds its space, and what the service adds on the way down.
#pragma once

#include <string_view>
#include <vector>

namespace pluro::server {

enum class ColumnKind { Text, Number, Integer, Bool };

struct Column {
  std::string_view name;
  ColumnKind kind;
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
  std::vector<Column> sent;
};

// In the order clients push them and apply them: parents before children.
const std::vector<Table>& syncTables();
const Table* findTable(std::string_view name);

}  // namespace pluro::server
