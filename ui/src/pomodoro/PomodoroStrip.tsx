// The pomodoro half of the space screen's strip: the phase (with the session during focus),
// the time left, start/pause, and a bar that empties as the phase runs. "Pomodoro" leads to
// the focus page.

import { Pause, Play } from '@phosphor-icons/react';
import type { CSSProperties } from 'react';
import { Link } from 'react-router-dom';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import { formatRemaining } from './engine';
import { PHASE_LABEL, usePomodoro } from './PomodoroProvider';
import { phaseColours } from './phaseColours';

export function PomodoroStrip() {
  const p = usePomodoro();
  const fase = t(PHASE_LABEL[p.phase]);
  const label =
    p.phase === 'work'
      ? t('{fase} · {n} de {total}', { fase, n: Math.min(p.workDone + 1, p.config.sessions), total: p.config.sessions })
      : fase;
  return (
    <section
      className="pomodoro-strip"
      aria-label={t('Pomodoro')}
      style={{ '--clock-color': phaseColours(p.phase).color } as CSSProperties}
    >
      <div className="pomodoro-strip-row">
        <Link className="pomodoro-strip-link" to="/focus">
          {t('Pomodoro')}
        </Link>
        <span className="pomodoro-strip-phase">{label}</span>
        <span className="pomodoro-strip-time tabular" role="timer">
          {formatRemaining(p.remaining)}
        </span>
        <IconButton label={t(p.running ? 'Pausar' : 'Iniciar')} onClick={p.toggle}>
          {p.running ? (
            <Pause size={ICONO.fila} weight="fill" aria-hidden="true" />
          ) : (
            <Play size={ICONO.fila} weight="fill" aria-hidden="true" />
          )}
        </IconButton>
      </div>
      <div className="pomodoro-strip-bar" aria-hidden="true">
        <span style={{ width: `${(1 - p.progress) * 100}%` }} />
      </div>
    </section>
  );
}
