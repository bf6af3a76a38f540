/*
 * Declares the structure registration function, which takes the registry and services.
 */
#pragma once

#include "bridge/registry.h"
#include "work/context.h"

namespace pluro::work {

void registerStructureCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
