// @vitest-environment jsdom
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../components/Tooltip';
import type { SoundSettings } from '../sound/sound';

const played: string[] = [];
const context = { sound: null as SoundSettings | null, setSound: (_: SoundSettings) => undefined as void };

vi.mock('../sound/sound', () => ({
  playCategoryCue: (category: string, cue: string) => played.push(`${category}:${cue}`),
  playSample: (cue: string) => played.push(`sample:${cue}`),
}));
vi.mock('../account/PageContext', () => ({ usePageContext: () => context }));

const { SoundsSection } = await import('./SoundsSection');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;

/** The section over settings held in state, as the page context holds them. */
function Harness({ initial }: { initial: SoundSettings }) {
  const [sound, setSound] = useState(initial);
  context.sound = sound;
  context.setSound = setSound;
  return <SoundsSection />;
}

function render(initial: SoundSettings) {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      <MemoryRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <TooltipProvider>
          <Harness initial={initial} />
        </TooltipProvider>
      </MemoryRouter>,
    ),
  );
}

const toggle = (name: string) =>
  act(() => (host!.querySelector(`[role=switch][aria-label="${name}"]`) as HTMLButtonElement).click());

beforeEach(() => {
  played.length = 0;
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = host = null;
});

describe('the sounds section', () => {
  it.each([
    { name: 'the master switch plays the sample', off: 'enabled', row: 'Sonidos de la app', heard: 'sample:chime' },
    { name: 'the pomodoro switch plays its phase end', off: 'pomodoro', row: 'Pomodoro', heard: 'pomodoro:success' },
    { name: 'the activities switch plays the chime', off: 'tasks', row: 'Actividades', heard: 'tasks:chime' },
  ] as const)('plays when a switch is turned on: $name', ({ off, row, heard }) => {
    render({ enabled: true, pomodoro: true, tasks: true, ambience: 'none', [off]: false });
    toggle(row);
    expect(context.sound![off]).toBe(true);
    expect(played).toEqual([heard]);
    toggle(row);
    expect(context.sound![off]).toBe(false);
    expect(played).toEqual([heard]); // turning off is silent
  });

  it('plays the test sound only while the master switch is on', () => {
    render({ enabled: true, pomodoro: true, tasks: false, ambience: 'lluvia' });
    const test = [...host!.querySelectorAll('button')].find((b) => b.textContent === 'Probar sonido')!;
    act(() => test.click());
    expect(played).toEqual(['sample:chime']);
    toggle('Sonidos de la app');
    expect(test.disabled).toBe(true);
    expect(context.sound).toEqual({ enabled: false, pomodoro: true, tasks: false, ambience: 'lluvia' });
  });
});
