// Short date texts of the space screen, in the interface's language.

import { idiomaActual } from '../i18n/translate';

/** The day and short month ("5 ene"), and the year when it is not this year. */
export function formatShortDate(date: Date, now = new Date()): string {
  return date.toLocaleDateString(idiomaActual(), {
    day: 'numeric',
    month: 'short',
    ...(date.getFullYear() !== now.getFullYear() ? { year: 'numeric' } : {}),
  });
}

/** Midnight today, local time. */
export function startOfToday(now = new Date()): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}
