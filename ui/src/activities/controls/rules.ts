// The decisions behind the row parts, kept apart from drawing so they can be checked alone:
// how a status is named, when a clock shows and what it says, how a due date reads and
// when it is overdue, what the countdown editor opens with, which actions a row offers and
// on which side a pop-up opens.

import { formatearFecha } from '../../i18n/format';
import { t, tc } from '../../i18n/translate';
import type { Priority, Task } from '../../work/activities/api';
import { ETIQUETA_PRIORIDAD } from '../../work/activities/priorities';
import type { Status } from '../../work/spaces/api';
import { hhmmss, tiempoMostrado } from '../../work/time/clock';

/** The three statuses every space starts with, by id, with the name they were created with. */
const SEEDED_STATUSES: Readonly<Record<string, string>> = {
  '00000000-0000-4000-8000-000000000010': 'Inicio',
  '00000000-0000-4000-8000-000000000011': 'En proceso',
  '00000000-0000-4000-8000-000000000012': 'Finalizada',
};

/**
 * The name a status is shown under: a seeded status that still carries its seeded name is
 * shown translated; any other status (a renamed seed, a user's "Inicio") under its own name.
 */
export function statusName(status: Pick<Status, 'id' | 'name'>): string {
  const seeded = SEEDED_STATUSES[status.id];
  if (seeded === undefined || seeded !== status.name) return status.name;
  if (seeded === 'Inicio') return tc('status', 'Inicio');
  if (seeded === 'En proceso') return tc('status', 'En proceso');
  return tc('status', 'Finalizada');
}

// --- Clock display -------------------------------------------------------------------------

type ClockFields = Pick<Task, 'elapsedMs' | 'runningSince' | 'timerMs' | 'startedAt' | 'done'>;

export interface ClockView {
  /** HH:MM:SS of the remaining time with a countdown, else of the elapsed time. */
  time: string;
  running: boolean;
  /** Stopped part-way: started, not done, with time on the clock. */
  paused: boolean;
  tooltip: string;
}

/**
 * What a row's clock shows, or null when it is hidden. The full form shows it once a
 * countdown is set, the clock was ever started or time was recorded; the compact form only
 * while the clock runs or is paused with time.
 */
export function clockView(task: ClockFields, now: number, compact: boolean): ClockView | null {
  const running = task.runningSince !== null;
  const paused = !running && !task.done && task.startedAt !== null && task.elapsedMs > 0;
  const countdown = task.timerMs > 0;
  const shown = compact ? running || paused : countdown || task.startedAt !== null || task.elapsedMs > 0 || running;
  if (!shown) return null;
  let tooltip: string;
  if (paused) tooltip = countdown ? t('En pausa · tiempo restante') : t('En pausa · tiempo acumulado');
  else tooltip = countdown ? t('Tiempo restante') : t('Tiempo transcurrido');
  return { time: hhmmss(tiempoMostrado(task, now)), running, paused, tooltip };
}

// --- Badges ----------------------------------------------------------------------------------

/** The priority badge's hover text: "Prioridad" and the label, in Spanish in both languages. */
export function priorityTooltip(priority: Priority): string {
  return 'Prioridad ' + ETIQUETA_PRIORIDAD[priority].toLocaleLowerCase('es');
}

/** The subtask badge's hover text, in Spanish in both languages. */
export function subtaskTooltip(done: number, total: number): string {
  return `${done} de ${total} subtareas hechas`;
}

/** A due date has a time of day when its local hour or minute is not zero. */
export function dueHasTime(dueAt: number): boolean {
  const d = new Date(dueAt);
  return d.getHours() !== 0 || d.getMinutes() !== 0;
}

/** The moment a due date falls due: the instant with a time, else the end of that day. */
export function dueMoment(dueAt: number): number {
  if (dueHasTime(dueAt)) return dueAt;
  const d = new Date(dueAt);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
}

/** An open activity is overdue once its due moment has come. */
export function isOverdue(dueAt: number, done: boolean, now: number): boolean {
  return !done && dueMoment(dueAt) <= now;
}

/** Day and short month in the interface language, then ", " and the time when it has one. */
export function dueLabel(dueAt: number): string {
  const day = formatearFecha(dueAt, { day: 'numeric', month: 'short' });
  if (!dueHasTime(dueAt)) return day;
  return `${day}, ${formatearFecha(dueAt, { hour: '2-digit', minute: '2-digit' })}`;
}

// --- Countdown editor ------------------------------------------------------------------------

export const COUNTDOWN_PRESETS: readonly number[] = [5, 10, 15, 20, 30, 45, 60, 120];

const MINUTE = 60_000;

/** A preset's label: whole hours in hours, anything else in minutes. */
export function presetLabel(minutes: number): string {
  return minutes % 60 === 0 ? t('{h} h', { h: minutes / 60 }) : t('{n} min', { n: minutes });
}

export interface CountdownStart {
  /** The preset equal to the current countdown, in minutes, or null. */
  preset: number | null;
  /** Whether the custom fields start open, and what they hold. */
  custom: boolean;
  hours: number;
  minutes: number;
}

/**
 * How the editor opens for the current countdown: a preset is marked; any other countdown
 * opens the custom fields with its hours and minutes; none opens the presets alone.
 */
export function countdownStart(timerMs: number): CountdownStart {
  const total = Math.max(0, Math.round(timerMs / MINUTE));
  const hours = Math.min(99, Math.floor(total / 60));
  const minutes = total % 60;
  if (timerMs <= 0) return { preset: null, custom: false, hours: 0, minutes: 0 };
  const preset = COUNTDOWN_PRESETS.find((p) => p * MINUTE === timerMs) ?? null;
  return { preset, custom: preset === null, hours, minutes };
}

/** A typed field as a whole number within its bounds; anything unreadable is 0. */
export function clampField(value: string, max: number): number {
  const n = Math.floor(Number(value));
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(max, n);
}

// --- Row actions ------------------------------------------------------------------------------

export type RowAction = 'details' | 'edit' | 'timer' | 'block' | 'priority' | 'restart' | 'pin' | 'delete';

/** The actions a row's menu offers, in the order it lists them. */
export function rowActions(task: Pick<Task, 'done' | 'startedAt' | 'runningSince'>, hasBlocks: boolean): RowAction[] {
  const running = task.runningSince !== null;
  const paused = !running && !task.done && task.startedAt !== null;
  const actions: RowAction[] = ['details', 'edit'];
  if (!task.done) actions.push('timer');
  if (hasBlocks) actions.push('block');
  actions.push('priority');
  if (running || paused) actions.push('restart');
  actions.push('pin', 'delete');
  return actions;
}

// --- Pop-up placement -------------------------------------------------------------------------

/**
 * The side a pop-up opens on: below its anchor, unless fewer than `needed` px remain below
 * and there is more room above.
 */
export function popupSide(anchor: { top: number; bottom: number }, viewportHeight: number, needed: number) {
  const below = viewportHeight - anchor.bottom;
  const above = anchor.top;
  return below < needed && above > below ? ('top' as const) : ('bottom' as const);
}
