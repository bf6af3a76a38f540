// Appearance settings: what is stored under `mirel-appearance`, how older forms are read,
// and how the resolved mode and the reduced-motion flag follow the system. Storage is
// guarded everywhere: an unreadable store gives the defaults and an unwritable one leaves
// the change in force for this session only.

import {
  ACCENTS,
  BACKGROUNDS,
  LEGACY_ACCENTS,
  LEGACY_BACKGROUNDS,
  PATTERNS,
  RENAMED_BACKGROUNDS,
  V2_BACKGROUNDS,
  V2_PATTERN_BACKGROUNDS,
  type AccentId,
  type BackgroundId,
  type Mode,
  type PatternId,
  type ResolvedMode,
} from './catalogue';

export const STORAGE_KEY = 'mirel-appearance';
/** Keys of the single-key era, converted once and then removed. */
export const LEGACY_KEYS = { mode: 'mirel-theme', accent: 'mirel-accent', background: 'mirel-bg' } as const;

export interface AppearanceSettings {
  readonly version: 3;
  readonly mode: Mode;
  readonly accentId: AccentId;
  readonly background: { readonly id: BackgroundId };
  readonly patternId: PatternId;
  /** null follows the system's reduced-motion preference. */
  readonly reduceMotion: boolean | null;
}

export const DEFAULT_SETTINGS: AppearanceSettings = {
  version: 3,
  mode: 'system',
  accentId: 'blue',
  background: { id: 'neutro' },
  patternId: 'none',
  reduceMotion: null,
};

/** The key-value store's operations used here; `localStorage` in the page, a fake in tests. */
export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function own<T>(table: Readonly<Record<string, T>>, key: unknown): T | undefined {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

function resolveFrom<T extends string>(list: readonly { readonly id: T }[], id: unknown): T {
  return list.find((entry) => entry.id === id)?.id ?? list[0].id;
}

export function isMode(value: unknown): value is Mode {
  return value === 'light' || value === 'dark' || value === 'system';
}

/** A known accent id, or the first accent. */
export const resolveAccent = (id: unknown): AccentId => resolveFrom(ACCENTS, id);
/** A known pattern id, or the first pattern. */
export const resolvePattern = (id: unknown): PatternId => resolveFrom(PATTERNS, id);
/** A background id after the renamed-ids table; unknown ids give the first background. */
export const resolveBackground = (id: unknown): BackgroundId =>
  resolveFrom(BACKGROUNDS, own(RENAMED_BACKGROUNDS, id) ?? id);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function fromVersion3(o: Record<string, unknown>): AppearanceSettings {
  const background = isRecord(o.background) ? o.background.id : undefined;
  return {
    version: 3,
    mode: isMode(o.mode) ? o.mode : 'system',
    accentId: resolveAccent(o.accentId),
    background: { id: resolveBackground(background) },
    patternId: resolvePattern(o.patternId),
    reduceMotion: typeof o.reduceMotion === 'boolean' ? o.reduceMotion : null,
  };
}

/** Version 2 kept the background as a tint and an intensity, nested or at the top level. */
function fromVersion2(o: Record<string, unknown>): AppearanceSettings {
  const nested = isRecord(o.background) ? o.background : o;
  const tint = nested.tint;
  const intensity = nested.intensity ?? 'solid';
  const patternBackground = own(V2_PATTERN_BACKGROUNDS, o.patternId);
  const tinted = typeof tint === 'string' && typeof intensity === 'string' ? `${tint}/${intensity}` : undefined;
  return {
    ...fromVersion3(o),
    background: { id: patternBackground ?? own(V2_BACKGROUNDS, tinted) ?? 'neutro' },
    patternId: patternBackground ? 'none' : resolvePattern(o.patternId),
  };
}

/** A stored value of the single-key era: plain text, or text written as a JSON string. */
function legacyValue(raw: string | null): string | null {
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed === 'string') return parsed;
  } catch {
    // plain text
  }
  return raw;
}

function fromLegacy(store: KeyValueStore): AppearanceSettings | null {
  const mode = legacyValue(store.getItem(LEGACY_KEYS.mode));
  const accent = legacyValue(store.getItem(LEGACY_KEYS.accent));
  const background = legacyValue(store.getItem(LEGACY_KEYS.background));
  if (mode === null && accent === null && background === null) return null;
  const preset = own(LEGACY_BACKGROUNDS, background) ?? LEGACY_BACKGROUNDS.plano;
  return {
    ...DEFAULT_SETTINGS,
    mode: isMode(mode) ? mode : 'system',
    accentId: resolveAccent(own(LEGACY_ACCENTS, accent) ?? accent),
    background: { id: preset.backgroundId },
    patternId: preset.patternId,
  };
}

/** The page's local storage, or null where the web view refuses it. */
export function browserStore(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/**
 * The settings as stored: version 3 as is (with unknown ids resolved), version 2 converted,
 * anything else ignored; with no usable object the single-key era's values are converted,
 * written as version 3 and removed; otherwise the defaults.
 */
export function readSettings(store: KeyValueStore | null = browserStore()): AppearanceSettings {
  if (!store) return DEFAULT_SETTINGS;
  try {
    const raw = store.getItem(STORAGE_KEY);
    if (raw !== null) {
      let parsed: unknown = null;
      try {
        parsed = JSON.parse(raw);
      } catch {
        // malformed: fall through to the older keys
      }
      if (isRecord(parsed) && parsed.version === 3) return fromVersion3(parsed);
      if (isRecord(parsed) && parsed.version === 2) return fromVersion2(parsed);
    }
    const converted = fromLegacy(store);
    if (!converted) return DEFAULT_SETTINGS;
    if (writeSettings(converted, store)) {
      for (const key of Object.values(LEGACY_KEYS)) store.removeItem(key);
    }
    return converted;
  } catch {
    return DEFAULT_SETTINGS;
  }
}

/** Stores the settings; false when the store refused (the change then lasts this session). */
export function writeSettings(settings: AppearanceSettings, store: KeyValueStore | null = browserStore()): boolean {
  if (!store) return false;
  try {
    store.setItem(STORAGE_KEY, JSON.stringify(settings));
    return true;
  } catch {
    return false;
  }
}

export function resolveMode(mode: Mode, systemDark: boolean): ResolvedMode {
  return mode === 'system' ? (systemDark ? 'dark' : 'light') : mode;
}

/** The interface's reduced motion: forced on or off by the setting, else the system's wish. */
export function reducedMotion(setting: boolean | null, systemReduce: boolean): boolean {
  return setting ?? systemReduce;
}

export const DARK_QUERY = '(prefers-color-scheme: dark)';
export const REDUCE_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

function mediaList(query: string): MediaQueryList | null {
  try {
    return typeof matchMedia === 'function' ? matchMedia(query) : null;
  } catch {
    return null;
  }
}

/** Whether the media query matches now (false where it cannot be asked). */
export function mediaMatches(query: string): boolean {
  return mediaList(query)?.matches ?? false;
}

/** Calls `onChange` with the query's new answer whenever it changes; returns the unsubscription. */
export function watchMedia(query: string, onChange: (matches: boolean) => void): () => void {
  const list = mediaList(query);
  if (!list) return () => undefined;
  const listener = (event: MediaQueryListEvent) => onChange(event.matches);
  list.addEventListener('change', listener);
  return () => list.removeEventListener('change', listener);
}
