/*
 * Converts the wire protocol's table descriptions once into lists of column names, and answers
 * from the same descriptions whether a column is boolean.
 */
#include "sync/tables.h"

#include "protocol/tables.h"

namespace pluro::sync {

const std::vector<SyncTable>& syncTables() {
  static const std::vector<SyncTable> tables = [] {
    std::vector<SyncTable> built;
    for (const auto& table : protocol::syncTables()) {
      SyncTable entry;
      entry.name = table.name;
      for (const auto& column : table.sent) entry.sent.emplace_back(column.name);
      for (const auto& column : table.receivedOnly) entry.receivedOnly.emplace_back(column.name);
      for (const auto column : protocol::keyColumns(table)) entry.key.emplace_back(column);
      entry.singleton = table.key == protocol::RowKey::Singleton;
      // Holds the address of the protocol's entry, not a copy, so that entry must outlive this
      // list.
      entry.protocol = &table;
      built.push_back(std::move(entry));
    }
    return built;
  }();
  return tables;
}

bool isBooleanColumn(const std::string& column) {
  for (const auto& table : protocol::syncTables()) {
    const auto* found = protocol::findColumn(table, column);
    // A match of another kind does not end the search, since a later table may use the name for a
    // boolean.
    if (found && found->kind == protocol::ColumnKind::Bool) return true;
  }
  return false;
}

}  // namespace pluro::sync
