#pragma once
// The commands of the activity clock's dated sessions.

#include "work/commands.h"

namespace pluro::work {

void registerTimeCommands(Commands& commands);

}  // namespace pluro::work
