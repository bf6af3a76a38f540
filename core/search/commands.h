#pragma once
// The search command: one read over the activities of every space.

#include "work/commands.h"

namespace pluro::search {

void registerSearchCommands(work::Commands& commands);

}  // namespace pluro::search
