// The clock's one button on a row: restart a reached countdown, else start, pause or resume.
// Done activities have none.

import { ArrowCounterClockwise, Pause, Play } from '@phosphor-icons/react';
import { IconButton } from '../../components/IconButton';
import { ICONO } from '../../components/iconSizes';
import { clave, t } from '../../i18n/translate';
import type { Task } from '../../work/activities/api';
import { accionPrincipal } from '../../work/time/clock';

const ACTIONS = {
  restart: { label: clave('Reiniciar'), Glyph: ArrowCounterClockwise },
  start: { label: clave('Iniciar'), Glyph: Play },
  pause: { label: clave('Pausar'), Glyph: Pause },
  resume: { label: clave('Reanudar'), Glyph: Play },
} as const;

export interface PrimaryClockButtonProps {
  task: Pick<Task, 'elapsedMs' | 'runningSince' | 'timerMs' | 'startedAt' | 'done'>;
  now: number;
  onStart: () => void;
  onPause: () => void;
  onResume: () => void;
  onRestart: () => void;
  /** The element naming the activity, so that the rows' many "Iniciar" can be told apart. */
  describedBy?: string;
}

export function PrimaryClockButton({
  task,
  now,
  onStart,
  onPause,
  onResume,
  onRestart,
  describedBy,
}: PrimaryClockButtonProps) {
  if (task.done) return null;
  const action = accionPrincipal(task, now);
  const { label, Glyph } = ACTIONS[action];
  const handlers = { restart: onRestart, start: onStart, pause: onPause, resume: onResume };
  return (
    <IconButton
      className={`clock-button is-${action}`}
      label={t(label)}
      aria-describedby={describedBy}
      onClick={(event) => {
        event.stopPropagation();
        handlers[action]();
      }}
    >
      <Glyph size={ICONO.fila} weight="fill" aria-hidden="true" />
    </IconButton>
  );
}
