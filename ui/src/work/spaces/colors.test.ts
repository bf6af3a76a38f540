import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { PALETTE, autoColor, autoColorHash, paletteColor, spaceColor } from './colors';

// The table of cases shared with the core's tests, so both sides paint alike.
type Table = {
  palette: string[];
  paletteColor: { n: number; color: string }[];
  autoColor: { id: string; hash: number; color: string }[];
  spaceColor: { id: string; color: string | null; result: string }[];
};
const table = JSON.parse(readFileSync(new URL('../../../../testdata/colors.json', import.meta.url), 'utf8')) as Table;

describe('colours', () => {
  it('use the palette in its order', () => {
    expect([...PALETTE]).toEqual(table.palette);
  });

  it.each(table.paletteColor)('paletteColor($n) is $color', ({ n, color }) => {
    expect(paletteColor(n)).toBe(color);
  });

  it.each(table.autoColor)('autoColor($id) hashes to $hash and is $color', ({ id, hash, color }) => {
    expect(autoColorHash(id)).toBe(hash);
    expect(autoColor(id)).toBe(color);
  });

  it.each(table.spaceColor)('spaceColor($id, $color) is $result', ({ id, color, result }) => {
    expect(spaceColor(id, color)).toBe(result);
  });
});
