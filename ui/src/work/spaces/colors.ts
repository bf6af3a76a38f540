// Colours of spaces, blocks, statuses and tags. The automatic colour of a space is derived
// from its id exactly as the core derives it, so the sidebar, the agenda and the core's own
// notices paint a space alike without asking the core for every row.

/** The eight colours offered for a space, in picker order; the last one is the slate. */
export const PALETTE = [
  '#2563eb',
  '#7c3aed',
  '#db2777',
  '#ea580c',
  '#16a34a',
  '#0891b2',
  '#ca8a04',
  '#64748b',
] as const;

const VALID_COLOR = /^#[0-9a-fA-F]{6}$/;

/** The palette entry at n modulo 8 (a negative n wraps the same way). */
export function paletteColor(n: number): string {
  const size = PALETTE.length;
  return PALETTE[((Math.trunc(n) % size) + size) % size];
}

/**
 * 32-bit FNV-1a over the UTF-16 code units of the id, then the MurmurHash3 32-bit
 * finaliser. Math.imul keeps the products in 32 bits; `>>> 0` reads them unsigned.
 */
export function autoColorHash(id: string): number {
  let h = 2166136261;
  for (let i = 0; i < id.length; i += 1) {
    h = Math.imul(h ^ id.charCodeAt(i), 16777619) >>> 0;
  }
  h = (h ^ (h >>> 16)) >>> 0;
  h = Math.imul(h, 2246822507) >>> 0;
  h = (h ^ (h >>> 13)) >>> 0;
  h = Math.imul(h, 3266489909) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  return h;
}

/** The automatic colour of an id: one of the first seven palette entries, never the slate. */
export function autoColor(id: string): string {
  return PALETTE[autoColorHash(id) % (PALETTE.length - 1)];
}

/** The colour to paint a space with: its own colour when valid, else the automatic one. */
export function spaceColor(id: string, color: string | null | undefined): string {
  return color != null && VALID_COLOR.test(color) ? color : autoColor(id);
}
