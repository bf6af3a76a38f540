// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SALIDA_MS, useScreenState, type ScreenState } from './useScreenState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('activities leaving the list after their completion', () => {
  let screen: ScreenState;
  let unmount: () => void;
  const leaving = () => [...screen.saliendo].sort();
  const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

  beforeEach(() => {
    vi.useFakeTimers();
    const root = createRoot(document.createElement('div'));
    function Probe() {
      screen = useScreenState('espacio');
      return null;
    }
    act(() => root.render(<Probe />));
    unmount = () => act(() => root.unmount());
  });
  afterEach(() => {
    unmount();
    vi.useRealTimers();
  });

  it('stay until the set time after the last completion, then leave together', () => {
    act(() => screen.marcarSaliendo('a', 'en-proceso'));
    wait(SALIDA_MS - 200);
    act(() => screen.marcarSaliendo('b', null));
    // "a" is kept by the later completion of "b".
    wait(SALIDA_MS - 1);
    expect(leaving()).toEqual(['a', 'b']);
    wait(1);
    expect(leaving()).toEqual([]);
    expect(screen.estadoPrevio('a')).toBe('en-proceso');
  });

  it('ignore a second mark of the same activity: its first status and its time stand', () => {
    act(() => screen.marcarSaliendo('a', 'en-proceso'));
    wait(SALIDA_MS - 100);
    // The completion coming back from the core after the click marked its row.
    act(() => screen.marcarSaliendo('a', 'finalizada'));
    expect(screen.estadoPrevio('a')).toBe('en-proceso');
    wait(100);
    expect(leaving()).toEqual([]);
  });

  it('let one activity be taken back while the others go on leaving', () => {
    act(() => {
      screen.marcarSaliendo('a', null);
      screen.marcarSaliendo('b', null);
    });
    act(() => screen.quitarSaliendo('a'));
    expect(leaving()).toEqual(['b']);
    // Completed again after being taken back, it leaves once more.
    act(() => screen.marcarSaliendo('a', null));
    expect(leaving()).toEqual(['a', 'b']);
    wait(SALIDA_MS);
    expect(leaving()).toEqual([]);
  });
});
