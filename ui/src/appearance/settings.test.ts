import { describe, expect, test } from 'vitest';
import { ACCENTS } from './catalogue';
import { contrastRatio, deriveAccent, mixWithBlack, NEAR_BLACK, WHITE } from './colour';
import {
  DEFAULT_SETTINGS,
  readSettings,
  reducedMotion,
  writeSettings,
  STORAGE_KEY,
  type AppearanceSettings,
  type KeyValueStore,
} from './settings';
import { MemoryStore } from './testStore';

describe('colour', () => {
  test('WCAG contrast of known pairs', () => {
    expect(contrastRatio('#ffffff', '#000000')).toBeCloseTo(21, 5);
    expect(contrastRatio('#777777', '#777777')).toBe(1);
    expect(contrastRatio('#2563eb', WHITE)).toBeCloseTo(contrastRatio(WHITE, '#2563EB'), 10);
    expect(contrastRatio('#767676', WHITE)).toBeCloseTo(4.54, 2);
  });

  test('mixing with black keeps the colour at 0 and reaches black at 1', () => {
    expect(mixWithBlack('#3b82f6', 0)).toBe('#3b82f6');
    expect(mixWithBlack('#3b82f6', 1)).toBe('#000000');
  });

  test.each([
    ['blue dark', '#3B82F6', { onAccent: NEAR_BLACK, solid: '#3473dc' }],
    ['blue light', '#2563EB', { onAccent: WHITE, solid: '#2563eb' }],
    ['amber dark', '#F59E0B', { onAccent: NEAR_BLACK }],
  ])('derived values of %s', (_name, hex, expected) => {
    expect(deriveAccent(hex)).toMatchObject({ accent: hex.toLowerCase(), onSolid: WHITE, ...expected });
  });

  test('every solid accent carries white text at 4.5 without being darkened further than needed', () => {
    for (const hex of ACCENTS.flatMap((a) => [a.light, a.dark])) {
      const { solid, onAccent } = deriveAccent(hex);
      const ratio = contrastRatio(solid, WHITE);
      expect(ratio, hex).toBeGreaterThanOrEqual(4.5);
      if (contrastRatio(hex, WHITE) >= 4.5) expect(solid, hex).toBe(hex.toLowerCase());
      else expect(ratio, hex).toBeLessThan(4.6);
      const other = onAccent === WHITE ? NEAR_BLACK : WHITE;
      expect(contrastRatio(hex, onAccent), hex).toBeGreaterThanOrEqual(contrastRatio(hex, other));
    }
  });
});

const v3 = (fields: Record<string, unknown>) => JSON.stringify({ version: 3, ...fields });
const settings = (fields: Partial<AppearanceSettings>): AppearanceSettings => ({ ...DEFAULT_SETTINGS, ...fields });

describe('reading stored settings', () => {
  test.each<[string, Record<string, string>, AppearanceSettings]>([
    ['nothing stored', {}, DEFAULT_SETTINGS],
    [
      'version 3 as stored',
      {
        [STORAGE_KEY]: v3({
          mode: 'dark',
          accentId: 'teal',
          background: { id: 'mango' },
          patternId: 'graph',
          reduceMotion: false,
        }),
      },
      settings({
        mode: 'dark',
        accentId: 'teal',
        background: { id: 'mango' },
        patternId: 'graph',
        reduceMotion: false,
      }),
    ],
    [
      'unknown ids and values resolve to the defaults',
      {
        [STORAGE_KEY]: v3({
          mode: 'sepia',
          accentId: 'violet',
          background: { id: 'toString' },
          patternId: 'stars',
          reduceMotion: 'yes',
        }),
      },
      DEFAULT_SETTINGS,
    ],
    [
      'a renamed background',
      { [STORAGE_KEY]: v3({ background: { id: 'celeste' } }) },
      settings({ background: { id: 'laguna' } }),
    ],
    [
      'version 2: an old gradient pattern becomes the background',
      {
        [STORAGE_KEY]: JSON.stringify({
          version: 2,
          mode: 'light',
          accentId: 'red',
          background: { tint: 'marino', intensity: 'soft' },
          patternId: 'aurora',
        }),
      },
      settings({ mode: 'light', accentId: 'red', background: { id: 'cosmos' }, patternId: 'none' }),
    ],
    [
      'version 2: tint without intensity is solid',
      { [STORAGE_KEY]: JSON.stringify({ version: 2, background: { tint: 'marino' }, patternId: 'dots' }) },
      settings({ background: { id: 'oceano' }, patternId: 'dots' }),
    ],
    [
      'version 2: unknown tint',
      { [STORAGE_KEY]: JSON.stringify({ version: 2, background: { tint: 'plata', intensity: 'soft' } }) },
      DEFAULT_SETTINGS,
    ],
    ['unknown version', { [STORAGE_KEY]: JSON.stringify({ version: 4, mode: 'dark' }) }, DEFAULT_SETTINGS],
    ['malformed', { [STORAGE_KEY]: '{"version":3,' }, DEFAULT_SETTINGS],
    [
      'legacy keys',
      { 'mirel-theme': 'dark', 'mirel-accent': 'violet', 'mirel-bg': 'puntos' },
      settings({ mode: 'dark', accentId: 'purple', patternId: 'dots' }),
    ],
    [
      'legacy keys behind a malformed object; unknown preset is plano',
      { [STORAGE_KEY]: 'null', 'mirel-accent': '"rose"', 'mirel-bg': 'estrellas' },
      settings({ accentId: 'pink' }),
    ],
    ['legacy preset malla', { 'mirel-bg': 'malla' }, settings({ background: { id: 'lila' } })],
  ])('%s', (_name, stored, expected) => {
    expect(readSettings(new MemoryStore(stored))).toEqual(expected);
  });

  test('legacy keys are written as version 3 and removed, but kept when the write fails', () => {
    const legacy = { 'mirel-theme': 'light', 'mirel-bg': 'aurora' };
    const store = new MemoryStore(legacy);
    const read = readSettings(store);
    expect([...store.items.keys()]).toEqual([STORAGE_KEY]);
    expect(JSON.parse(store.getItem(STORAGE_KEY)!)).toEqual(read);
    expect(read).toMatchObject({ mode: 'light', background: { id: 'cosmos' } });

    const refusing = new MemoryStore(legacy, true);
    expect(readSettings(refusing)).toEqual(read);
    expect(Object.fromEntries(refusing.items)).toEqual(legacy);
  });

  test('a store that throws gives the defaults and refuses writes quietly', () => {
    const broken: KeyValueStore = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('SecurityError');
      },
      removeItem: () => undefined,
    };
    expect(readSettings(broken)).toEqual(DEFAULT_SETTINGS);
    expect(readSettings(null)).toEqual(DEFAULT_SETTINGS);
    expect(writeSettings(DEFAULT_SETTINGS, broken)).toBe(false);
  });

  test('what is written reads back the same', () => {
    const store = new MemoryStore();
    const chosen = settings({ mode: 'light', accentId: 'cyan', background: { id: 'chicle' }, reduceMotion: true });
    expect(writeSettings(chosen, store)).toBe(true);
    expect(readSettings(store)).toEqual(chosen);
  });
});

test.each([
  [null, true, true],
  [null, false, false],
  [false, true, false],
  [true, false, true],
] as const)('reduced motion: setting %s, system asks %s → %s', (setting, system, expected) => {
  expect(reducedMotion(setting, system)).toBe(expected);
});
