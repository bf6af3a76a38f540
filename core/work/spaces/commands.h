#pragma once
// The commands of spaces, their structure (blocks, statuses, tags) and colours.

#include "work/commands.h"

namespace pluro::work {

void registerSpaceCommands(Commands& commands);

}  // namespace pluro::work
