// An activity's clock on a page of its own (`/focus/cronometro/:taskId`, `/focus/temporizador/:taskId`):
// the same scene as the pomodoro's, driving the activity's stopwatch or countdown. While the
// activity's clock runs here, the ambient background plays.

import { ArrowLeft, ArrowsOut } from '@phosphor-icons/react';
import { useEffect, useMemo, useState } from 'react';
import { Navigate, useNavigate, useParams } from 'react-router-dom';
import { invoke } from '../bridge';
import { ConfirmDialog } from '../components/Dialog';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { t } from '../i18n/translate';
import { escribir, leer } from '../lib/storage';
import { useNow } from '../lib/useNow';
import { transcurrido } from '../work/time/clock';
import { ActivityChooser, ChosenButton, FocusScene } from './FocusScene';
import { NoDistractions } from './NoDistractions';
import { storedTimerMinutes, TIMER_KEY } from './rules';
import { ambient } from '../sound/sound';
import { useFocusData } from './useFocusData';
import { stopwatchView, timerView, type ClockActions } from './views';

const MODOS = new Set(['cronometro', 'temporizador']);

export function ClockPage() {
  const { modo, taskId } = useParams();
  if (!modo || !MODOS.has(modo) || !taskId) return <Navigate to="/focus" replace />;
  return <ClockScreen key={`${modo}/${taskId}`} modo={modo as 'cronometro' | 'temporizador'} taskId={taskId} />;
}

function ClockScreen({ modo, taskId }: { modo: 'cronometro' | 'temporizador'; taskId: string }) {
  const navigate = useNavigate();
  const data = useFocusData();
  const ticker = useNow(true);
  const [calm, setCalm] = useState(false);
  const [confirmReset, setConfirmReset] = useState(false);
  const known = useMemo(
    () => new Map([...data.pending, ...data.resumable].map((x) => [x.id, x])),
    [data.pending, data.resumable],
  );
  const task = known.get(taskId) ?? null;
  const [pausedHere, setPausedHere] = useState(false);
  // The countdown last set here, remembered while the activity's countdown is the one set.
  const [remembered, setRemembered] = useState<{ timerMs: number; minutos: number } | null>(null);
  const rememberedMinutes = task
    ? remembered && remembered.timerMs === task.timerMs
      ? remembered.minutos
      : storedTimerMinutes(leer(TIMER_KEY), task)
    : null;

  const running = task?.runningSince != null;
  useEffect(() => {
    ambient.setClockFlag(running);
  }, [running]);
  useEffect(() => () => ambient.setClockFlag(false), []);

  const run = async (command: 'startTask' | 'pauseTask' | 'resumeTask') => {
    if (!task) return;
    setPausedHere(command === 'pauseTask');
    data.replace(await invoke(command, { id: task.id }));
  };
  /** A countdown of `m` minutes from now, remembered with the length the core gave it. */
  const setCountdown = async (m: number, start: boolean) => {
    if (!task) return;
    const saved = await invoke('setTaskCountdown', { id: task.id, ms: m * 60_000, start });
    if (saved) remember(m, saved.timerMs);
    data.replace(saved);
  };
  const remember = (m: number, timerMs: number) => {
    setRemembered({ timerMs, minutos: m });
    escribir(TIMER_KEY, JSON.stringify({ taskId, timerMs, minutos: m }));
  };

  const actions: ClockActions = {
    start: () => void run('startTask'),
    pause: () => void run('pauseTask'),
    resume: () => void run('resumeTask'),
    end: () => {
      setPausedHere(false);
      if (running) void invoke('pauseTask', { id: taskId }).then(data.replace);
    },
    reset: () => void invoke('resetTask', { id: taskId }).then(data.replace),
    countdown: (m, start) => void setCountdown(m, start),
  };
  const view =
    modo === 'cronometro'
      ? stopwatchView(task, ticker, pausedHere, actions)
      : timerView(task, ticker, pausedHere, rememberedMinutes, actions);
  if (modo === 'cronometro' && task && transcurrido(task, ticker) > 0) view.reiniciar = () => setConfirmReset(true);

  return (
    <div className="focus-page">
      <header className="focus-header">
        <TooltipButton className="button button-ghost" tooltip={null} onClick={() => navigate('/focus')}>
          <ArrowLeft size={ICONO.fila} aria-hidden="true" />
          {t('Focus')}
        </TooltipButton>
        <h1 className="focus-title">{t(modo === 'cronometro' ? 'Cronómetro' : 'Temporizador')}</h1>
        <TooltipButton
          className="button button-ghost"
          tooltip={t('Solo el tiempo y la actividad, a pantalla completa')}
          disabled={!task}
          onClick={() => setCalm(true)}
        >
          <ArrowsOut size={ICONO.fila} aria-hidden="true" />
          {t('Sin distracciones')}
        </TooltipButton>
      </header>
      {data.loaded && !task && <p className="focus-notice">{t('Esta actividad ya no está: se terminó o se borró.')}</p>}
      <FocusScene
        view={view}
        chooser={
          <ActivityChooser
            title={t('Enfocado en')}
            tasks={data.pending}
            chosen={task}
            allowNone={false}
            onChoose={(x) => x && navigate(`/focus/${modo}/${x.id}`, { replace: true })}
          >
            <ChosenButton task={task} />
          </ActivityChooser>
        }
      />
      {calm && (
        <NoDistractions view={view} task={task} onExit={() => setCalm(false)} completedToday={0} known={known} />
      )}
      <ConfirmDialog
        open={confirmReset}
        onOpenChange={setConfirmReset}
        title={t('¿Poner el cronómetro a cero?')}
        confirmLabel={t('Poner a cero')}
        danger
        onConfirm={() => actions.reset()}
      >
        {t('El contador de «{tarea}» vuelve a 00:00:00. Lo que ya trabajaste sigue contando en Reportes.', {
          tarea: task?.text ?? '',
        })}
      </ConfirmDialog>
    </div>
  );
}
