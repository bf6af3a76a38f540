#pragma once
// Recording this computer's time zone in the synchronised profile, so the service writes the
// dates of its e-mails in the user's own time. Each computer records its zone once per account
// and zone: the mark (the user id, a colon and the zone name, kept on this computer only)
// remembers what was recorded, and a later change made on another computer stays until this
// computer's zone changes.

#include <cstdint>
#include <string>

#include "store/database.h"

namespace pluro::session {

// Writes `zone` into the profile (dirty) and the mark, unless the mark already says `userId`:`zone`
// and the profile has a zone. A blank zone records nothing. Answers whether it wrote.
bool recordTimeZone(store::Database& db, const std::string& userId, const std::string& zone, std::int64_t now);

}  // namespace pluro::session
