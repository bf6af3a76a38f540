#pragma once
// The writes of a shown space's activities: each user action is one call that decides what
// is stored and answers the changed activity record (with its tags), or null when the action
// does nothing (empty text, unchanged value, a transition that does not apply, an activity
// that no longer exists). Invalid input (an unknown status, block or priority) fails with a
// text and changes nothing.

#include "bridge/registry.h"
#include "work/context.h"

namespace pluro::work {

void registerSpaceViewCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
