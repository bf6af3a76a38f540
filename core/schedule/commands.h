#pragma once

#include "work/commands.h"

namespace pluro::schedule {

// The weekly schedule: blocks and slots, and today and this week against the plan.
void registerScheduleCommands(work::Commands& commands);

}  // namespace pluro::schedule
