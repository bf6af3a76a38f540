#pragma once
// The calendar file of due dates: every open, live activity with a due date, in the computer's
// time zone, for a calendar program to import.

#include <optional>
#include <string>

#include "work/context.h"

namespace pluro::io {

// The file's text, or nothing when no open activity has a due date.
std::optional<std::string> exportCalendar(work::Op& op);

}  // namespace pluro::io
