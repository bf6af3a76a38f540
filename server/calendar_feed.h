#pragma once
// The calendar feed of one account: the open, live, dated activities of its own spaces and of
// the spaces shared with it, as a calendar file in the zone its profile records (UTC when it
// records none), built from the rows the service stores.

#include <cstdint>
#include <string>

#include "storage.h"

namespace pluro::server {

std::string calendarFeedOf(Storage& storage, const std::string& userId, std::int64_t now, int pageSize);

// A feed token as the service hands them out: 43 base64url characters (32 random bytes).
bool looksLikeFeedToken(const std::string& token);

}  // namespace pluro::server
