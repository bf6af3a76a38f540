// The entry page's pre-paint script and the applying code, run on one table of stored
// settings. Both must set the same root attributes wherever the script can know them, and
// the stylesheet must give both the same colours, so the first frame matches the started
// interface. The rows marked `firstFrame: false` are one-time migrations the script leaves
// to the interface.

import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, test } from 'vitest';
import { applyAppearance, type RootLike } from './apply';
import { readSettings, resolveMode, STORAGE_KEY } from './settings';
import { appearanceStylesheet } from './stylesheet';
import { MemoryStore } from './testStore';

const html = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');
const head = html.slice(0, html.indexOf('</head>'));
const inlineScripts = [...head.matchAll(/<script>([\s\S]*?)<\/script>/g)];
const prepaint = inlineScripts[0]?.[1] ?? '';

type Attributes = Record<string, string>;

class FakeRoot implements RootLike {
  readonly attributes: Attributes = {};
  readonly style = { colorScheme: '' };
  setAttribute(name: string, value: string) {
    this.attributes[name] = value;
  }
  removeAttribute(name: string) {
    delete this.attributes[name];
  }
  /** The attributes the pre-paint contract covers, with the colour scheme. */
  visible(): Attributes {
    const { 'data-reduce-motion': _motion, ...rest } = this.attributes;
    return this.style.colorScheme ? { ...rest, 'color-scheme': this.style.colorScheme } : rest;
  }
}

function runPrepaint(stored: Record<string, string>, systemDark: boolean): FakeRoot {
  const root = new FakeRoot();
  runInNewContext(prepaint, {
    document: { documentElement: root },
    localStorage: new MemoryStore(stored),
    matchMedia: (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' && systemDark }),
  });
  return root;
}

function runApplying(stored: Record<string, string>, systemDark: boolean): FakeRoot {
  const root = new FakeRoot();
  const settings = readSettings(new MemoryStore(stored));
  applyAppearance(settings, resolveMode(settings.mode, systemDark), root);
  return root;
}

/** The stylesheet's custom properties for a root with these attributes, cascade by specificity then order. */
function colours(attributes: Attributes): Record<string, string> {
  const result: Record<string, [number, number, string]> = {};
  const rules = [...appearanceStylesheet().matchAll(/([^{}]+)\{([^}]*)\}/g)];
  rules.forEach(([, selectorList, body], order) => {
    const matching = selectorList
      .split(',')
      .map((s) => [...s.trim().matchAll(/\[([\w-]+)='([^']*)'\]/g)])
      .filter((conditions) => conditions.every(([, name, value]) => attributes[name] === value));
    if (matching.length === 0) return;
    const specificity = Math.max(...matching.map((conditions) => conditions.length));
    for (const [, name, value] of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) {
      const previous = result[name];
      if (!previous || previous[0] < specificity || (previous[0] === specificity && previous[1] < order))
        result[name] = [specificity, order, value.trim()];
    }
  });
  return Object.fromEntries(Object.entries(result).map(([name, [, , value]]) => [name, value]));
}

const v3 = (fields: Record<string, unknown>) => ({ [STORAGE_KEY]: JSON.stringify({ version: 3, ...fields }) });

interface Case {
  name: string;
  stored: Record<string, string>;
  systemDark: boolean;
  /** What the applying code sets. */
  applied: Attributes;
  /** Where the pre-paint script knowingly sets something else (undefined = not set). */
  prepaint?: Record<string, string | undefined>;
  /** False when the first frame's colours differ from the started interface's. */
  firstFrame?: false;
}

const base = (mode: 'light' | 'dark'): Attributes => ({
  'data-mode': mode,
  'color-scheme': mode,
  'data-accent': 'blue',
  'data-bg': 'neutro',
  'data-bg-family': 'solid',
  'data-on': mode === 'dark' ? 'light' : 'dark',
  'data-pattern': 'none',
});

const CASES: Case[] = [
  { name: 'nothing stored, light system', stored: {}, systemDark: false, applied: base('light') },
  { name: 'nothing stored, dark system', stored: {}, systemDark: true, applied: base('dark') },
  {
    name: 'explicit dark mode with accent, solid background and pattern',
    stored: v3({ mode: 'dark', accentId: 'indigo', background: { id: 'grafito' }, patternId: 'dots' }),
    systemDark: false,
    applied: { ...base('dark'), 'data-accent': 'indigo', 'data-bg': 'grafito', 'data-pattern': 'dots' },
  },
  {
    name: 'system mode follows a dark system',
    stored: v3({ mode: 'system', accentId: 'teal', background: { id: 'oceano' } }),
    systemDark: true,
    applied: { ...base('dark'), 'data-accent': 'teal', 'data-bg': 'oceano' },
  },
  {
    name: 'a light-mode background that needs light text',
    stored: v3({ mode: 'light', background: { id: 'violeta' } }),
    systemDark: true,
    applied: { ...base('light'), 'data-bg': 'violeta', 'data-on': 'light' },
    prepaint: { 'data-on': 'dark' },
  },
  {
    name: 'a gradient background',
    stored: v3({ mode: 'dark', background: { id: 'cosmos' }, patternId: 'grid', reduceMotion: true }),
    systemDark: false,
    applied: { ...base('dark'), 'data-bg': 'cosmos', 'data-bg-family': 'gradient', 'data-pattern': 'grid' },
    prepaint: { 'data-bg-family': 'solid' },
  },
  {
    name: 'a renamed background',
    stored: v3({ mode: 'light', background: { id: 'celeste' } }),
    systemDark: false,
    applied: { ...base('light'), 'data-bg': 'laguna', 'data-bg-family': 'gradient' },
    prepaint: { 'data-bg': 'celeste', 'data-bg-family': 'solid' },
  },
  {
    name: 'unknown ids',
    stored: v3({ mode: 'sepia', accentId: 'violet', patternId: 'stars' }),
    systemDark: true,
    applied: base('dark'),
    prepaint: { 'data-accent': 'violet', 'data-pattern': 'stars' },
  },
  {
    name: 'malformed settings',
    stored: { [STORAGE_KEY]: '{"mode":"dark"' },
    systemDark: false,
    applied: base('light'),
    prepaint: {
      'color-scheme': undefined,
      'data-accent': undefined,
      'data-bg': undefined,
      'data-bg-family': undefined,
      'data-on': undefined,
      'data-pattern': undefined,
    },
  },
  {
    name: 'version 2 settings',
    stored: {
      [STORAGE_KEY]: JSON.stringify({
        version: 2,
        mode: 'light',
        background: { tint: 'marino', intensity: 'soft' },
        patternId: 'aurora',
      }),
    },
    systemDark: false,
    applied: { ...base('light'), 'data-bg': 'cosmos', 'data-bg-family': 'gradient' },
    prepaint: { 'data-bg': 'neutro', 'data-bg-family': 'solid', 'data-pattern': 'aurora' },
    firstFrame: false,
  },
  {
    name: 'keys of the single-key era',
    stored: { 'mirel-theme': 'dark', 'mirel-bg': 'puntos' },
    systemDark: false,
    applied: { ...base('dark'), 'data-pattern': 'dots' },
    prepaint: { ...base('light') },
    firstFrame: false,
  },
];

describe('pre-paint script and applying code', () => {
  test('the entry page has one inline script before its module', () => {
    expect(inlineScripts).toHaveLength(1);
    expect(html.indexOf('</head>')).toBeLessThan(html.indexOf('type="module"'));
  });

  test.each(CASES)('$name', ({ stored, systemDark, applied, prepaint: differs, firstFrame }) => {
    const byApplying = runApplying(stored, systemDark).visible();
    const byPrepaint = runPrepaint(stored, systemDark).visible();
    expect(byApplying).toEqual(applied);
    const expected: Attributes = { ...applied };
    for (const [name, value] of Object.entries(differs ?? {})) {
      if (value === undefined) delete expected[name];
      else expected[name] = value;
    }
    expect(byPrepaint).toEqual(expected);
    if (firstFrame !== false) expect(colours(byPrepaint)).toEqual(colours(byApplying));
  });
});
