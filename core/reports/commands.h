#pragma once
// The reports' command: every series of one period and scope in one read.

#include "work/commands.h"

namespace pluro::reports {

void registerReportCommands(work::Commands& commands);

}  // namespace pluro::reports
