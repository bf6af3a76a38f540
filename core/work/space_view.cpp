/*
 * Defines the space view registration function with an empty body, adding no commands.
 */
#include "work/space_view.h"

namespace pluro::work {

void registerSpaceViewCommands(bridge::Registry& registry, WorkServices& services) {}

}  // namespace pluro::work
