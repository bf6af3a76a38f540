// The small marks of a row's meta line: priority, subtasks, due date and completion.

import { CalendarBlank, CheckCircle, Flag, ListChecks, Repeat } from '@phosphor-icons/react';
import type { CSSProperties } from 'react';
import { Tooltip } from '../../components/Tooltip';
import { ICONO } from '../../components/iconSizes';
import { formatearHora } from '../../i18n/format';
import { t } from '../../i18n/translate';
import type { Priority } from '../../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD } from '../../work/activities/priorities';
import { dueLabel, isOverdue, priorityTooltip, subtaskTooltip } from './rules';

const colour = (value: string) => ({ '--badge-color': value }) as CSSProperties;

/** The priority's flag alone, for compact rows and cards. */
export function PriorityFlag({ priority }: { priority: Priority | null }) {
  if (!priority) return null;
  const tip = priorityTooltip(priority);
  return (
    <Tooltip text={tip}>
      <span className="priority-flag" style={colour(COLOR_PRIORIDAD[priority])} role="img" aria-label={tip}>
        <Flag size={ICONO.fila} weight="fill" aria-hidden="true" />
      </span>
    </Tooltip>
  );
}

/** The priority's flag and label. */
export function PriorityBadge({ priority }: { priority: Priority | null }) {
  if (!priority) return null;
  return (
    <Tooltip text={priorityTooltip(priority)}>
      <span className="meta-badge priority-badge" style={colour(COLOR_PRIORIDAD[priority])}>
        <Flag size={ICONO.chico} weight="fill" aria-hidden="true" />
        {t(ETIQUETA_PRIORIDAD[priority])}
      </span>
    </Tooltip>
  );
}

/** Done and total subtasks; drawn complete when all are done. Nothing without subtasks. */
export function SubtaskBadge({ done, total }: { done: number; total: number }) {
  if (total <= 0) return null;
  const tip = subtaskTooltip(done, total);
  const complete = done >= total;
  return (
    <Tooltip text={tip}>
      <span className={`meta-badge subtask-badge tabular ${complete ? 'is-complete' : ''}`} role="img" aria-label={tip}>
        <ListChecks size={ICONO.chico} weight={complete ? 'bold' : 'regular'} aria-hidden="true" />
        {done}/{total}
      </span>
    </Tooltip>
  );
}

export interface DueBadgeProps {
  dueAt: number | null;
  done: boolean;
  /** The repeat rule's label, already translated; null when the activity does not repeat. */
  repeatLabel: string | null;
  now: number;
}

/** The due date (with its time when it has one), overdue in the danger colour, and the repeat mark. */
export function DueBadge({ dueAt, done, repeatLabel, now }: DueBadgeProps) {
  if (dueAt === null) return null;
  const overdue = isOverdue(dueAt, done, now);
  return (
    <span className={`meta-badge due-badge tabular ${overdue ? 'is-overdue' : ''}`}>
      <CalendarBlank size={ICONO.chico} weight={overdue ? 'bold' : 'regular'} aria-hidden="true" />
      {dueLabel(dueAt)}
      {repeatLabel && (
        <Tooltip text={repeatLabel}>
          <span className="due-repeat" role="img" aria-label={repeatLabel}>
            <Repeat size={ICONO.chico} weight="bold" aria-hidden="true" />
          </span>
        </Tooltip>
      )}
    </span>
  );
}

/** "Completada" and the time of day it was finished, for done activities. */
export function CompletedBadge({ finishedAt }: { finishedAt: number | null }) {
  return (
    <span className="meta-badge completed-badge tabular">
      <CheckCircle size={ICONO.chico} weight="fill" aria-hidden="true" />
      {t('Completada')}
      {finishedAt !== null && ` ${formatearHora(finishedAt)}`}
    </span>
  );
}
