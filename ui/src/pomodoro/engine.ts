// The pomodoro cycle as pure functions of (state, time): every transition takes the instant
// it happens at, so the holder, the alarm list and the tests all move the same machine and
// nothing depends on a background timer. The state is what web storage keeps.

export type Phase = 'work' | 'short' | 'long';

export interface PomodoroConfig {
  work: number;
  short: number;
  long: number;
  sessions: number;
}

/** One stretch the cycle ran; `completa` only on a focus stretch that completed a session. */
export interface Tramo {
  fase: Phase;
  desde: number;
  hasta: number;
  completa?: true;
}

/** A pending "what did you get done?" prompt after a completed focus session. */
export interface Nota {
  taskId: string;
  at: number;
}

export interface PomodoroState {
  phase: Phase;
  runningSince: number | null;
  elapsedMs: number;
  workDone: number;
  config: PomodoroConfig;
  taskId: string | null;
  tramos: Tramo[];
  nota: Nota | null;
}

export const STORAGE_KEY = 'mirel-pomodoro';
export const DEFAULT_CONFIG: PomodoroConfig = { work: 25, short: 5, long: 15, sessions: 4 };
const MAXIMOS: PomodoroConfig = { work: 180, short: 60, long: 60, sessions: 12 };
const MINUTE = 60_000;
/** Stretches older than this are dropped whenever stretches are recorded. */
const KEEP_MS = 2160 * MINUTE;
/** A focus phase counts as a session once it has run this long. */
const COUNTS_FROM_MS = MINUTE;
/** The most phase ends one catch-up walks through (the window asleep for days stops there). */
const CATCH_UP_LIMIT = 64;
export const ALARM_COUNT = 8;

export const INITIAL_STATE: PomodoroState = {
  phase: 'work',
  runningSince: null,
  elapsedMs: 0,
  workDone: 0,
  config: DEFAULT_CONFIG,
  taskId: null,
  tramos: [],
  nota: null,
};

const isPhase = (value: unknown): value is Phase => value === 'work' || value === 'short' || value === 'long';
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** Whole numbers within range; anything missing, not a number or below 1 takes its default. */
export function normalizeConfig(raw: unknown): PomodoroConfig {
  const object = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>) : {};
  const member = (name: keyof PomodoroConfig) => {
    const value = object[name];
    if (!isNumber(value) || value < 1) return DEFAULT_CONFIG[name];
    return Math.min(MAXIMOS[name], Math.round(value));
  };
  return { work: member('work'), short: member('short'), long: member('long'), sessions: member('sessions') };
}

export function phaseMinutes(config: PomodoroConfig, phase: Phase): number {
  return config[phase];
}

export function phaseDuration(config: PomodoroConfig, phase: Phase): number {
  return Math.max(1, phaseMinutes(config, phase)) * MINUTE;
}

export interface Derived {
  durationMs: number;
  elapsed: number;
  remaining: number;
  progress: number;
  running: boolean;
}

export function derive(state: PomodoroState, now: number): Derived {
  const durationMs = phaseDuration(state.config, state.phase);
  const elapsed = Math.max(0, state.elapsedMs + (state.runningSince !== null ? now - state.runningSince : 0));
  return {
    durationMs,
    elapsed,
    remaining: Math.max(0, durationMs - elapsed),
    progress: Math.min(1, elapsed / durationMs),
    running: state.runningSince !== null,
  };
}

/** Drops stretches older than 36 hours and, while running, closes the current one at t. */
export function recordTramos(state: PomodoroState, t: number, completa: boolean): Tramo[] {
  const kept = state.tramos.filter((s) => s.hasta >= t - KEEP_MS);
  if (state.runningSince !== null && t > state.runningSince) {
    const tramo: Tramo = { fase: state.phase, desde: state.runningSince, hasta: t };
    if (completa) tramo.completa = true;
    kept.push(tramo);
  }
  return kept;
}

/** Ends the current phase at t and moves to the next one, running if this one ran. */
export function advance(state: PomodoroState, t: number): PomodoroState {
  let phase: Phase = 'work';
  let workDone = state.workDone;
  if (state.phase === 'work') {
    workDone += 1;
    if (workDone >= state.config.sessions) {
      phase = 'long';
      workDone = 0;
    } else {
      phase = 'short';
    }
  }
  const completed = state.phase === 'work' && derive(state, t).elapsed >= COUNTS_FROM_MS;
  const tramos = recordTramos(state, t, completed);
  // Skipped while paused, the session still counts: a zero-length marker says so.
  if (completed && state.runningSince === null) tramos.push({ fase: 'work', desde: t, hasta: t, completa: true });
  return {
    ...state,
    phase,
    workDone,
    tramos,
    elapsedMs: 0,
    runningSince: state.runningSince !== null ? t : null,
    nota: completed && state.taskId !== null ? { taskId: state.taskId, at: t } : state.nota,
  };
}

/** Starts or resumes the phase at t, or pauses it and closes its stretch. */
export function toggle(state: PomodoroState, t: number): PomodoroState {
  if (state.runningSince === null) return { ...state, runningSince: t };
  return {
    ...state,
    tramos: recordTramos(state, t, false),
    elapsedMs: state.elapsedMs + Math.max(0, t - state.runningSince),
    runningSince: null,
  };
}

/** Back to the start of the current phase, paused. */
export function reset(state: PomodoroState, t: number): PomodoroState {
  return { ...state, tramos: recordTramos(state, t, false), elapsedMs: 0, runningSince: null };
}

export function skip(state: PomodoroState, t: number): PomodoroState {
  return advance(state, t);
}

/** New lengths: the current phase stops and rewinds. */
export function setConfig(state: PomodoroState, raw: unknown, t: number): PomodoroState {
  return {
    ...state,
    config: normalizeConfig(raw),
    tramos: recordTramos(state, t, false),
    elapsedMs: 0,
    runningSince: null,
  };
}

export function setTask(state: PomodoroState, taskId: string | null): PomodoroState {
  return { ...state, taskId };
}

export function descartarNota(state: PomodoroState): PomodoroState {
  return { ...state, nota: null };
}

/** The instant the running phase ends; null while paused. */
function phaseEnd(state: PomodoroState): number | null {
  if (state.runningSince === null) return null;
  return state.runningSince + (phaseDuration(state.config, state.phase) - state.elapsedMs);
}

export interface CatchUp {
  state: PomodoroState;
  /** The phase that ended first, for its sound; null when nothing ended. */
  ended: Phase | null;
}

/**
 * Places a running cycle in the phase it would be in at `now`, each phase end at its exact
 * instant. The caller plays one sound for the whole walk, after the first phase that ended.
 */
export function catchUp(state: PomodoroState, now: number): CatchUp {
  let current = state;
  let ended: Phase | null = null;
  for (let i = 0; i < CATCH_UP_LIMIT; i++) {
    const boundary = phaseEnd(current);
    if (boundary === null || boundary > now) break;
    ended ??= current.phase;
    current = { ...advance(current, boundary), runningSince: boundary };
  }
  return { state: current, ended };
}

export interface AlarmTexts {
  title: (ending: Phase) => string;
  body: (next: Phase, minutes: number) => string;
}

export interface PhaseAlarm {
  at: number;
  title: string;
  body: string;
}

/** The next eight phase ends of a running cycle, in ascending time; none while paused. */
export function nextAlarms(state: PomodoroState, texts: AlarmTexts): PhaseAlarm[] {
  let at = phaseEnd(state);
  if (at === null) return [];
  const alarms: PhaseAlarm[] = [];
  let s = state;
  for (let i = 0; i < ALARM_COUNT; i++) {
    const n = advance(s, at);
    alarms.push({
      at,
      title: texts.title(s.phase),
      body: texts.body(n.phase, Math.round(phaseMinutes(n.config, n.phase))),
    });
    s = n;
    at += phaseDuration(n.config, n.phase);
  }
  return alarms;
}

function validTramo(value: unknown): value is Tramo {
  if (typeof value !== 'object' || value === null) return false;
  const s = value as Record<string, unknown>;
  return isPhase(s.fase) && isNumber(s.desde) && isNumber(s.hasta) && s.hasta >= s.desde;
}

/**
 * The stored cycle as it comes back at `now`: a cycle that was running returns paused, the
 * time that passed meanwhile counted up to the end of its phase; invalid parts take their
 * initial values.
 */
export function load(raw: string | null, now: number): PomodoroState {
  let stored: unknown = null;
  try {
    stored = raw === null ? null : JSON.parse(raw);
  } catch {
    stored = null;
  }
  if (typeof stored !== 'object' || stored === null) return INITIAL_STATE;
  const s = stored as Record<string, unknown>;
  const config = normalizeConfig(s.config);
  const phase: Phase = s.phase === 'short' || s.phase === 'long' ? s.phase : 'work';
  let elapsedMs = isNumber(s.elapsedMs) ? s.elapsedMs : 0;
  if (isNumber(s.runningSince)) elapsedMs = Math.min(elapsedMs + (now - s.runningSince), phaseDuration(config, phase));
  const nota = s.nota as Record<string, unknown> | null | undefined;
  return {
    phase,
    runningSince: null,
    elapsedMs: Math.max(0, elapsedMs),
    workDone: isNumber(s.workDone) ? s.workDone : 0,
    config,
    taskId: typeof s.taskId === 'string' ? s.taskId : null,
    tramos: Array.isArray(s.tramos)
      ? s.tramos.filter(validTramo).map((x) => {
          const tramo: Tramo = { fase: x.fase, desde: x.desde, hasta: x.hasta };
          if (x.completa === true) tramo.completa = true;
          return tramo;
        })
      : [],
    nota:
      typeof nota === 'object' && nota !== null && typeof nota.taskId === 'string' && isNumber(nota.at)
        ? { taskId: nota.taskId, at: nota.at }
        : null,
  };
}

const two = (n: number) => String(n).padStart(2, '0');

/** A remaining time in whole seconds rounded up: MM:SS under an hour, else H:MM:SS. */
export function formatRemaining(ms: number): string {
  const seconds = Math.ceil(Math.max(0, ms) / 1000);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor(seconds / 60) % 60;
  const s = seconds % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(Math.floor(seconds / 60))}:${two(s)}`;
}
