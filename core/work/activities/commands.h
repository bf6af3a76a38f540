#pragma once
// The commands of activities and subtasks: the store's reads and writes, the shown space's
// actions, comments and the activity log, and the trash.

#include "work/commands.h"

namespace pluro::work {

void registerActivityCommands(Commands& commands);

}  // namespace pluro::work
