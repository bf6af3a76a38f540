import { describe, expect, it } from 'vitest';
import { formatoTiempo, porcentaje } from './format';

describe('report numbers', () => {
  it.each([
    [0, '0'],
    [29_999, '0'],
    [45 * 60_000, '45 min'],
    [3 * 3_600_000, '3 h'],
    [2 * 3_600_000 + 15 * 60_000, '2 h 15'],
    [2 * 3_600_000 + 5 * 60_000, '2 h 05'],
    [59 * 60_000 + 40_000, '1 h'],
  ])('%i ms reads %s', (ms, text) => {
    expect(formatoTiempo(ms)).toBe(text);
  });

  it('writes a dash for a share of nothing', () => {
    expect(porcentaje(0, 0)).toBe('—');
  });
});
