// Applying the appearance to the document. The root element carries the choice as `data-*`
// attributes and the native controls' colour scheme; the appearance stylesheet derives every
// colour from those attributes, so setting them is all a change needs.

import { backgroundOf, type ResolvedMode } from './catalogue';
import type { AppearanceSettings } from './settings';

/** The parts of the root element touched here; the document's root in the page, a fake in tests. */
export interface RootLike {
  setAttribute(name: string, value: string): void;
  removeAttribute(name: string): void;
  readonly style: { colorScheme: string };
}

/** Each attribute's value, or null for an attribute that must be absent. */
export function appearanceAttributes(settings: AppearanceSettings, mode: ResolvedMode): Record<string, string | null> {
  const background = backgroundOf(settings.background.id);
  return {
    'data-mode': mode,
    'data-accent': settings.accentId,
    'data-bg': background.id,
    'data-bg-family': background.family,
    'data-on': background[mode].text,
    'data-pattern': settings.patternId,
    'data-reduce-motion': settings.reduceMotion === null ? null : String(settings.reduceMotion),
  };
}

export function applyAppearance(
  settings: AppearanceSettings,
  mode: ResolvedMode,
  root: RootLike = document.documentElement,
): void {
  for (const [name, value] of Object.entries(appearanceAttributes(settings, mode))) {
    if (value === null) root.removeAttribute(name);
    else root.setAttribute(name, value);
  }
  root.style.colorScheme = mode;
}
