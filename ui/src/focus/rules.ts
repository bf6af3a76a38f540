// The focus page's pure rules: today's focus total from overlapping stretches, the goal, the
// activity lists, the session views the screens draw and the note appended after a session.

import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import type { Session } from '../work/time/api';
import { transcurrido } from '../work/time/clock';
import { formatRemaining, type Tramo } from '../pomodoro/engine';

export interface Stretch {
  from: number;
  to: number;
}

/** Clips to [start, end], drops empty stretches and merges overlapping or touching ones. */
export function mergeStretches(stretches: readonly Stretch[], start: number, end: number): Stretch[] {
  const clipped = stretches
    .map((s) => ({ from: Math.max(s.from, start), to: Math.min(s.to, end) }))
    .filter((s) => s.to > s.from)
    .sort((a, b) => a.from - b.from);
  const merged: Stretch[] = [];
  for (const s of clipped) {
    const last = merged[merged.length - 1];
    if (last && s.from <= last.to) last.to = Math.max(last.to, s.to);
    else merged.push({ ...s });
  }
  return merged;
}

export const totalLength = (stretches: readonly Stretch[]) => stretches.reduce((n, s) => n + (s.to - s.from), 0);

export interface PomodoroSnapshot {
  phase: Tramo['fase'];
  runningSince: number | null;
  tramos: readonly Tramo[];
}

export interface TodayTotals {
  focusMs: number;
  completed: number;
}

/** Today's focus: clock sessions, running clocks and pomodoro focus, overlaps counted once. */
export function todayFocus(
  sessions: readonly Session[],
  running: readonly Pick<Task, 'runningSince'>[],
  pomodoro: PomodoroSnapshot,
  dayStart: number,
  now: number,
): TodayTotals {
  const stretches: Stretch[] = [
    ...sessions.map((s) => ({ from: s.startedAt, to: s.endedAt ?? now })),
    ...running.filter((x) => x.runningSince !== null).map((x) => ({ from: x.runningSince as number, to: now })),
    ...pomodoro.tramos.filter((s) => s.fase === 'work').map((s) => ({ from: s.desde, to: s.hasta })),
  ];
  if (pomodoro.phase === 'work' && pomodoro.runningSince !== null)
    stretches.push({ from: pomodoro.runningSince, to: now });
  return {
    focusMs: totalLength(mergeStretches(stretches, dayStart, now)),
    completed: pomodoro.tramos.filter((s) => s.completa && s.hasta >= dayStart && s.hasta <= now).length,
  };
}

/** "{n} min" under an hour, else "{h} h" or "{h} h {m} min", from whole minutes. */
export function minutesDisplay(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 60) return t('{n} min', { n: minutes });
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? t('{h} h', { h }) : t('{h} h {m} min', { h, m });
}

export const GOAL_KEY = 'mirel-focus-meta';
export const DEFAULT_GOAL = 4;

export function readGoal(raw: string | null): number {
  const value = raw === null ? NaN : Number(raw);
  return Number.isFinite(value) && value >= 0.5 && value <= 16 ? value : DEFAULT_GOAL;
}

/** A new goal: to the nearest half hour, within half an hour and sixteen hours. */
export function normalizeGoal(hours: number): number {
  return Math.min(16, Math.max(0.5, Math.round(hours * 2) / 2));
}

/** Whole minutes from a settings field; null keeps the previous value. */
export function parseWhole(text: string): number | null {
  const value = Math.round(Number(text));
  return text.trim() !== '' && Number.isFinite(value) && value >= 1 ? value : null;
}

export interface FocusTask extends Task {
  spaceName: string;
  spaceColor: string;
}

const started = (x: Task) => x.startedAt !== null || x.elapsedMs > 0;

export interface FocusLists {
  pending: FocusTask[];
  resumable: FocusTask[];
  stopwatches: FocusTask[];
  timers: FocusTask[];
}

export function focusLists(tasks: readonly FocusTask[]): FocusLists {
  const open = tasks.filter((x) => !x.done);
  const pending = open.filter((x) => x.parentId === null);
  const resumable = open
    .filter(started)
    .sort(
      (a, b) =>
        Number(b.runningSince !== null) - Number(a.runningSince !== null) ||
        (b.startedAt ?? b.createdAt) - (a.startedAt ?? a.createdAt),
    );
  const seen = new Set<string>();
  const timers = [...resumable, ...pending].filter((x) => x.timerMs > 0 && !seen.has(x.id) && seen.add(x.id));
  return { pending, resumable, stopwatches: resumable.filter((x) => x.timerMs === 0), timers };
}

/** A text as a search compares it: lower case, without accents. */
function folded(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLocaleLowerCase();
}

/**
 * The activities whose title (or space) holds every word of the query, in their order; all of
 * them for an empty query. Case and accents do not matter: "dentista" finds "Dentista".
 */
export function matchingTasks(tasks: readonly FocusTask[], query: string): FocusTask[] {
  const words = folded(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...tasks];
  return tasks.filter((x) => {
    const text = folded(`${x.text} ${x.spaceName}`);
    return words.every((w) => text.includes(w));
  });
}

/** Groups by space name in order of first appearance. */
export function groupBySpace(tasks: readonly FocusTask[]): [string, FocusTask[]][] {
  const groups = new Map<string, FocusTask[]>();
  for (const x of tasks) {
    const list = groups.get(x.spaceName) ?? [];
    list.push(x);
    groups.set(x.spaceName, list);
  }
  return [...groups];
}

export const FORGOTTEN_MS = 8 * 3_600_000;

/** Hours a running clock has run in its current stretch when it looks forgotten, else null. */
export function forgottenHours(task: Pick<Task, 'runningSince'>, now: number): number | null {
  if (task.runningSince === null || now - task.runningSince < FORGOTTEN_MS) return null;
  return Math.floor((now - task.runningSince) / 3_600_000);
}

/** A clock's time in a list: a stopwatch counts up (HH:MM:SS), a timer shows what is left. */
export function listTime(task: Task, now: number): string {
  if (task.timerMs > 0) return formatRemaining(Math.max(0, task.timerMs - transcurrido(task, now)));
  const seconds = Math.floor(transcurrido(task, now) / 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}

/** Joins the answer's lines: a space after . ! ? ; : , and ". " otherwise. */
export function joinLines(text: string): string {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .reduce(
      (joined, line) => (joined === '' ? line : /[.!?;:,]$/.test(joined) ? `${joined} ${line}` : `${joined}. ${line}`),
      '',
    );
}

/** The notes with the session's entry appended after a blank line (or as the notes). */
export function appendToNotes(notes: string, answer: string, label: string, date: string): string {
  const entry = `**${label} · ${date}** — ${joinLines(answer)}`;
  return notes.trim() === '' ? entry : `${notes.trimEnd()}\n\n${entry}`;
}

export const TIMER_CHOICES = [10, 15, 30, 45, 60] as const;
export const DEFAULT_TIMER_MINUTES = 15;
export const TIMER_KEY = 'mirel-focus-temporizador';

/** The countdown last set for this activity while its `timerMs` is unchanged. */
export function storedTimerMinutes(raw: string | null, task: Pick<Task, 'id' | 'timerMs'>): number | null {
  try {
    const value = raw === null ? null : (JSON.parse(raw) as Record<string, unknown>);
    if (!value || typeof value.taskId !== 'string' || value.taskId !== task.id) return null;
    if (value.timerMs !== task.timerMs || typeof value.minutos !== 'number') return null;
    return value.minutos;
  } catch {
    return null;
  }
}
