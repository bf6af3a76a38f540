// The decisions behind the due-date picker, the reminder editor and the repeat editor, kept
// apart from drawing so they can be checked alone. All calendar arithmetic is on the local
// calendar (days and months are added to the calendar date, never as fixed milliseconds), so
// a daylight-saving change never shifts the time of day.

import { diaDeSemana, formatearFecha, formatearHora, nombresDeDias } from '../../i18n/format';
import { t } from '../../i18n/translate';
import type { ReminderChannel, ReminderUnit, RepeatUnit } from '../../work/planning/api';
import type { EmailCapability } from '../../account/emailCapability';
import { etiquetaDeAviso } from '../../work/planning/arming';
import { dueHasTime } from './rules';

// --- Calendar --------------------------------------------------------------------------------

/** One cell of a month grid; `month` is 0–11. */
export interface GridDay {
  year: number;
  month: number;
  day: number;
  /** The day belongs to the month shown (the others are drawn muted). */
  inMonth: boolean;
}

/** A calendar day: year, month 0–11, day of the month. */
export interface CalendarDay {
  year: number;
  month: number;
  day: number;
}

/** Cells a month grid always has: six weeks, so the grid never changes height between months. */
export const GRID_CELLS = 42;

// Days are built at noon: a local midnight may not exist on the day the clocks go forward.
const noon = (year: number, month: number, day: number) => new Date(year, month, day, 12);

export function calendarDay(date: Date | number): CalendarDay {
  const d = new Date(date);
  return { year: d.getFullYear(), month: d.getMonth(), day: d.getDate() };
}

export function sameDay(a: CalendarDay, b: CalendarDay): boolean {
  return a.year === b.year && a.month === b.month && a.day === b.day;
}

/** The day `days` calendar days after (or before, when negative) the given one. */
export function addDays(from: CalendarDay, days: number): CalendarDay {
  return calendarDay(noon(from.year, from.month, from.day + days));
}

/** The month `delta` months after (or before) the given one. */
export function addMonths(year: number, month: number, delta: number): { year: number; month: number } {
  const d = noon(year, month + delta, 1);
  return { year: d.getFullYear(), month: d.getMonth() };
}

/** The 42 days of a month grid: six weeks starting on the Monday on or before the 1st. */
export function monthGrid(year: number, month: number): GridDay[] {
  const lead = diaDeSemana(noon(year, month, 1));
  return Array.from({ length: GRID_CELLS }, (_, i) => {
    const d = noon(year, month, 1 - lead + i);
    return { year: d.getFullYear(), month: d.getMonth(), day: d.getDate(), inMonth: d.getMonth() === month };
  });
}

/** The first Monday after today: a week ahead when today is a Monday. */
export function nextMonday(now: Date | number): CalendarDay {
  const today = calendarDay(now);
  return addDays(today, 7 - diaDeSemana(noon(today.year, today.month, today.day)));
}

/** Minutes after local midnight of an instant, 0–1439. */
export function timeOfDay(at: number): number {
  const d = new Date(at);
  return d.getHours() * 60 + d.getMinutes();
}

/**
 * The given day at the due date's time of day; local midnight (no time) when the due date
 * has none or there is no due date.
 */
export function onDay(dueAt: number | null, day: CalendarDay): number {
  const minutes = dueAt !== null && dueHasTime(dueAt) ? timeOfDay(dueAt) : 0;
  return new Date(day.year, day.month, day.day, Math.floor(minutes / 60), minutes % 60).getTime();
}

/** The due date's day at `minutes` after midnight (clamped to 0–1439); null: midnight, no time. */
export function withTime(dueAt: number, minutes: number | null): number {
  const m = minutes === null ? 0 : Math.min(1439, Math.max(0, Math.round(minutes)));
  const d = new Date(dueAt);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), Math.floor(m / 60), m % 60).getTime();
}

/** A time field's `HH:MM` as minutes after midnight; null when it is not a time. */
export function parseTimeField(value: string): number | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(value);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

const two = (n: number) => String(n).padStart(2, '0');

/** Minutes after midnight as a time field's `HH:MM`. */
export function timeFieldValue(minutes: number): string {
  return `${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;
}

/** The time "Añadir hora" gives a date that had none: 08:00. */
export const DEFAULT_DUE_TIME = 8 * 60;

// --- Reminders -------------------------------------------------------------------------------

/** The largest lead amount of each unit. */
export const REMINDER_MAX: Readonly<Record<ReminderUnit, number>> = {
  minute: 5000,
  hour: 500,
  day: 730,
  week: 104,
  month: 24,
};

export const REMINDER_UNITS: readonly ReminderUnit[] = ['minute', 'hour', 'day', 'week', 'month'];

/** Spanish singular and plural of each unit (translated where drawn). */
export const REMINDER_UNIT_NAMES: Readonly<Record<ReminderUnit, readonly [string, string]>> = {
  minute: ['minuto', 'minutos'],
  hour: ['hora', 'horas'],
  day: ['día', 'días'],
  week: ['semana', 'semanas'],
  month: ['mes', 'meses'],
};

export interface LeadTime {
  amount: number;
  unit: ReminderUnit;
}

/** The lead times the editor offers, shortest first. */
export const REMINDER_PRESETS: readonly LeadTime[] = [
  { amount: 5, unit: 'minute' },
  { amount: 15, unit: 'minute' },
  { amount: 30, unit: 'minute' },
  { amount: 1, unit: 'hour' },
  { amount: 2, unit: 'hour' },
  { amount: 1, unit: 'day' },
  { amount: 2, unit: 'day' },
  { amount: 1, unit: 'week' },
  { amount: 1, unit: 'month' },
];

/** The custom row's amount when it opens. */
export const CUSTOM_REMINDER_START: LeadTime = { amount: 45, unit: 'minute' };

/** A typed amount as a stored one: rounded, 0 … the unit's largest; anything unreadable is 0. */
export function clampReminderAmount(value: number | string, unit: ReminderUnit): number {
  const n = typeof value === 'string' && value.trim() === '' ? NaN : Number(value);
  if (!Number.isFinite(n)) return 0;
  return Math.min(REMINDER_MAX[unit], Math.max(0, Math.round(n)));
}

/** How the editor compares reminders: amount, unit and channel. */
export function reminderKey(r: { leadAmount: number; leadUnit: ReminderUnit; channel: ReminderChannel }): string {
  return `${r.leadAmount}:${r.leadUnit}:${r.channel}`;
}

/** The presets not already present on the chosen channel. */
export function presetsToOffer(
  reminders: readonly { leadAmount: number; leadUnit: ReminderUnit; channel: ReminderChannel }[],
  channel: ReminderChannel,
): LeadTime[] {
  const present = new Set(reminders.map(reminderKey));
  return REMINDER_PRESETS.filter((p) => !present.has(reminderKey({ leadAmount: p.amount, leadUnit: p.unit, channel })));
}

/** A unit's name for an amount: singular at 1, plural otherwise, in the interface language. */
export function unitName(unit: ReminderUnit, amount: number): string {
  const [singular, plural] = REMINDER_UNIT_NAMES[unit];
  return t(amount === 1 ? singular : plural);
}

/** A lead time's label ("15 minutos antes"). */
export const leadLabel = (lead: LeadTime) => etiquetaDeAviso(lead.amount, lead.unit);

/** The hour reminders of a date without time count from: 18:00 of that day. */
export const DATE_ONLY_ANCHOR = 18 * 60;

/** Where reminders count from: the due time, or 18:00 of a date without time. */
export function reminderAnchorHint(dueAt: number): string {
  if (dueHasTime(dueAt)) {
    return t('Los avisos se cuentan desde las {hora}, la hora de la fecha límite.', { hora: formatearHora(dueAt) });
  }
  return t(
    'La fecha límite no lleva hora: los avisos se cuentan desde las {hora} de ese día. Ponle una hora y se ajustan a ella.',
    { hora: formatearHora(withTime(dueAt, DATE_ONLY_ANCHOR)) },
  );
}

/** Why e-mail reminders are unavailable, for a capability that does not allow them. */
export function capabilityText(reason: string): string {
  if (reason === 'ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS') {
    return t(
      'Los recordatorios por correo necesitan una cuenta, para que puedan enviarse aunque tu equipo esté apagado. Mientras tanto, puedes usar notificaciones de escritorio.',
    );
  }
  if (reason === 'SMTP_NOT_VERIFIED') {
    return t(
      'Tienes un servidor de correo configurado pero sin probar. Pruébalo en Configuración y podrás usarlo para tus recordatorios.',
    );
  }
  return t('Ahora mismo no se pueden enviar recordatorios por correo.');
}

/** What the chosen channel means for the user. */
export function channelHint(capability: EmailCapability, channel: ReminderChannel): string {
  if (channel === 'email') {
    return capability.transport === 'smtp'
      ? t('Se enviará desde tu servidor de correo.')
      : t('Lo enviará Pluro por ti.');
  }
  const desktop = t('Las notificaciones de escritorio llegan solo con Pluro abierto.');
  return capability.allowed ? `${desktop} ${t('Para que te avise con el equipo apagado, usa el correo.')}` : desktop;
}

// --- Repeat rules ----------------------------------------------------------------------------

/** The rules offered as presets, in the order the editor lists them. */
export const REPEAT_PRESETS: readonly string[] = ['day:1', 'weekdays', 'week:1', 'week:2', 'month:1', 'year:1'];

export const REPEAT_UNITS: readonly RepeatUnit[] = ['day', 'week', 'month', 'year'];

/** Spanish singular and plural of each repeat unit (translated where drawn). */
export const REPEAT_UNIT_NAMES: Readonly<Record<RepeatUnit, readonly [string, string]>> = {
  day: ['día', 'días'],
  week: ['semana', 'semanas'],
  month: ['mes', 'meses'],
  year: ['año', 'años'],
};

export const REPEAT_MAX = 999;

/** What a preset means on the due date: the weekday, "el día 12" or "12 mar". */
export function repeatPresetHint(rule: string, dueAt: number): string | null {
  const d = new Date(dueAt);
  if (rule.startsWith('week:')) return nombresDeDias('long')[diaDeSemana(d)];
  if (rule.startsWith('month:')) return t('el día {n}', { n: d.getDate() });
  if (rule.startsWith('year:')) return formatearFecha(d, { day: 'numeric', month: 'short' });
  return null;
}

const RULE = /^(day|week|month|year):([1-9]\d{0,2})$/;

/**
 * The rule text the custom row writes, or null when the count is not a whole number of at
 * least 1 (such values are ignored). Counts above 999 are written as 999.
 */
export function customRepeatRule(count: string, unit: RepeatUnit): string | null {
  const n = count.trim() === '' ? NaN : Number(count);
  if (!Number.isInteger(n) || n < 1) return null;
  return `${unit}:${Math.min(REPEAT_MAX, n)}`;
}

export interface RepeatEditorStart {
  /** The custom row starts open. */
  custom: boolean;
  count: number;
  unit: RepeatUnit;
}

/** The custom row opens with the current rule when it is not a preset; otherwise with 3 days. */
export function repeatEditorStart(rule: string | null): RepeatEditorStart {
  const match = rule && !REPEAT_PRESETS.includes(rule) ? RULE.exec(rule) : null;
  if (!match) return { custom: false, count: 3, unit: 'day' };
  return { custom: true, count: Number(match[2]), unit: match[1] as RepeatUnit };
}
