/*
 * The registration entry point for comments adds nothing to the registry.
 */
#include "work/comments.h"

namespace pluro::work {

void registerCommentCommands(bridge::Registry& registry, WorkServices& services) {}

}  // namespace pluro::work
