// The decisions behind the activity detail, kept apart from drawing so they can be checked
// alone: the sessions grouped by day, the footer's texts, which properties the "add" menu
// offers and how the chips read.

import { formatearFecha } from '../i18n/format';
import { clave, t, tn } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import type { Reminder } from '../work/planning/api';
import { etiquetaDeAviso } from '../work/planning/arming';
import type { Session, SessionDay } from '../work/time/api';
import { accionPrincipal, cuentaAtrasCumplida } from '../work/time/clock';
import { dueHasTime } from '../activities/controls/rules';

const two = (n: number) => String(n).padStart(2, '0');

/** The local date of an instant as YYYY-MM-DD. */
export function dayKey(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/**
 * Sessions grouped by the local day each started on, newest day first, each day's sessions
 * newest first. A day's total counts a running session up to `now`.
 */
export function groupSessionsByDay(sessions: readonly Session[], now: number): SessionDay[] {
  const days = new Map<string, SessionDay>();
  for (const session of sessions) {
    const key = dayKey(session.startedAt);
    let day = days.get(key);
    if (!day) days.set(key, (day = { day: key, sessions: [], totalMs: 0 }));
    day.sessions.push(session);
    day.totalMs += Math.max(0, (session.endedAt ?? now) - session.startedAt);
  }
  const list = [...days.values()];
  for (const day of list) day.sessions.sort((a, b) => b.startedAt - a.startedAt);
  return list.sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0));
}

/** Today's total of grouped sessions: the total of today's key, or 0. */
export function todayTotal(days: readonly SessionDay[], now: number): number {
  const key = dayKey(now);
  return days.find((d) => d.day === key)?.totalMs ?? 0;
}

/** A length as "{n} min" below an hour, else "{h} h" or "{h} h {m} min". */
export function durationLabel(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 60) return t('{n} min', { n: minutes });
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? t('{h} h', { h }) : t('{h} h {m} min', { h, m });
}

type ClockFields = Pick<Task, 'elapsedMs' | 'runningSince' | 'timerMs' | 'startedAt' | 'done'>;

const PLAY_NAMES = {
  countdown: {
    restart: clave('Reiniciar'),
    pause: clave('Pausar temporizador'),
    resume: clave('Reanudar temporizador'),
    start: clave('Poner en marcha el temporizador'),
  },
  stopwatch: {
    restart: clave('Reiniciar'),
    pause: clave('Pausar cronómetro'),
    resume: clave('Reanudar cronómetro'),
    start: clave('Poner en marcha el cronómetro'),
  },
} as const;

/** The footer's play button: its action and its accessible name, which names the kind of clock. */
export function playButton(task: ClockFields, now: number) {
  const action = accionPrincipal(task, now);
  return { action, label: t(PLAY_NAMES[task.timerMs > 0 ? 'countdown' : 'stopwatch'][action]) };
}

/** The footer's summary of the clock and its sessions. */
export function footerSummary(task: ClockFields, now: number, sessions: number, todayMs: number): string {
  if (cuentaAtrasCumplida(task, now)) return t('Tiempo cumplido');
  if (task.runningSince !== null) return t('Registrando…');
  if (sessions === 0) return t('Sin sesiones todavía');
  const count = tn(sessions, '1 sesión', '{n} sesiones');
  return todayMs > 0 ? `${count} · ${t('hoy {tiempo}', { tiempo: durationLabel(todayMs) })}` : count;
}

/** The footer's countdown button: its text and its hover text. */
export function countdownButton(timerMs: number) {
  return timerMs > 0
    ? {
        label: t('Temporizador de {tiempo}', { tiempo: durationLabel(timerMs) }),
        tooltip: t('Cambiar o quitar el temporizador'),
      }
    : { label: t('Temporizador'), tooltip: t('Convertir en temporizador: una cuenta atrás') };
}

export type Property = 'due' | 'reminders' | 'repeat' | 'priority' | 'tags';

/** The properties the "add" menu offers, in its order, each with its hint when it needs a date. */
export function addableProperties(
  task: Pick<Task, 'dueAt' | 'repeat' | 'priority' | 'parentId' | 'tags'>,
): { property: Property; needsDate: boolean }[] {
  const noDate = task.dueAt === null;
  const list: { property: Property; needsDate: boolean }[] = [];
  if (noDate) list.push({ property: 'due', needsDate: false });
  list.push({ property: 'reminders', needsDate: noDate });
  if (task.parentId === null && task.repeat === null) list.push({ property: 'repeat', needsDate: noDate });
  if (task.priority === null) list.push({ property: 'priority', needsDate: false });
  if (task.tags.length === 0) list.push({ property: 'tags', needsDate: false });
  return list;
}

/** The due-date chip: day, short month and year, then ", " and the time when it has one. */
export function dueChipLabel(dueAt: number): string {
  const day = formatearFecha(dueAt, { day: 'numeric', month: 'short', year: 'numeric' });
  return dueHasTime(dueAt) ? `${day}, ${formatearFecha(dueAt, { hour: '2-digit', minute: '2-digit' })}` : day;
}

/** The reminders chip: the single reminder's label, or the count. */
export function remindersChipLabel(reminders: readonly Reminder[]): string {
  if (reminders.length === 1) return etiquetaDeAviso(reminders[0].leadAmount, reminders[0].leadUnit);
  return t('{n} recordatorios', { n: reminders.length });
}
