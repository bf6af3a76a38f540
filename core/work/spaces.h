#pragma once
// Spaces: the top-level containers of the user's work.

#include <nlohmann/json.hpp>

#include "bridge/registry.h"
#include "store/database.h"
#include "store/store.h"
#include "work/context.h"

namespace pluro::work {

// The space record: {id, ownerId, name, icon, color}; icon and colour read tolerantly.
nlohmann::json spaceRecord(const store::Row& row);

// Every live space: own spaces (owner '') first, then by position, then by name ignoring case.
nlohmann::json listSpaces(store::Database& db);

void registerSpaceCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
