import { describe, expect, it } from 'vitest';
import { accionPrincipal, hhmm, hhmmss, tiempoMostrado } from './clock';

const base = { elapsedMs: 0, runningSince: null, timerMs: 0, startedAt: null, done: false };

describe('activity clock display', () => {
  it.each([
    ['never started', base, 0, 'start', '00:00:00'],
    ['running 65 s', { ...base, startedAt: 0, runningSince: 1000 }, 66_000, 'pause', '00:01:05'],
    ['paused with time', { ...base, startedAt: 0, elapsedMs: 3_723_000 }, 0, 'resume', '01:02:03'],
    [
      'countdown of 25 min with 10 recorded shows 15 left',
      { ...base, startedAt: 0, elapsedMs: 600_000, timerMs: 1_500_000 },
      0,
      'resume',
      '00:15:00',
    ],
    ['countdown reached', { ...base, startedAt: 0, runningSince: 0, timerMs: 60_000 }, 61_000, 'restart', '00:00:00'],
  ])('%s', (_name, task, now, action, shown) => {
    expect(accionPrincipal(task, now)).toBe(action);
    expect(hhmmss(tiempoMostrado(task, now))).toBe(shown);
  });

  it('writes hours past 99 and minutes for the compact card', () => {
    expect(hhmmss(100 * 3_600_000 + 999)).toBe('100:00:00');
    expect(hhmm(3 * 3_600_000 + 59 * 60_000 + 59_999)).toBe('03:59');
  });
});
