// The time of day as a person types and reads it in the interface language: 24-hour in
// Spanish ("15:05"), 12-hour with AM/PM in English ("3:05 PM"). Fields keep the value as
// "HH:MM" on a 24-hour clock, as the native time field did, whatever they show.

import type { Idioma } from '../i18n/translate';

const two = (n: number) => String(n).padStart(2, '0');

/** "HH:MM" → minutes of the day, or null. */
export function minutesOfValue(value: string): number | null {
  const match = /^(\d{2}):(\d{2})$/.exec(value);
  if (!match) return null;
  const h = Number(match[1]);
  const m = Number(match[2]);
  return h < 24 && m < 60 ? h * 60 + m : null;
}

/** Minutes of the day → "HH:MM", wrapping round midnight. */
export function valueOfMinutes(minutes: number): string {
  const m = ((Math.round(minutes) % 1440) + 1440) % 1440;
  return `${two(Math.floor(m / 60))}:${two(m % 60)}`;
}

/** A "HH:MM" value as the language writes it; '' for no value. */
export function showTime(value: string, language: Idioma): string {
  const minutes = minutesOfValue(value);
  if (minutes === null) return '';
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (language === 'es') return `${two(h)}:${two(m)}`;
  return `${h % 12 === 0 ? 12 : h % 12}:${two(m)} ${h < 12 ? 'AM' : 'PM'}`;
}

/**
 * What a person typed, read as a "HH:MM" value, or null while it is not a time yet. Either
 * language takes both clocks: "15:05", "1505", "15.05", "15h05", "9", "3:05 pm", "3pm", "3 p. m.".
 */
export function readTime(text: string): string | null {
  const compact = text.toLowerCase().replace(/[\s.]/g, (c) => (c === '.' ? '.' : ''));
  const match = /^(\d{1,2})(?:[:.h]?(\d{2}))?(a|am|a\.m\.?|p|pm|p\.m\.?)?$/.exec(compact);
  if (!match) return null;
  let h = Number(match[1]);
  const m = match[2] === undefined ? 0 : Number(match[2]);
  if (m > 59) return null;
  const period = match[3]?.[0];
  if (period) {
    if (h < 1 || h > 12) return null;
    h = (h % 12) + (period === 'p' ? 12 : 0);
  } else if (h > 23) {
    return null;
  }
  return valueOfMinutes(h * 60 + m);
}
