// The holder of the one pomodoro cycle: a thin shell around the pure machine of `engine.ts`.
// It reads the stored cycle once, stores every new state, ticks once a second while the
// cycle runs (the automatic phase change, one sound for a whole catch-up), keeps the host's
// phase-end alarms in step and switches the ambient background on during focus.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../bridge';
import { clave, t } from '../i18n/translate';
import { playCue } from '../lib/cues';
import { escribir, leer } from '../lib/storage';
import { preferenciasDeAvisos } from '../prefs/notifications';
import { permisoDeAvisos } from '../work/planning/arming';
import * as engine from './engine';
import type { Nota, Phase, PomodoroConfig, PomodoroState, Tramo } from './engine';
import { ambient } from '../sound/sound';
import '../styles/focus.css';

export interface PomodoroValue {
  phase: Phase;
  config: PomodoroConfig;
  workDone: number;
  taskId: string | null;
  tramos: Tramo[];
  runningSince: number | null;
  nota: Nota | null;
  running: boolean;
  remaining: number;
  durationMs: number;
  progress: number;
  /** The instant the derived values were computed at. */
  now: number;
  toggle: () => void;
  reset: () => void;
  skip: () => void;
  setConfig: (config: PomodoroConfig) => void;
  setTask: (taskId: string | null) => void;
  descartarNota: () => void;
}

const PomodoroContext = createContext<PomodoroValue | null>(null);

export function usePomodoro(): PomodoroValue {
  const value = useContext(PomodoroContext);
  if (!value) throw new Error('usePomodoro debe usarse dentro de PomodoroProvider');
  return value;
}

/** The phase's label, a translation key. */
export const PHASE_LABEL: Readonly<Record<Phase, string>> = {
  work: clave('Enfoque'),
  short: clave('Descanso corto'),
  long: clave('Descanso largo'),
};

const ALARM_TEXTS: engine.AlarmTexts = {
  title: (ending) => t(ending === 'work' ? 'Sesión de enfoque terminada' : 'Descanso terminado'),
  body: (next, minutes) =>
    t('Empieza {fase}: {minutos} min.', { fase: t(PHASE_LABEL[next]).toLowerCase(), minutos: minutes }),
};

/** Hands the next phase ends to the host, or cancels them; failures leave the cycle alone. */
async function syncAlarms(state: PomodoroState): Promise<void> {
  try {
    if (state.runningSince === null || !preferenciasDeAvisos().pomodoro) {
      await invoke('pomodoro_disarm');
      return;
    }
    if (!(await permisoDeAvisos())) return;
    await invoke('pomodoro_arm', { alarms: engine.nextAlarms(state, ALARM_TEXTS) });
  } catch {
    /* no phase notifications this time; the next change arms again */
  }
}

interface Props {
  children: ReactNode;
  /** The clock; tests hand in their own. */
  clock?: () => number;
}

export function PomodoroProvider({ children, clock = Date.now }: Props) {
  const [clockAtMount] = useState(() => clock);
  const [state, setState] = useState<PomodoroState>(() => engine.load(leer(engine.STORAGE_KEY), clockAtMount()));
  const [now, setNow] = useState(() => clockAtMount());
  const current = useRef(state);
  const running = state.runningSince !== null;

  /**
   * Every change goes through here: the step at the current instant, then the automatic
   * phase change (every phase that ended since, one sound for all of them).
   */
  const change = useCallback(
    (step: (s: PomodoroState, at: number) => PomodoroState) => {
      const at = clockAtMount();
      const stepped = step(current.current, at);
      const { state: next, ended } = engine.catchUp(stepped, at);
      if (ended !== null) playCue(ended === 'work' ? 'success' : 'ready');
      setNow(at);
      if (next !== current.current) {
        current.current = next;
        setState(next);
      }
    },
    [clockAtMount],
  );

  // Stored whole after every change; the host's alarms follow the same change.
  const first = useRef(true);
  useEffect(() => {
    escribir(engine.STORAGE_KEY, JSON.stringify(state));
    // The state read at start is paused: nothing armed in an earlier run survives anyway.
    if (first.current && state.runningSince === null) {
      first.current = false;
      return;
    }
    first.current = false;
    void syncAlarms(state);
  }, [state]);

  // The one-second ticker, only while the cycle runs; a window coming back catches up at once.
  useEffect(() => {
    if (!running) return;
    const tick = () => change((s) => s);
    const timer = setInterval(tick, 1000);
    document.addEventListener('visibilitychange', tick);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', tick);
    };
  }, [running, change]);

  const focusRunning = running && state.phase === 'work';
  useEffect(() => {
    ambient.setPomodoroFlag(focusRunning);
  }, [focusRunning]);
  useEffect(() => () => ambient.setPomodoroFlag(false), []);

  const value = useMemo<PomodoroValue>(() => {
    const derived = engine.derive(state, now);
    return {
      phase: state.phase,
      config: state.config,
      workDone: state.workDone,
      taskId: state.taskId,
      tramos: state.tramos,
      runningSince: state.runningSince,
      nota: state.nota,
      running: derived.running,
      remaining: derived.remaining,
      durationMs: derived.durationMs,
      progress: derived.progress,
      now,
      toggle: () => {
        if (current.current.runningSince === null) void permisoDeAvisos();
        change(engine.toggle);
      },
      reset: () => change(engine.reset),
      skip: () => change(engine.skip),
      setConfig: (config) => change((s, at) => engine.setConfig(s, config, at)),
      setTask: (taskId) => change((s) => engine.setTask(s, taskId)),
      descartarNota: () => change((s) => engine.descartarNota(s)),
    };
  }, [state, now, change]);

  return <PomodoroContext.Provider value={value}>{children}</PomodoroContext.Provider>;
}
