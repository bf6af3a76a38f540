#pragma once
// What leaving an account does to the data on this computer. Each runs as one transaction on
// the given connection; rows go children first (reverse sync order) so the foreign keys hold.

#include <cstdint>

#include "store/database.h"

namespace pluro::session {

// Forgets the session record and every cursor: other owners' cursor rows go, the own one
// starts again at 0.
void sessionReset(store::Database& db);
// Session reset, then every row of every synced table (all owners, tombstones too) is marked
// for upload again with no position in any stream, so the next session sends all of it.
void releaseForReupload(store::Database& db);
// Empties every synced table and `people`, puts back the seed space and its three statuses as
// a new installation has them (created now, `updated_at` 0, dirty), then a session reset.
void localWipe(store::Database& db, std::int64_t now);
// Every synced table but the two singletons loses the rows of other owners; their cursors and
// `people` go too.
void sharedDataDrop(store::Database& db);

}  // namespace pluro::session
