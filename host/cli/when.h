#pragma once
// The due dates a person types on the command line, read in a local time zone:
//   today, tomorrow (hoy, mañana)         that day, with no time of day (local midnight)
//   YYYY-MM-DD                            that day, with no time of day
//   any of them followed by HH:MM         that day at that local time
// A date-only due date is local midnight, as the window stores a day picked without a time.

#include <cstdint>
#include <optional>
#include <string>

#include "base/time_zone.h"

namespace pluro::host::cli {

// The instant (epoch ms) `text` names, seen from `nowMs` in `zone`; nothing when it names no
// valid day or time.
std::optional<std::int64_t> parseWhen(const std::string& text, const base::TimeZone& zone, std::int64_t nowMs);

}  // namespace pluro::host::cli
