// The live appearance: the stored settings, the system's dark and reduced-motion preferences,
// and the operations that change the settings. Every change is applied to the document at once
// and written to storage (an unwritable store leaves it in force for the session). It holds no
// React state, so the provider only subscribes to it and the rules are testable on their own.

import { presetOf, type Mode, type ResolvedMode } from './catalogue';
import { applyAppearance, type RootLike } from './apply';
import {
  readSettings,
  reducedMotion,
  resolveAccent,
  resolveBackground,
  resolveMode,
  resolvePattern,
  writeSettings,
  type AppearanceSettings,
  type KeyValueStore,
} from './settings';

export interface AppearanceSnapshot {
  readonly ajustes: AppearanceSettings;
  /** The resolved mode: the chosen one, or the system's for `system`. */
  readonly modo: ResolvedMode;
  /** The interface's animations are off (the setting, else the system's wish). */
  readonly reducedMotion: boolean;
  /** The moving background stands still: the system asks for it or the setting forces it. */
  readonly meshAtRest: boolean;
}

export interface AppearanceEnvironment {
  readonly store: KeyValueStore | null;
  /** The element the attributes go on; null where there is no document. */
  readonly root: RootLike | null;
  readonly systemDark: boolean;
  readonly systemReducedMotion: boolean;
}

export class AppearanceController {
  private settings: AppearanceSettings;
  private systemDark: boolean;
  private systemReduce: boolean;
  private snapshot: AppearanceSnapshot;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly env: AppearanceEnvironment) {
    this.settings = readSettings(env.store);
    this.systemDark = env.systemDark;
    this.systemReduce = env.systemReducedMotion;
    this.snapshot = this.makeSnapshot();
  }

  readonly getSnapshot = (): AppearanceSnapshot => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Puts the current appearance on the document (the pre-paint step's guesses are corrected here). */
  readonly apply = (): void => {
    if (this.env.root) applyAppearance(this.settings, this.snapshot.modo, this.env.root);
  };

  readonly setSystemDark = (dark: boolean): void => {
    this.systemDark = dark;
    this.refresh();
  };

  readonly setSystemReducedMotion = (reduce: boolean): void => {
    this.systemReduce = reduce;
    this.refresh();
  };

  readonly setMode = (mode: Mode): void => this.change({ mode });

  /** Chooses the explicit mode opposite to the one showing (so `system` becomes light or dark). */
  readonly toggleMode = (): void => this.change({ mode: this.snapshot.modo === 'dark' ? 'light' : 'dark' });

  readonly setAccent = (id: string): void => this.change({ accentId: resolveAccent(id) });

  readonly setBackground = (id: string): void => this.change({ background: { id: resolveBackground(id) } });

  readonly setPattern = (id: string): void => this.change({ patternId: resolvePattern(id) });

  readonly setReduceMotion = (reduce: boolean | null): void => this.change({ reduceMotion: reduce });

  /** Sets a combination's accent, background and pattern; an unknown id changes nothing. */
  readonly aplicarPreset = (id: string): void => {
    const preset = presetOf(id);
    if (!preset) return;
    this.change({ accentId: preset.accentId, background: { id: preset.backgroundId }, patternId: preset.patternId });
  };

  private change(fields: Partial<AppearanceSettings>): void {
    this.settings = { ...this.settings, ...fields };
    writeSettings(this.settings, this.env.store);
    this.refresh();
  }

  private refresh(): void {
    this.snapshot = this.makeSnapshot();
    this.apply();
    for (const listener of this.listeners) listener();
  }

  private makeSnapshot(): AppearanceSnapshot {
    const { settings } = this;
    return {
      ajustes: settings,
      modo: resolveMode(settings.mode, this.systemDark),
      reducedMotion: reducedMotion(settings.reduceMotion, this.systemReduce),
      meshAtRest: this.systemReduce || settings.reduceMotion === true,
    };
  }
}
