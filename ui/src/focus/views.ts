// The session view: one record per clock (the pomodoro, an activity's stopwatch or its
// countdown) that every focus screen draws from, so the ring, the no-distractions mode and
// the keys behave the same whichever clock is shown.

import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { cuentaAtrasCumplida, hhmmss, transcurrido } from '../work/time/clock';
import { formatRemaining } from '../pomodoro/engine';
import type { PomodoroValue } from '../pomodoro/PomodoroProvider';
import { PHASE_LABEL } from '../pomodoro/PomodoroProvider';
import { phaseColours } from '../pomodoro/phaseColours';

export type Estado = 'corriendo' | 'pausado' | 'listo';
export type Modo = 'pomodoro' | 'cronometro' | 'temporizador';

export interface SessionView {
  modo: Modo;
  rotulo: string;
  descanso: boolean;
  tiempo: string;
  progreso: number;
  /** CSS colour values; the accent's are its custom properties. */
  color: string;
  relleno: string;
  tinta: string;
  corriendo: boolean;
  estado: Estado;
  cumplido: boolean;
  disponible: boolean;
  alternar: () => void;
  reiniciar: () => void;
  terminar: () => void;
  saltar?: () => void;
  minutos?: number;
  elegirMinutos?: (m: number) => void;
}

export function pomodoroView(p: PomodoroValue): SessionView {
  const elapsed = p.durationMs - p.remaining;
  const estado: Estado = p.running ? 'corriendo' : elapsed > 0 ? 'pausado' : 'listo';
  return {
    modo: 'pomodoro',
    rotulo: t(PHASE_LABEL[p.phase]),
    descanso: p.phase !== 'work',
    tiempo: formatRemaining(p.remaining),
    progreso: p.progress,
    ...phaseColours(p.phase),
    corriendo: p.running,
    estado,
    cumplido: false,
    disponible: true,
    alternar: p.toggle,
    reiniciar: p.reset,
    terminar: p.reset,
    saltar: p.skip,
  };
}

export interface ClockActions {
  start: () => void;
  pause: () => void;
  resume: () => void;
  /** Zero total and stopped. */
  reset: () => void;
  /** Forget the paused-here mark and pause a running clock. */
  end: () => void;
  /** A countdown of `minutes` from now, then running. */
  countdown: (minutes: number, run: boolean) => void;
}

const ACCENT = { color: 'var(--accent)', relleno: 'var(--accent-solid)', tinta: 'var(--on-accent-solid)' };

function estadoOf(task: Task | null, pausedHere: boolean): Estado {
  if (task?.runningSince != null) return 'corriendo';
  return task && pausedHere ? 'pausado' : 'listo';
}

/** Start, resume or pause, as the clock's state calls for. */
function toggleClock(task: Task, act: ClockActions): void {
  if (task.runningSince !== null) act.pause();
  else if (task.startedAt === null) act.start();
  else act.resume();
}

/** `pausedHere`: the clock was paused on this page (paused elsewhere, it shows as ready). */
export function stopwatchView(task: Task | null, now: number, pausedHere: boolean, act: ClockActions): SessionView {
  const estado = estadoOf(task, pausedHere);
  return {
    modo: 'cronometro',
    rotulo: t('Cronómetro'),
    descanso: false,
    tiempo: hhmmss(task ? transcurrido(task, now) : 0),
    // An hour makes a full turn, then the ring starts over.
    progreso: task ? (transcurrido(task, now) % 3_600_000) / 3_600_000 : 0,
    ...ACCENT,
    corriendo: estado === 'corriendo',
    estado,
    cumplido: false,
    disponible: task !== null,
    alternar: () => task && toggleClock(task, act),
    reiniciar: act.reset,
    terminar: act.end,
  };
}

/** The timer's minutes: the remembered ones, else what remains (whole minutes, at least 1), else 15. */
export function timerMinutes(task: Task | null, now: number, remembered: number | null): number {
  if (remembered !== null) return remembered;
  if (task && task.timerMs > 0) {
    const left = Math.max(0, task.timerMs - transcurrido(task, now));
    if (left > 0) return Math.max(1, Math.round(left / 60_000));
  }
  return DEFAULT_MINUTES;
}

const DEFAULT_MINUTES = 15;

export function timerView(
  task: Task | null,
  now: number,
  pausedHere: boolean,
  remembered: number | null,
  act: ClockActions,
): SessionView {
  const estado = estadoOf(task, pausedHere);
  const minutos = timerMinutes(task, now, remembered);
  const hasCountdown = task !== null && task.timerMs > 0;
  const reached = task !== null && cuentaAtrasCumplida(task, now);
  const displayed = hasCountdown ? Math.max(0, task.timerMs - transcurrido(task, now)) : minutos * 60_000;
  const total = remembered !== null ? remembered * 60_000 : hasCountdown ? task.timerMs : 0;
  return {
    modo: 'temporizador',
    rotulo: t(reached ? 'Tiempo cumplido' : 'Temporizador'),
    descanso: false,
    tiempo: formatRemaining(displayed),
    progreso: hasCountdown && total > 0 ? Math.max(0, Math.min(1, 1 - displayed / total)) : 0,
    ...ACCENT,
    corriendo: estado === 'corriendo',
    estado,
    cumplido: reached,
    disponible: task !== null,
    alternar: () => {
      if (!task) return;
      if (!hasCountdown || reached) act.countdown(minutos, true);
      else toggleClock(task, act);
    },
    reiniciar: () => act.countdown(minutos, false),
    terminar: act.end,
    minutos,
    elegirMinutos: (m) => act.countdown(m, false),
  };
}
