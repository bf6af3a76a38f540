import { describe, expect, it } from 'vitest';
import { createTicker } from './useTicker';

/** A ticker on a hand-moved clock whose one-second timer fires when told. */
function fixture(start: number) {
  let time = start;
  let fire: (() => void) | null = null;
  const ticker = createTicker(
    () => time,
    (fn) => {
      fire = fn;
      return () => {
        fire = null;
      };
    },
  );
  const tick = (ms = 1000) => {
    time += ms;
    fire?.();
  };
  return { ticker, tick, running: () => fire !== null };
}

describe('the screen ticker', () => {
  it('wakes running clocks every second and the rest only when the minute changes', () => {
    const { ticker, tick } = fixture(Date.UTC(2026, 0, 5, 9, 0, 57));
    let seconds = 0;
    let minutes = 0;
    ticker.subscribe(() => (seconds += 1), true);
    ticker.subscribe(() => (minutes += 1), false);
    const before = ticker.minute();
    tick(); // :58
    tick(); // :59
    expect([seconds, minutes]).toEqual([2, 0]);
    expect(ticker.minute()).toBe(before);
    tick(); // 9:01:00
    expect([seconds, minutes]).toEqual([3, 1]);
    expect(ticker.minute()).toBe(ticker.now());
  });

  it('runs its timer only while someone listens, and starts again from the present', () => {
    const { ticker, tick, running } = fixture(0);
    expect(running()).toBe(false);
    const off = ticker.subscribe(() => undefined, false);
    expect(running()).toBe(true);
    off();
    expect(running()).toBe(false);
    tick(5 * 60_000); // time passes with nobody listening: the timer does not fire
    ticker.subscribe(() => undefined, true);
    expect(ticker.now()).toBe(5 * 60_000);
    expect(ticker.minute()).toBe(5 * 60_000);
  });
});
