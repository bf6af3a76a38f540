/*
 * registerStructureCommands has an empty body, so calling it registers nothing.
 */
#include "work/structure.h"

namespace pluro::work {

void registerStructureCommands(bridge::Registry& registry, WorkServices& services) {}

}  // namespace pluro::work
