import { describe, expect, test } from 'vitest';
import type { RootLike } from './apply';
import { AppearanceController } from './controller';
import { STORAGE_KEY } from './settings';
import { MemoryStore } from './testStore';

class Root implements RootLike {
  readonly attributes = new Map<string, string>();
  readonly style = { colorScheme: '' };
  setAttribute(name: string, value: string) {
    this.attributes.set(name, value);
  }
  removeAttribute(name: string) {
    this.attributes.delete(name);
  }
}

function setUp(stored: Record<string, unknown> | null, system = { dark: false, reduce: false }, failWrites = false) {
  const store = new MemoryStore(stored ? { [STORAGE_KEY]: JSON.stringify({ version: 3, ...stored }) } : {}, failWrites);
  const root = new Root();
  const controller = new AppearanceController({
    store,
    root,
    systemDark: system.dark,
    systemReducedMotion: system.reduce,
  });
  controller.apply();
  const saved = () => JSON.parse(store.getItem(STORAGE_KEY) ?? 'null') as Record<string, unknown> | null;
  return { controller, root, saved };
}

describe('appearance controller', () => {
  test('system mode follows the system live without touching what is stored', () => {
    const { controller, root, saved } = setUp({ mode: 'system' });
    let notified = 0;
    controller.subscribe(() => notified++);
    controller.setSystemDark(true);
    expect(controller.getSnapshot().modo).toBe('dark');
    expect(root.attributes.get('data-mode')).toBe('dark');
    expect(root.style.colorScheme).toBe('dark');
    expect(saved()).toMatchObject({ mode: 'system' });
    expect(notified).toBe(1);
  });

  test('toggling in system mode on a dark system stores light', () => {
    const { controller, root, saved } = setUp({ mode: 'system' }, { dark: true, reduce: false });
    controller.toggleMode();
    expect(saved()).toMatchObject({ mode: 'light' });
    expect(root.attributes.get('data-mode')).toBe('light');
  });

  const initial = { accentId: 'red', patternId: 'dots', background: { id: 'sol' } };
  const unchanged = { ...initial };
  test.each<[string, (c: AppearanceController) => void, Record<string, unknown>]>([
    ['a renamed background is normalised', (c) => c.setBackground('celeste'), { background: { id: 'laguna' } }],
    ['an unknown background becomes the first', (c) => c.setBackground('mármol'), { background: { id: 'neutro' } }],
    ['an unknown accent becomes the first', (c) => c.setAccent('violet'), { accentId: 'blue' }],
    [
      'a combination sets accent, background and pattern',
      (c) => c.aplicarPreset('papel'),
      { accentId: 'slate', background: { id: 'durazno' }, patternId: 'graph' },
    ],
    ['an unknown combination changes nothing', (c) => c.aplicarPreset('playa'), unchanged],
  ])('%s', (_name, act, expected) => {
    const { controller, saved } = setUp(initial);
    act(controller);
    expect(controller.getSnapshot().ajustes).toMatchObject(expected);
    const changed = expected !== unchanged;
    expect(saved()).toEqual(changed ? controller.getSnapshot().ajustes : { version: 3, ...initial });
  });

  test('the root attributes follow each change; reduce-motion is removed when it follows the system', () => {
    const { controller, root } = setUp({ mode: 'light', reduceMotion: true });
    expect(root.attributes.get('data-reduce-motion')).toBe('true');
    controller.setBackground('violeta');
    controller.setReduceMotion(null);
    expect(Object.fromEntries(root.attributes)).toMatchObject({ 'data-bg': 'violeta', 'data-on': 'light' });
    expect(root.attributes.has('data-reduce-motion')).toBe(false);
  });

  test('a store that refuses writes still changes the appearance for the session', () => {
    const { controller, root, saved } = setUp(null, undefined, true);
    controller.setMode('dark');
    expect(root.attributes.get('data-mode')).toBe('dark');
    expect(saved()).toBeNull();
  });

  test.each([
    ['system asks, setting follows', { reduce: true, setting: null }, { reducedMotion: true, meshAtRest: true }],
    ['system asks, setting says no', { reduce: true, setting: false }, { reducedMotion: false, meshAtRest: true }],
    [
      'system does not ask, setting says yes',
      { reduce: false, setting: true },
      { reducedMotion: true, meshAtRest: true },
    ],
    ['nobody asks', { reduce: false, setting: null }, { reducedMotion: false, meshAtRest: false }],
  ])('motion: %s', (_name, { reduce, setting }, expected) => {
    const { controller } = setUp({ reduceMotion: setting }, { dark: false, reduce });
    expect(controller.getSnapshot()).toMatchObject(expected);
  });
});
