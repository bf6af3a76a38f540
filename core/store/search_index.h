#pragma once
// The full-text index of the activities: a derived local table beside the kept counts.
//
// local_search (FTS5, `unicode61` with diacritics removed, so "cancion" matches "canción" and
// "nandu" "Ñandú", in any case) holds one row per live activity (deleted_at NULL, of any owner
// and space): its title, its notes and the names of its live tags, in that column order.
// local_search_keys gives each indexed activity (owner, id) the integer row id the index keys
// on. Triggers on tasks, task_tags and tags keep both exact through every write on any
// connection (saves, trash and restore, imports, pulled rows, purges), so nothing ever needs
// to reindex by hand. Like the counts, it is outside the numbered schema and never
// synchronised: checked on every open and rebuilt from the rows when any part is missing.

#include "store/database.h"

namespace pluro::store {

// Creates (and fills from the rows) the index and its triggers when any part is missing; a
// store without the activities' tables (the tests' other migrations) gets none.
void ensureSearchIndex(Database& db);

}  // namespace pluro::store
