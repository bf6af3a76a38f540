#pragma once
// The commands of the JSON backup (export and import) and of the calendar file of due dates.

#include "work/commands.h"

namespace pluro::io {

void registerBackupCommands(work::Commands& commands);

}  // namespace pluro::io
