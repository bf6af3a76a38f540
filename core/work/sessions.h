/*
 * Declares the session registration function, which takes the registry and the services.
 */
#pragma once

#include "bridge/registry.h"
#include "work/context.h"

namespace pluro::work {

void registerSessionCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
