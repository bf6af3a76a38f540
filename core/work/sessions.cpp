/*
 * Defines the session registration function with an empty body, adding no commands.
 */
#include "work/sessions.h"

namespace pluro::work {

void registerSessionCommands(bridge::Registry& registry, WorkServices& services) {}

}  // namespace pluro::work
