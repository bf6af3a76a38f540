#pragma once
// The agenda's command: one read of a month or of the list's window.

#include "work/commands.h"

namespace pluro::agenda {

void registerAgendaCommands(work::Commands& commands);

}  // namespace pluro::agenda
