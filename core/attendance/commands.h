#pragma once

#include "work/commands.h"

namespace pluro::attendance {

// The workday log: check-in and check-out, repairs, today and the week.
void registerAttendanceCommands(work::Commands& commands);

}  // namespace pluro::attendance
