// An activity's clock as the screens show it, computed from the stored instants: nothing
// runs in the background for a clock, each screen refreshes its display once a second.

import type { Task } from '../activities/api';

type Clock = Pick<Task, 'elapsedMs' | 'runningSince' | 'timerMs' | 'startedAt' | 'done'>;

/** Clock time so far: the stored total plus the running stretch. */
export function transcurrido(task: Clock, now: number): number {
  return task.elapsedMs + (task.runningSince !== null ? Math.max(0, now - task.runningSince) : 0);
}

export function cuentaAtrasCumplida(task: Clock, now: number): boolean {
  return task.timerMs > 0 && transcurrido(task, now) >= task.timerMs;
}

/** What the clock shows: the time left of a countdown, else the time elapsed. */
export function tiempoMostrado(task: Clock, now: number): number {
  const elapsed = transcurrido(task, now);
  return task.timerMs > 0 ? Math.max(0, task.timerMs - elapsed) : elapsed;
}

export type AccionDeReloj = 'restart' | 'start' | 'resume' | 'pause';

/** The clock button's action: restart a reached countdown, else start, pause or resume. */
export function accionPrincipal(task: Clock, now: number): AccionDeReloj {
  if (cuentaAtrasCumplida(task, now)) return 'restart';
  if (task.runningSince !== null) return 'pause';
  return task.startedAt === null ? 'start' : 'resume';
}

const two = (n: number) => String(n).padStart(2, '0');

/** HH:MM:SS from whole seconds; hours keep growing past 99. */
export function hhmmss(ms: number): string {
  const seconds = Math.floor(Math.max(0, ms) / 1000);
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}

/** HH:MM from whole minutes. */
export function hhmm(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60000);
  return `${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;
}
