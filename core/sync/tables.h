#pragma once
// The fifteen synchronised tables in sync order (parents before children): the order in
// which dirty rows are collected for a push and a pulled page is walked, and, backwards, the
// order in which rows are removed so that children go before their parents. Built from the
// wire protocol's table (protocol/tables.h), in the form the engine's SQL needs.

#include <string>
#include <vector>

namespace pluro::protocol {
struct Table;
}

namespace pluro::sync {

struct SyncTable {
  std::string name;
  // The columns a row of this table carries both ways, in wire order.
  std::vector<std::string> sent;
  // Columns the service sets; stored from a pull, never sent.
  std::vector<std::string> receivedOnly;
  // The row's key on this computer besides `owner_id`: `id`, or the natural key of a link or
  // reminder. Singletons are always row 1.
  std::vector<std::string> key;
  bool singleton = false;
  // The protocol's entry: each column's kind and limit.
  const protocol::Table* protocol = nullptr;
};

const std::vector<SyncTable>& syncTables();
bool isBooleanColumn(const std::string& column);

}  // namespace pluro::sync
