// PostgreSQL back end of the service's storage, for operators who outgrow one machine: several
// service processes may share one database, since everything that matters (streams, sessions,
// rate-limit windows, the signing key) lives in it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "storage.h"

namespace pluro::server {

// Whether `--db` names a PostgreSQL database (a `postgresql://` or `postgres://` address)
// rather than a SQLite file.
bool isPostgresAddress(std::string_view db);

// Connects to the database `conninfo` names (any libpq connection string or address) and brings
// its schema up to date, once even when several processes start together. Calls run on a pool of
// at most `maxConnections` connections, opened as they are needed: that many calls, pushes
// among them, run at once, and a call that finds them all busy waits for one.
// Every call may throw StorageFull or StorageUnavailable besides std::runtime_error.
std::unique_ptr<Storage> openPostgresStorage(const std::string& conninfo, int maxConnections = 8);

}  // namespace pluro::server
