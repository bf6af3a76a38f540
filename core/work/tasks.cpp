/*
 * registerTaskCommands has an empty body and uses neither argument.
 */
#include "work/tasks.h"

namespace pluro::work {

void registerTaskCommands(bridge::Registry& registry, WorkServices& services) {}

}  // namespace pluro::work
