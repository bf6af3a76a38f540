// A row's clock: the time left of a countdown or the time elapsed, with a live dot while the
// clock runs and a pause mark while it stands part-way. Hidden when there is nothing to show.

import { Pause } from '@phosphor-icons/react';
import { Tooltip } from '../../components/Tooltip';
import { ICONO } from '../../components/iconSizes';
import type { Task } from '../../work/activities/api';
import { clockView } from './rules';

export interface ClockDisplayProps {
  task: Pick<Task, 'elapsedMs' | 'runningSince' | 'timerMs' | 'startedAt' | 'done'>;
  now: number;
  /** The compact row: shown only while running or paused with time. */
  compact?: boolean;
}

export function ClockDisplay({ task, now, compact = false }: ClockDisplayProps) {
  const view = clockView(task, now, compact);
  if (!view) return null;
  const state = view.running ? 'is-running' : view.paused ? 'is-paused' : '';
  return (
    <Tooltip text={view.tooltip}>
      <span className={`clock-display tabular ${state}`} role="timer" aria-label={`${view.tooltip} ${view.time}`}>
        {view.running && <span className="clock-live" aria-hidden="true" />}
        {view.paused && <Pause className="clock-paused" size={ICONO.chico} weight="fill" aria-hidden="true" />}
        <span aria-hidden="true">{view.time}</span>
      </span>
    </Tooltip>
  );
}
