// The looping ambient background. What plays follows from four inputs (the chosen sound, the
// pomodoro flag, the clock flag and a short preview); every change reconciles what should
// play with what does, fading the old sound out and the new one in over a quarter second.
// Decoded recordings are cached (two at most) and a sound being loaded is loaded once.

import { clave } from '../i18n/translate';

export type AmbientId = 'reloj' | 'lluvia' | 'tormenta' | 'manana';
export type AmbientChoice = AmbientId | 'none';

export interface AmbientSound {
  id: AmbientId;
  /** Translation keys. */
  label: string;
  hint: string;
  loopStart: number;
  loopEnd: number;
  volume: number;
}

// Loop points fit the shipped recordings: each file is one seamless cycle with a second of
// the cycle's end before it and a second of its start after it, so the loop lands on the
// same waveform whatever delay the decoder adds at the front.
export const AMBIENT_SOUNDS: readonly AmbientSound[] = [
  {
    id: 'reloj',
    label: clave('Reloj'),
    hint: clave('El tictac de toda la vida.'),
    loopStart: 0.5,
    loopEnd: 14.5,
    volume: 1.4,
  },
  {
    id: 'lluvia',
    label: clave('Lluvia'),
    hint: clave('Lluvia constante, sin truenos.'),
    loopStart: 1,
    loopEnd: 41,
    volume: 0.55,
  },
  {
    id: 'tormenta',
    label: clave('Tormenta'),
    hint: clave('Lluvia con truenos lejanos.'),
    loopStart: 1,
    loopEnd: 73,
    volume: 0.57,
  },
  {
    id: 'manana',
    label: clave('Mañana'),
    hint: clave('Pájaros al amanecer en el monte.'),
    loopStart: 1,
    loopEnd: 49,
    volume: 3.16,
  },
];

export const isAmbient = (id: unknown): id is AmbientId => AMBIENT_SOUNDS.some((s) => s.id === id);
const soundOf = (id: AmbientId) => AMBIENT_SOUNDS.find((s) => s.id === id)!;

export const FADE_S = 0.25;
export const PREVIEW_S = 6;
const CACHE_SIZE = 2;

/** What the player needs from the web view, handed in so tests can drive it. */
export interface AmbientDeps {
  /** The ambient context, created on first use; null when there is no audio engine. */
  createContext: () => AudioContext | null;
  /** Fetches and decodes one recording; null on any failure. */
  fetchDecode: (ctx: AudioContext, id: AmbientId) => Promise<AudioBuffer | null>;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  /** Calls `fn` once, on the next pointer press or key press anywhere in the window. */
  onNextGesture: (fn: () => void) => void;
}

interface Playing {
  id: AmbientId;
  gain: GainNode;
  source: AudioBufferSourceNode;
}

export class AmbientPlayer {
  private chosen: AmbientChoice = 'none';
  private pomodoroFlag = false;
  private clockFlag = false;
  private preview: AmbientId | null = null;
  private previewTimer: unknown = null;
  private playing: Playing | null = null;
  private ctx: AudioContext | null = null;
  private readonly cache = new Map<AmbientId, AudioBuffer>();
  private readonly loading = new Map<AmbientId, Promise<AudioBuffer | null>>();
  private waitingForGesture = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: AmbientDeps) {}

  /** The sound playing now, for the screens that show it. */
  get current(): AmbientId | null {
    return this.playing?.id ?? null;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  setChosen(id: AmbientChoice): void {
    this.chosen = id;
    this.reconcile();
  }

  setPomodoroFlag(on: boolean): void {
    if (on) this.clearPreview();
    this.pomodoroFlag = on;
    this.reconcile();
  }

  setClockFlag(on: boolean): void {
    if (on) this.clearPreview();
    this.clockFlag = on;
    this.reconcile();
  }

  /** Plays `id` for a few seconds while nothing is running; ignored while a flag is on. */
  previewSound(id: AmbientChoice, seconds = PREVIEW_S): void {
    this.clearPreview();
    if (this.pomodoroFlag || this.clockFlag) return;
    if (!isAmbient(id)) return;
    this.preview = id;
    this.reconcile();
    this.previewTimer = this.deps.setTimer(() => {
      this.previewTimer = null;
      this.preview = null;
      this.reconcile();
    }, seconds * 1000);
  }

  private clearPreview(): void {
    if (this.previewTimer !== null) this.deps.clearTimer(this.previewTimer);
    this.previewTimer = null;
    this.preview = null;
  }

  private desired(): AmbientChoice {
    if (this.preview) return this.preview;
    return this.pomodoroFlag || this.clockFlag ? this.chosen : 'none';
  }

  private context(): AudioContext | null {
    if (!this.ctx) {
      try {
        this.ctx = this.deps.createContext();
      } catch {
        this.ctx = null;
      }
    }
    return this.ctx;
  }

  reconcile(): void {
    const desired = this.desired();
    if (desired === (this.playing?.id ?? 'none')) return;
    this.fadeOut();
    if (desired === 'none') return;
    const ctx = this.context();
    if (!ctx) return;
    void this.load(ctx, desired).then((buffer) => {
      if (!buffer || this.desired() !== desired || this.playing?.id === desired) return;
      if (this.playing) this.fadeOut();
      this.start(ctx, desired, buffer);
    });
  }

  private fadeOut(): void {
    const old = this.playing;
    if (!old || !this.ctx) return;
    this.playing = null;
    const now = this.ctx.currentTime;
    old.gain.gain.cancelScheduledValues(now);
    old.gain.gain.setValueAtTime(old.gain.gain.value, now);
    old.gain.gain.linearRampToValueAtTime(0, now + FADE_S);
    old.source.onended = () => {
      old.source.disconnect();
      old.gain.disconnect();
    };
    old.source.stop(now + FADE_S);
    this.changed();
  }

  private start(ctx: AudioContext, id: AmbientId, buffer: AudioBuffer): void {
    if (ctx.state === 'suspended') {
      void ctx.resume().catch(() => undefined);
      // Audio that may not start without the user's gesture waits for the next one.
      if (ctx.state === 'suspended') {
        if (!this.waitingForGesture) {
          this.waitingForGesture = true;
          this.deps.onNextGesture(() => {
            this.waitingForGesture = false;
            void ctx
              .resume()
              .catch(() => undefined)
              .then(() => this.reconcile());
          });
        }
        return;
      }
    }
    const sound = soundOf(id);
    const gain = ctx.createGain();
    const now = ctx.currentTime;
    gain.gain.setValueAtTime(0, now);
    gain.gain.linearRampToValueAtTime(sound.volume, now + FADE_S);
    gain.connect(ctx.destination);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.loopStart = sound.loopStart;
    source.loopEnd = sound.loopEnd;
    source.connect(gain);
    source.start(now, sound.loopStart);
    this.playing = { id, gain, source };
    this.changed();
  }

  /** The decoded recording: from the cache (a hit counts as a use), else loaded once. */
  private load(ctx: AudioContext, id: AmbientId): Promise<AudioBuffer | null> {
    const hit = this.cache.get(id);
    if (hit) {
      this.cache.delete(id);
      this.cache.set(id, hit);
      return Promise.resolve(hit);
    }
    const pending = this.loading.get(id);
    if (pending) return pending;
    const load = this.deps
      .fetchDecode(ctx, id)
      .catch(() => null)
      .then((buffer) => {
        this.loading.delete(id);
        if (buffer) {
          this.cache.set(id, buffer);
          while (this.cache.size > CACHE_SIZE) this.cache.delete(this.cache.keys().next().value as AmbientId);
        }
        return buffer;
      });
    this.loading.set(id, load);
    return load;
  }

  /** The ids held decoded, least recently used first (for tests and diagnostics). */
  cachedIds(): AmbientId[] {
    return [...this.cache.keys()];
  }

  private changed(): void {
    this.listeners.forEach((fn) => fn());
  }
}
