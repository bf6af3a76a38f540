#pragma once
// Write conventions shared by every synchronisable table.
//
//  insert       new id (caller's), created_at = updated_at = now, sync_dirty = 1
//  update       the changed columns, updated_at = now, sync_dirty = 1
//  soft delete  deleted_at = updated_at = now, sync_dirty = 1 (live rows only)
//  restore      deleted_at = NULL, updated_at = now, sync_dirty = 1
//  revive       for natural-key rows (tag links, reminders): insert, or bring the existing
//               row back to life with the new values instead of colliding on its key
//  singleton    insert row 1 or update its columns, updated_at = now, sync_dirty = 1
//
// Every write that changes a synchronised column goes through these helpers so that
// `updated_at` (the last-write-wins clock) and `sync_dirty` are never forgotten. `now` is
// read once per operation by the caller and shared by all rows that operation writes.
// Table and column names are the code's own constants, never outside input.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.h"

namespace pluro::store {

struct Column {
  std::string name;
  Value value;
};
using Columns = std::vector<Column>;

// A new lower-case UUID version 4 from a cryptographically secure generator.
std::string newId();

// Inserts a row; adds created_at and updated_at = now and sync_dirty = 1 unless given.
void insertRow(Database& db, std::string_view table, Columns values, std::int64_t now);

// Updates the rows matching every `where` column (equality); returns rows changed.
int updateRows(Database& db, std::string_view table, const Columns& set, const Columns& where, std::int64_t now);

// Soft-deletes the live rows matching `where`; returns rows changed.
int softDeleteRows(Database& db, std::string_view table, const Columns& where, std::int64_t now);

// Restores the rows matching `where` (typically including their deleted_at); returns rows changed.
int restoreRows(Database& db, std::string_view table, const Columns& where, std::int64_t now);

// Inserts a natural-key row, or, when a row with that key exists, clears its deleted_at
// and writes the new values. A live row that already holds those values is left as it is.
// Returns true when a row was written.
bool reviveRow(Database& db, std::string_view table, const Columns& key, const Columns& values, std::int64_t now);

// Writes the given columns of the single row 1 of `table`.
void upsertSingleton(Database& db, std::string_view table, const Columns& values, std::int64_t now);

// Records where an attachment's file is on this computer. A local-only column: it never
// travels, so it neither bumps updated_at nor marks the row dirty.
void setAttachmentLocalPath(Database& db, const std::string& attachmentId, const Value& localPath);

}  // namespace pluro::store
