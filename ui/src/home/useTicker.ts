// One shared one-second ticker per screen. Components read the time through `useScreenNow`, and
// only those that show a running clock are drawn again every second; the rest (due dates
// turning overdue, "today") are drawn again when the minute changes. A change of time thus
// never redraws the screen around them, whatever the number of activities.

import { createContext, useCallback, useContext, useState, useSyncExternalStore } from 'react';

export interface Ticker {
  /** The time of the last second's tick. */
  now: () => number;
  /** The time of the last tick that began a new minute. */
  minute: () => number;
  /** Calls `listener` on every tick (`everySecond`) or only when the minute changes. */
  subscribe: (listener: () => void, everySecond: boolean) => () => void;
}

const MINUTE = 60_000;

/** A ticker that runs while anyone listens; `clock` and the timer functions are injectable for tests. */
export function createTicker(
  clock: () => number = Date.now,
  every: (fn: () => void, ms: number) => () => void = (fn, ms) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
): Ticker {
  let current = clock();
  let minuteTime = current;
  const seconds = new Set<() => void>();
  const minutes = new Set<() => void>();
  let stop: (() => void) | null = null;

  const tick = () => {
    current = clock();
    const newMinute = Math.floor(current / MINUTE) !== Math.floor(minuteTime / MINUTE);
    if (newMinute) minuteTime = current;
    for (const listener of [...seconds]) listener();
    if (newMinute) for (const listener of [...minutes]) listener();
  };

  return {
    now: () => current,
    minute: () => minuteTime,
    subscribe(listener, everySecond) {
      const set = everySecond ? seconds : minutes;
      if (!stop) {
        // The time may have moved on while nobody listened.
        current = clock();
        if (Math.floor(current / MINUTE) !== Math.floor(minuteTime / MINUTE)) minuteTime = current;
        stop = every(tick, 1000);
      }
      set.add(listener);
      return () => {
        set.delete(listener);
        if (seconds.size === 0 && minutes.size === 0 && stop) {
          stop();
          stop = null;
        }
      };
    },
  };
}

export const TickerContext = createContext<Ticker | null>(null);

/** The screen's ticker, made once for the screen's life. */
export function useOwnTicker(): Ticker {
  const [ticker] = useState(() => createTicker());
  return ticker;
}

/**
 * The current time for a component that draws it: refreshed every second while `everySecond`
 * (a running clock), else once a minute.
 */
export function useScreenNow(everySecond: boolean): number {
  const ticker = useContext(TickerContext);
  if (!ticker) throw new Error('useScreenNow fuera de TickerContext');
  const subscribe = useCallback(
    (listener: () => void) => ticker.subscribe(listener, everySecond),
    [ticker, everySecond],
  );
  return useSyncExternalStore(subscribe, everySecond ? ticker.now : ticker.minute);
}
