#pragma once
// The sharing commands of the bridge: spaceMembers, inviteToSpace, withdrawInvite,
// listInvites, acceptInvite, rejectInvite, removeMember and leaveSpace. They wait on the
// network, so they run on the worker pool, never on the store lane.

namespace pluro::bridge {
class CommandSet;
}

namespace pluro::sharing {

class Sharing;

void registerSharingCommands(bridge::CommandSet& set, Sharing& sharing);

}  // namespace pluro::sharing
