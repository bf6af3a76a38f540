// The application's sound engine: the user's sound settings (read once, kept in memory,
// applied on every write), the cue player that the rest of the interface reaches through
// `playCue`, and the one ambient player. Two audio contexts, created on first use: one for
// the cues, one for the ambient background.

import { setCuePlayer, type Cue } from '../lib/cues';
import { whenIdle } from '../lib/idle';
import { escribir, leer } from '../lib/storage';
import { AmbientPlayer, isAmbient, type AmbientChoice, type AmbientId } from './ambient';
import { CUES, isCue, renderCue, type CueName } from './synth';

export interface SoundSettings {
  enabled: boolean;
  pomodoro: boolean;
  tasks: boolean;
  ambience: AmbientChoice;
}

export type CueCategory = 'pomodoro' | 'tasks';

export const SOUND_KEY = 'mirel-sound';
/** The earlier single switch, honoured only while `mirel-sound` is absent. */
export const LEGACY_SOUND_KEY = 'mirel-pomodoro-sound';
export const SOUND_DEFAULTS: SoundSettings = { enabled: true, pomodoro: true, tasks: true, ambience: 'none' };

export function readSoundSettings(raw: string | null, legacy: string | null): SoundSettings {
  if (raw === null) return legacy === 'off' ? { ...SOUND_DEFAULTS, enabled: false } : { ...SOUND_DEFAULTS };
  let stored: unknown = null;
  try {
    stored = JSON.parse(raw);
  } catch {
    stored = null;
  }
  const object = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  const flag = (name: 'enabled' | 'pomodoro' | 'tasks') =>
    typeof object[name] === 'boolean' ? object[name] : SOUND_DEFAULTS[name];
  return {
    enabled: flag('enabled'),
    pomodoro: flag('pomodoro'),
    tasks: flag('tasks'),
    ambience: isAmbient(object.ambience) ? object.ambience : 'none',
  };
}

type AudioContextClass = new () => AudioContext;

function audioContextClass(): AudioContextClass | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/** Whether the user has clicked or typed in this run; without it no cue plays. */
function userHasInteracted(): boolean {
  const activation = (navigator as Navigator & { userActivation?: { hasBeenActive: boolean } }).userActivation;
  return activation ? activation.hasBeenActive : interacted;
}

let interacted = false;
if (typeof window !== 'undefined') {
  const mark = () => {
    interacted = true;
  };
  window.addEventListener('pointerdown', mark, { capture: true, once: true });
  window.addEventListener('keydown', mark, { capture: true, once: true });
}

const AMBIENT_FILES: Record<AmbientId, string> = {
  reloj: new URL('./recordings/reloj.mp3', import.meta.url).href,
  lluvia: new URL('./recordings/lluvia.mp3', import.meta.url).href,
  tormenta: new URL('./recordings/tormenta.mp3', import.meta.url).href,
  manana: new URL('./recordings/manana.mp3', import.meta.url).href,
};

async function fetchDecode(ctx: AudioContext, id: AmbientId): Promise<AudioBuffer | null> {
  try {
    const response = await fetch(AMBIENT_FILES[id]);
    if (!response.ok) return null;
    return await ctx.decodeAudioData(await response.arrayBuffer());
  } catch {
    return null;
  }
}

export const ambient = new AmbientPlayer({
  createContext: () => {
    const Context = audioContextClass();
    return Context ? new Context() : null;
  },
  fetchDecode,
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  onNextGesture: (fn) => {
    const once = () => {
      window.removeEventListener('pointerdown', once, true);
      window.removeEventListener('keydown', once, true);
      fn();
    };
    window.addEventListener('pointerdown', once, true);
    window.addEventListener('keydown', once, true);
  },
});

let settings: SoundSettings | null = null;
const listeners = new Set<() => void>();
let effects: AudioContext | null = null;

export function soundSettings(): SoundSettings {
  settings ??= readSoundSettings(leer(SOUND_KEY), leer(LEGACY_SOUND_KEY));
  return settings;
}

function apply(next: SoundSettings): void {
  ambient.setChosen(next.enabled ? next.ambience : 'none');
}

export function writeSoundSettings(next: SoundSettings): void {
  settings = next;
  escribir(SOUND_KEY, JSON.stringify(next));
  apply(next);
  listeners.forEach((fn) => fn());
}

export function subscribeSoundSettings(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function render(ctx: AudioContext, name: CueName): void {
  if (!soundSettings().enabled) return;
  renderCue(ctx, CUES[name]);
}

/** The cues' context, opened on first use (or earlier, by `openEffectsWhenIdle`). */
function effectsContext(): AudioContext | null {
  if (!effects) {
    const Context = audioContextClass();
    try {
      effects = Context ? new Context() : null;
    } catch {
      effects = null;
    }
  }
  return effects;
}

/**
 * Opening the audio output takes long enough (well over a frame) to stall the first
 * completion's animation, so once the user has clicked or typed, and cues are on, the cues'
 * context is opened in idle time instead.
 */
function openEffectsWhenIdle(): void {
  const open = () => {
    window.removeEventListener('pointerdown', open, true);
    window.removeEventListener('keydown', open, true);
    whenIdle(() => {
      const current = soundSettings();
      if (current.enabled && (current.tasks || current.pomodoro)) effectsContext();
    });
  };
  window.addEventListener('pointerdown', open, true);
  window.addEventListener('keydown', open, true);
}

/** Plays a cue of a category when the master switch and the category's switch are on. */
export function playCategoryCue(category: CueCategory, name: CueName): void {
  if (!soundSettings()[category]) return;
  playSample(name);
}

/**
 * Plays a cue whatever the categories say, as long as the master switch is on: the sample of
 * the settings' test button and of the master switch turned on.
 */
export function playSample(name: CueName): void {
  if (!soundSettings().enabled || !isCue(name) || !userHasInteracted()) return;
  const ctx = effectsContext();
  if (!ctx) return;
  if (ctx.state === 'running') render(ctx, name);
  else
    void ctx
      .resume()
      .then(() => ctx.state === 'running' && render(ctx, name))
      .catch(() => undefined);
}

const CATEGORY: Record<Cue, CueCategory> = { chime: 'tasks', success: 'pomodoro', ready: 'pomodoro' };

/** Registers the cue player and applies the stored settings; called once by the shell. */
export function startSound(): void {
  apply(soundSettings());
  openEffectsWhenIdle();
  setCuePlayer((cue) => playCategoryCue(CATEGORY[cue], cue));
}
