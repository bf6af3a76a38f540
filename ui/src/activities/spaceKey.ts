import { SEED_SPACE_ID } from '../work/spaces/api';

/** A space across owners: the owner id, a colon and the space id. */
export function spaceKey(ownerId: string, spaceId: string): string {
  return `${ownerId}:${spaceId}`;
}

export const SEED_SPACE_KEY = spaceKey('', SEED_SPACE_ID);

/** The owner and id of a stored key; the seeded space for anything unreadable. */
export function parseSpaceKey(key: string | null): { ownerId: string; spaceId: string } {
  if (key) {
    const colon = key.indexOf(':');
    if (colon >= 0 && colon < key.length - 1) return { ownerId: key.slice(0, colon), spaceId: key.slice(colon + 1) };
  }
  return { ownerId: '', spaceId: SEED_SPACE_ID };
}
