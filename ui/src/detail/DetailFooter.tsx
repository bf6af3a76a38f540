// The detail's footer: the clock's button, its time (the countdown left or the time elapsed,
// seconds drawn apart), a summary of the recorded sessions, and the countdown's button. Done
// activities keep their time on show with both buttons disabled.

import { ArrowCounterClockwise, Pause, Play, Timer, Target } from '@phosphor-icons/react';
import { useNavigate } from 'react-router-dom';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { TooltipButton } from '../components/TooltipButton';
import { t } from '../i18n/translate';
import { CountdownPicker } from '../activities/controls/Pickers';
import { useSpaceData } from '../activities/spaceData';
import type { Task } from '../work/activities/api';
import type { SessionDay } from '../work/time/api';
import { hhmmss, tiempoMostrado } from '../work/time/clock';
import { formatRemaining } from '../pomodoro/engine';
import { usePomodoro } from '../pomodoro/PomodoroProvider';
import { countdownButton, footerSummary, playButton, todayTotal } from './rules';

const GLYPHS = { restart: ArrowCounterClockwise, pause: Pause, resume: Play, start: Play } as const;

export function DetailFooter({ task, now, days }: { task: Task; now: number; days: readonly SessionDay[] }) {
  const data = useSpaceData();
  const play = playButton(task, now);
  const Glyph = GLYPHS[play.action];
  const actions = {
    restart: data.restartTask,
    pause: data.pauseTask,
    resume: data.resumeTask,
    start: data.startTask,
  };
  const time = hhmmss(tiempoMostrado(task, now));
  const sessions = days.reduce((n, d) => n + d.sessions.length, 0);
  const countdown = countdownButton(task.timerMs);
  const running = task.runningSince !== null;

  return (
    <footer className="detail-footer">
      <IconButton
        className={`detail-play is-${play.action}`}
        label={play.label}
        disabled={task.done}
        onClick={() => void actions[play.action](task.id)}
      >
        <Glyph size={ICONO.barra} weight="fill" aria-hidden="true" />
      </IconButton>
      <div className="detail-clock">
        <span className={`detail-time tabular ${running ? 'is-running' : ''}`} role="timer" aria-label={time}>
          <span aria-hidden="true">{time.slice(0, -3)}</span>
          <span className="detail-seconds" aria-hidden="true">
            {time.slice(-3)}
          </span>
        </span>
        <span className="detail-summary">{footerSummary(task, now, sessions, todayTotal(days, now))}</span>
      </div>
      <CountdownPicker timerMs={task.timerMs} onSet={(ms) => void data.setTaskTimer(task.id, ms)}>
        <TooltipButton
          className={`button button-small detail-countdown ${task.timerMs > 0 ? 'is-set' : ''}`}
          tooltip={countdown.tooltip}
          disabled={task.done}
        >
          <Timer size={ICONO.fila} aria-hidden="true" />
          {countdown.label}
        </TooltipButton>
      </CountdownPicker>
      <PomodoroShortcut task={task} />
    </footer>
  );
}

/**
 * The pomodoro with this activity: its time left while it runs for it (a press opens Focus),
 * else a button that makes it the pomodoro's activity and starts a focus phase (or, during a
 * break, opens Focus).
 */
function PomodoroShortcut({ task }: { task: Task }) {
  const p = usePomodoro();
  const navigate = useNavigate();
  if (p.running && p.taskId === task.id) {
    return (
      <TooltipButton
        className="button button-small detail-pomodoro is-running"
        tooltip={t('Ver en Focus')}
        onClick={() => navigate('/focus')}
      >
        <Target size={ICONO.fila} aria-hidden="true" />
        <span className="tabular">{t('Pomodoro {tiempo}', { tiempo: formatRemaining(p.remaining) })}</span>
      </TooltipButton>
    );
  }
  return (
    <TooltipButton
      className="button button-small detail-pomodoro"
      tooltip={t('Un pomodoro con esta actividad como foco')}
      disabled={task.done}
      onClick={() => {
        p.setTask(task.id);
        if (p.phase !== 'work') navigate('/focus');
        else if (!p.running) p.toggle();
      }}
    >
      <Target size={ICONO.fila} aria-hidden="true" />
      {t('Iniciar pomodoro')}
    </TooltipButton>
  );
}
