// Sharing, as the core runs it beside the session: the member list of a space, invitations
// sent and received, removing people and leaving. Every call needs a session and waits on
// the service; failures arrive as the user's text with their code.

import { invoke } from '../../bridge';
import type { NoArgs } from '../../bridge/types';

/** Someone as the service names them. */
export interface SharedPerson {
  userId: string;
  email: string;
  /** May be ''. */
  displayName: string;
  avatar: string | null;
  /** What to show: the trimmed display name, else the e-mail. */
  name: string;
}

export interface PendingInvite {
  id: string;
  email: string;
}

export interface SpaceMembers {
  owner: SharedPerson;
  /** Everyone in the space but the owner. */
  members: SharedPerson[];
  /** Pending invitations; only the owner sees them. */
  invites: PendingInvite[];
  /** Whether the caller owns the space; null when the service did not say. */
  isOwner: boolean | null;
}

export interface ReceivedInvite {
  id: string;
  spaceName: string;
  from: SharedPerson;
}

/** A space as the sharing calls name it: `ownerId` '' for an own space. */
export interface SpaceRef {
  spaceId: string;
  ownerId: string;
}

export interface SharingCommands {
  /** Also stores the owner and the members in the people directory. */
  spaceMembers: { args: SpaceRef; result: SpaceMembers };
  inviteToSpace: { args: { spaceId: string; email: string }; result: PendingInvite };
  withdrawInvite: { args: { inviteId: string }; result: null };
  /** Empty without a session; stores each inviter in the people directory. */
  listInvites: { args: NoArgs; result: ReceivedInvite[] };
  /** Answers once the following sync has finished: the new space is there. */
  acceptInvite: { args: { inviteId: string }; result: null };
  rejectInvite: { args: { inviteId: string }; result: null };
  removeMember: { args: SpaceRef & { userId: string }; result: null };
  /** Takes the user out, then syncs and waits: the space's rows leave this computer. */
  leaveSpace: { args: SpaceRef; result: null };
}

export const spaceMembers = (space: SpaceRef) => invoke('spaceMembers', space);
export const inviteToSpace = (spaceId: string, email: string) => invoke('inviteToSpace', { spaceId, email });
export const withdrawInvite = (inviteId: string) => invoke('withdrawInvite', { inviteId });
export const listInvites = () => invoke('listInvites');
export const acceptInvite = (inviteId: string) => invoke('acceptInvite', { inviteId });
export const rejectInvite = (inviteId: string) => invoke('rejectInvite', { inviteId });
export const removeMember = (space: SpaceRef, userId: string) => invoke('removeMember', { ...space, userId });
export const leaveSpace = (space: SpaceRef) => invoke('leaveSpace', space);
