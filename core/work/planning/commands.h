#pragma once
// The commands of due dates, repeat rules and reminders.

#include "work/commands.h"

namespace pluro::work {

void registerPlanningCommands(Commands& commands);

}  // namespace pluro::work
