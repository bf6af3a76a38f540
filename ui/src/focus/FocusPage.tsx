// The focus page `/focus`: the header with the no-distractions mode and the settings, today's
// goal line, the pomodoro scene, and the lists of stopwatches and timers in use.

import * as Popover from '@radix-ui/react-popover';
import { ArrowsOut, GearSix, Pause, Play, Plus } from '@phosphor-icons/react';
import { useMemo, useState, type CSSProperties } from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke } from '../bridge';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { clave, t, tn } from '../i18n/translate';
import { escribir, leer } from '../lib/storage';
import { startOfToday } from '../activities/dates';
import type { Task } from '../work/activities/api';
import { ActivityChooser, ChosenButton, FocusScene } from './FocusScene';
import { FocusPrompt } from './FocusPrompt';
import { NoDistractions } from './NoDistractions';
import { usePomodoro } from '../pomodoro/PomodoroProvider';
import {
  forgottenHours,
  GOAL_KEY,
  listTime,
  minutesDisplay,
  normalizeGoal,
  parseWhole,
  readGoal,
  todayFocus,
  type FocusTask,
} from './rules';
import { useFocusData, type FocusData } from './useFocusData';
import { pomodoroView } from './views';

const MAX_ROWS = 6;

export function FocusPage() {
  const p = usePomodoro();
  const data = useFocusData();
  const [goal, setGoal] = useState(() => readGoal(leer(GOAL_KEY)));
  const [calm, setCalm] = useState(false);
  const view = pomodoroView(p);
  const known = useMemo(
    () => new Map([...data.pending, ...data.resumable].map((x) => [x.id, x])),
    [data.pending, data.resumable],
  );
  const chosen = p.taskId ? (known.get(p.taskId) ?? null) : null;
  const gone = p.taskId !== null && data.loaded && chosen === null;
  const totals = todayFocus(data.sessions, data.resumable, p, startOfToday(new Date(p.now)), p.now);
  const goalMs = goal * 3_600_000;

  return (
    <div className="focus-page">
      <header className="focus-header">
        <h1 className="focus-title">{t('Focus')}</h1>
        <TooltipButton
          className="button button-ghost"
          tooltip={t('Solo el tiempo y la actividad, a pantalla completa')}
          onClick={() => setCalm(true)}
        >
          <ArrowsOut size={ICONO.fila} aria-hidden="true" />
          {t('Sin distracciones')}
        </TooltipButton>
        <FocusSettings
          goal={goal}
          onGoal={(hours) => {
            setGoal(hours);
            escribir(GOAL_KEY, String(hours));
          }}
        />
      </header>
      <div className="focus-goal">
        <div className="focus-goal-text">
          <strong className="tabular">{minutesDisplay(totals.focusMs)}</strong>{' '}
          {t('de {meta} hoy', { meta: minutesDisplay(goalMs) })}
        </div>
        <div
          className="focus-goal-bar"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(Math.min(1, totals.focusMs / goalMs) * 100)}
          aria-label={t('Meta diaria')}
        >
          <span style={{ width: `${Math.min(1, totals.focusMs / goalMs) * 100}%` }} />
        </div>
      </div>
      <FocusScene
        view={view}
        notice={gone ? t('La actividad que tenías elegida ya no está') : null}
        chooser={
          <ActivityChooser
            title={t('Enfocado en')}
            tasks={data.pending}
            chosen={chosen}
            allowNone
            onChoose={(x) => p.setTask(x?.id ?? null)}
          >
            <ChosenButton task={chosen} />
          </ActivityChooser>
        }
      />
      <div className="focus-lists">
        <ClockList kind="cronometro" data={data} now={p.now} />
        <ClockList kind="temporizador" data={data} now={p.now} />
      </div>
      {calm && (
        <NoDistractions
          view={view}
          task={chosen}
          onExit={() => setCalm(false)}
          completedToday={totals.completed}
          known={known}
        />
      )}
      {!calm && <FocusPrompt known={known} completedToday={totals.completed} onSaved={data.replace} />}
    </div>
  );
}

function FocusSettings({ goal, onGoal }: { goal: number; onGoal: (hours: number) => void }) {
  const p = usePomodoro();
  const fields: { key: keyof typeof p.config; label: string; max: number }[] = [
    { key: 'work', label: clave('Enfoque'), max: 180 },
    { key: 'short', label: clave('Descanso'), max: 60 },
    { key: 'long', label: clave('Desc. largo'), max: 60 },
    { key: 'sessions', label: clave('Sesiones'), max: 12 },
  ];
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <TooltipButton className="button button-ghost" tooltip={null}>
          <GearSix size={ICONO.fila} aria-hidden="true" />
          {t('Ajustes de Focus')}
        </TooltipButton>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="popover focus-settings"
          align="end"
          sideOffset={4}
          collisionPadding={8}
          aria-label={t('Ajustes de Focus')}
        >
          <div className="popover-section">
            <span className="popover-label">{t('Pomodoro (minutos)')}</span>
            <div className="focus-settings-grid">
              {fields.map((f) => (
                <label key={f.key} className="focus-field">
                  <span>{t(f.label)}</span>
                  <input
                    className="inline-input tabular"
                    type="number"
                    min={1}
                    max={f.max}
                    step={1}
                    defaultValue={p.config[f.key]}
                    onChange={(event) => {
                      const value = parseWhole(event.target.value);
                      if (value !== null) p.setConfig({ ...p.config, [f.key]: value });
                    }}
                  />
                </label>
              ))}
            </div>
          </div>
          <div className="popover-section">
            <span className="popover-label">{t('Meta diaria')}</span>
            <label className="focus-goal-field">
              <input
                className="inline-input tabular"
                type="number"
                min={0.5}
                max={16}
                step={0.5}
                defaultValue={goal}
                aria-label={t('Meta diaria')}
                onChange={(event) => {
                  const value = Number(event.target.value);
                  if (Number.isFinite(value) && value > 0) onGoal(normalizeGoal(value));
                }}
              />
              <span>{t('horas de enfoque al día')}</span>
            </label>
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function ClockList({ kind, data, now }: { kind: 'cronometro' | 'temporizador'; data: FocusData; now: number }) {
  const navigate = useNavigate();
  const list = kind === 'cronometro' ? data.stopwatches : data.timers;
  const shown = list.slice(0, MAX_ROWS);
  const more = list.length - shown.length;
  const open = (task: FocusTask) => navigate(`/focus/${kind}/${task.id}`);
  // The row of an adjusted clock leaves the forgotten state, so the list keeps the toast.
  const [adjusted, setAdjusted] = useState(false);
  const onAdjusted = (task: Task | null) => {
    data.replace(task);
    setAdjusted(true);
    setTimeout(() => setAdjusted(false), TOAST_MS);
  };
  const press = async (task: Task) => {
    const action = task.runningSince !== null ? 'pauseTask' : task.startedAt === null ? 'startTask' : 'resumeTask';
    data.replace(await invoke(action, { id: task.id }));
  };
  return (
    <section className="focus-list" aria-labelledby={`focus-list-${kind}`}>
      <header className="focus-list-header">
        <h2 id={`focus-list-${kind}`}>{t(kind === 'cronometro' ? 'Cronómetros' : 'Temporizadores')}</h2>
        <ActivityChooser
          title={t(kind === 'cronometro' ? 'Cronometrar una actividad' : 'Poner un temporizador')}
          tasks={data.pending}
          chosen={null}
          allowNone={false}
          onChoose={(x) => x && open(x)}
        >
          <button type="button" className="button button-small">
            <Plus size={ICONO.fila} aria-hidden="true" />
            {t('Nuevo')}
          </button>
        </ActivityChooser>
      </header>
      {shown.length === 0 ? (
        <p className="focus-list-empty">
          {t(
            kind === 'cronometro'
              ? 'Aquí aparecen las actividades que cronometras.'
              : 'Aquí aparecen las actividades con cuenta atrás.',
          )}
        </p>
      ) : (
        <ul>
          {shown.map((task) => {
            const forgotten = forgottenHours(task, now);
            const running = task.runningSince !== null;
            const time = listTime(task, now);
            return (
              <li key={task.id} className="focus-row">
                <div className="focus-row-main">
                  <span
                    className="focus-space-dot"
                    style={{ '--dot-color': task.spaceColor } as CSSProperties}
                    aria-hidden="true"
                  />
                  <div className="focus-row-body">
                    <TooltipButton
                      className="focus-row-text"
                      tooltip={t(kind === 'cronometro' ? 'Abrir su cronómetro' : 'Abrir su temporizador')}
                      onClick={() => open(task)}
                    >
                      {task.text}
                    </TooltipButton>
                    <span className="focus-row-meta tabular">
                      {task.spaceName ? `${task.spaceName} · ${time}` : time}
                      {running && forgotten === null ? ` · ${t('en marcha')}` : ''}
                    </span>
                  </div>
                  <TooltipButton
                    className="icon-button focus-row-play"
                    tooltip={null}
                    aria-label={t(running ? 'Pausar' : 'Empezar')}
                    disabled={task.done}
                    onClick={() => void press(task)}
                  >
                    {running ? (
                      <Pause size={ICONO.fila} weight="fill" aria-hidden="true" />
                    ) : (
                      <Play size={ICONO.fila} weight="fill" aria-hidden="true" />
                    )}
                  </TooltipButton>
                </div>
                {forgotten !== null && (
                  <div className="focus-row-forgotten">
                    <span>{t('Lleva {h} h corriendo: ¿se te olvidó pararlo?', { h: forgotten })}</span>
                    <AdjustForgotten task={task} onDone={onAdjusted} />
                  </div>
                )}
              </li>
            );
          })}
          {more > 0 && <li className="focus-more">{tn(more, 'y 1 más', 'y {n} más')}</li>}
        </ul>
      )}
      {adjusted && (
        <div className="focus-toast" role="status">
          {t('Ajustado: se paró donde dijiste')}
        </div>
      )}
    </section>
  );
}

const TOAST_MS = 2200;

/** Stops a forgotten clock after the time the user says was worked; the rest does not count. */
function AdjustForgotten({ task, onDone }: { task: Task; onDone: (task: Task | null) => void }) {
  const [open, setOpen] = useState(false);
  const [hours, setHours] = useState(2);
  const [minutes, setMinutes] = useState(0);
  const clamp = (text: string, max: number) => Math.min(max, Math.max(0, Math.floor(Number(text) || 0)));
  const adjust = async () => {
    setOpen(false);
    onDone(await invoke('stopAt', { taskId: task.id, workedMs: (hours * 60 + minutes) * 60_000 }));
  };
  return (
    <>
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger asChild>
          <button type="button" className="button button-small">
            {t('Ajustar')}
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            className="popover focus-adjust"
            sideOffset={4}
            collisionPadding={8}
            aria-label={t('¿Cuánto trabajaste en ese rato?')}
          >
            <form
              onSubmit={(event) => {
                event.preventDefault();
                void adjust();
              }}
            >
              <div className="popover-title">{t('¿Cuánto trabajaste en ese rato?')}</div>
              <div className="focus-settings-grid">
                <label className="focus-field">
                  <span>{t('Horas')}</span>
                  <input
                    className="inline-input tabular"
                    type="number"
                    min={0}
                    max={24}
                    value={hours}
                    onChange={(e) => setHours(clamp(e.target.value, 24))}
                  />
                </label>
                <label className="focus-field">
                  <span>{t('Minutos')}</span>
                  <input
                    className="inline-input tabular"
                    type="number"
                    min={0}
                    max={59}
                    value={minutes}
                    onChange={(e) => setMinutes(clamp(e.target.value, 59))}
                  />
                </label>
              </div>
              <p className="focus-adjust-hint">
                {t('Se para como si lo hubieras parado entonces. El resto del rato no cuenta, tampoco en Reportes.')}
              </p>
              <button type="submit" className="button button-primary">
                {t('Parar y ajustar')}
              </button>
            </form>
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </>
  );
}
