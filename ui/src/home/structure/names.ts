// How statuses and structure colours are drawn. The seeded statuses are stored under their
// Spanish names and drawn translated; any other name is drawn as written.

import { tc } from '../../i18n/translate';

/** The colour an edit starts from when the stored one is not a `#rrggbb` value. */
export const COLOR_POR_DEFECTO = '#64748b';

export function colorValido(color: string | null | undefined): color is string {
  return color != null && /^#[0-9a-fA-F]{6}$/.test(color);
}

/** A status's name as drawn: the seeded ones in the current language. */
export function nombreDeStatus(name: string): string {
  return tc('status', name);
}
