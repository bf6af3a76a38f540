#pragma once
// The commands of the user's profile row.

#include "work/commands.h"

namespace pluro::work {

void registerProfileCommands(Commands& commands);

}  // namespace pluro::work
