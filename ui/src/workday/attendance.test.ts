import { describe, expect, it } from 'vitest';
import { altoDeBarra, comparacion, compacto, escala } from './attendance';

const H = 3_600_000;
const M = 60_000;

describe('the week', () => {
  it.each([
    ['the first week, whatever the previous one held', 5 * H, 0, true, 0, 'Primera semana registrada'],
    ['equal to the minute', 5 * H + 30_000, 5 * H + 59_000, false, 0, 'Igual que la semana anterior'],
    ['more', 5 * H, 3 * H + 30 * M, false, 0, '+1 h 30 min vs. semana anterior'],
    [
      'less, with sessions to review',
      2 * H,
      2 * H + 45 * M,
      false,
      2,
      '−45 min vs. semana anterior · incluye 2 sesiones por revisar',
    ],
  ])('compares %s', (_, total, previous, first, review, text) => {
    expect(comparacion(total, previous, first, review)).toBe(text);
  });

  it('scales to 10 hours, a plan or a normal day, but never to an anomalous day', () => {
    expect(escala([{ plannedMs: 2 * H, totalMs: 3 * H, anomalia: false }])).toBe(10 * H);
    expect(escala([{ plannedMs: 12 * H, totalMs: 0, anomalia: false }])).toBe(12 * H);
    expect(escala([{ plannedMs: 0, totalMs: 20 * H, anomalia: true }])).toBe(10 * H);
    expect(altoDeBarra(20 * H, 10 * H)).toBe(104);
    expect(altoDeBarra(0, 10 * H)).toBe(4);
  });

  it.each([
    [44 * M + 40_000, '45m'],
    [2 * H, '2h'],
    [2 * H + 30 * M, '2h 30m'],
  ])('writes %d ms compactly as %s', (ms, text) => {
    expect(compacto(ms)).toBe(text);
  });
});
