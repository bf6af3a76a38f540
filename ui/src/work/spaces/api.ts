// Spaces and the structure inside them (blocks, statuses, tags), with the colour rules the
// core also answers. Records are in the core's wire shape: camelCase, null for "none".

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';
import type { Priority } from '../activities/api';

/** The id of the space every database starts with ("Personal"), the same in every account. */
export const SEED_SPACE_ID = '00000000-0000-4000-8000-000000000001';

/** The icon names a space may carry. */
export const SPACE_ICONS = [
  'airplane',
  'airplane-tilt',
  'backpack',
  'barbell',
  'bicycle',
  'book-open',
  'bookmark-simple',
  'books',
  'briefcase',
  'buildings',
  'camera',
  'cardholder',
  'chalkboard-teacher',
  'chart-line-up',
  'chart-pie-slice',
  'code',
  'code-simple',
  'coin',
  'compass',
  'couch',
  'cpu',
  'cube',
  'film-slate',
  'first-aid-kit',
  'flag',
  'folder',
  'folder-simple',
  'game-controller',
  'graduation-cap',
  'handshake',
  'heart',
  'heartbeat',
  'house',
  'house-simple',
  'key',
  'lightning',
  'map-trifold',
  'moon-stars',
  'music-notes',
  'paint-brush',
  'palette',
  'pen-nib',
  'pencil-simple',
  'piggy-bank',
  'pizza',
  'presentation',
  'pulse',
  'rocket-launch',
  'shopping-bag',
  'shopping-cart',
  'smiley',
  'sparkle',
  'star',
  'suitcase-rolling',
  'sun',
  'tag',
  'target',
  'terminal-window',
  'user',
  'users-three',
  'wallet',
] as const;

export type SpaceIcon = (typeof SPACE_ICONS)[number];

/**
 * A space. The user's own spaces have owner ''; a space shared with the user has the
 * sharing account's id, so a space is addressed by owner and id.
 */
export interface Space {
  id: string;
  ownerId: string;
  name: string;
  /** null: no icon. */
  icon: SpaceIcon | null;
  /** `#rrggbb`, or null for the automatic colour (see colors.ts). */
  color: string | null;
}

/** A group of activities inside a space. */
export interface Block {
  id: string;
  ownerId: string;
  spaceId: string;
  name: string;
  color: string;
}

/** A step activities go through; reaching a final one completes them. */
export interface Status {
  id: string;
  ownerId: string;
  spaceId: string;
  name: string;
  color: string;
  isFinal: boolean;
}

/** A label of activities. */
export interface Tag {
  id: string;
  ownerId: string;
  spaceId: string;
  name: string;
  color: string;
}

/** Open top-level activities of every space. */
export interface PendingCounts {
  /** By `"ownerId:spaceId"`. */
  porEspacio: Record<string, number>;
  /** Activities without a priority count only in porEspacio and total. */
  porPrioridad: Record<Priority, number>;
  total: number;
}

/** Which neighbour a row swaps places with. */
export type Direction = 'up' | 'down';

type Owned = { ownerId: string; spaceId: string };
/** The structure lists take the owner optionally: '' (the user's own) when absent. */
type OfSpace = { spaceId: string; ownerId?: string | null };

export interface SpacesCommands {
  listSpaces: { args: WithNow; result: Space[] };
  insertSpace: { args: WithNow<{ space: Space; position: number }>; result: Space };
  saveSpace: { args: WithNow<{ space: Space }>; result: Space | null };
  reorderSpaces: { args: WithNow<{ ids: string[] }>; result: null };
  countSpaceTasks: { args: WithNow<Owned>; result: number };
  countPending: { args: WithNow; result: PendingCounts };
  deleteSpace: { args: WithNow<Owned>; result: boolean };
  createSpace: { args: WithNow<{ name: string }>; result: Space | null };
  renameSpace: { args: WithNow<Owned & { name: string }>; result: Space | null };
  setSpaceIcon: { args: WithNow<Owned & { icon: SpaceIcon | null }>; result: Space };
  setSpaceColor: { args: WithNow<Owned & { color: string | null }>; result: Space };
  removeSpace: { args: WithNow<Owned>; result: boolean };
  moveSpace: { args: WithNow<{ spaceId: string; direction: Direction }>; result: Space[] };

  listBlocks: { args: WithNow<OfSpace>; result: Block[] };
  listAllBlocks: { args: WithNow; result: Block[] };
  insertBlock: { args: WithNow<{ block: Block; position: number }>; result: Block };
  saveBlock: { args: WithNow<{ block: Block }>; result: Block | null };
  deleteBlock: { args: WithNow<{ id: string }>; result: boolean };
  reorderBlocks: { args: WithNow<{ ids: string[] }>; result: null };
  createBlock: { args: WithNow<Owned & { name: string }>; result: Block | null };
  editBlock: { args: WithNow<{ id: string; name: string; color: string }>; result: Block | null };
  removeBlock: { args: WithNow<{ id: string }>; result: boolean };
  moveBlock: { args: WithNow<Owned & { id: string; direction: Direction }>; result: Block[] };

  listStatuses: { args: WithNow<OfSpace>; result: Status[] };
  listAllStatuses: { args: WithNow; result: Status[] };
  insertStatus: { args: WithNow<{ status: Status; position: number }>; result: Status };
  seedStatuses: { args: WithNow<OfSpace>; result: Status[] };
  saveStatus: { args: WithNow<{ status: Status }>; result: Status | null };
  deleteStatus: { args: WithNow<{ ownerId: string; id: string }>; result: boolean };
  reorderStatuses: { args: WithNow<{ ownerId: string; ids: string[] }>; result: null };
  createStatus: { args: WithNow<Owned & { name: string }>; result: Status | null };
  updateStatus: { args: WithNow<{ ownerId: string; id: string; name: string; color: string }>; result: Status | null };
  removeStatus: { args: WithNow<{ ownerId: string; id: string }>; result: boolean };
  moveStatus: { args: WithNow<Owned & { id: string; direction: Direction }>; result: Status[] };

  listTags: { args: WithNow<OfSpace>; result: Tag[] };
  listAllTags: { args: WithNow; result: Tag[] };
  insertTag: { args: WithNow<{ tag: Tag }>; result: Tag };
  saveTag: { args: WithNow<{ tag: Tag }>; result: Tag | null };
  deleteTag: { args: WithNow<{ id: string }>; result: boolean };
  createTag: { args: WithNow<Owned & { name: string }>; result: Tag | null };
  updateTag: { args: WithNow<{ id: string; name: string; color: string }>; result: Tag | null };
  removeTag: { args: WithNow<{ id: string }>; result: boolean };

  paletteColor: { args: WithNow<{ n: number }>; result: string };
  autoColor: { args: WithNow<{ id: string }>; result: string };
  spaceColor: { args: WithNow<{ id: string; color: string | null }>; result: string };
}

/** All spaces of the current database; a fresh one has only "Personal". */
export function listSpaces(): Promise<Space[]> {
  return invoke('listSpaces');
}
