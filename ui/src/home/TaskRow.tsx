// One activity in the list view: done check (or selection box), text, the meta line with
// status, tags and badges, the clock, the clock button and the actions menu.

import { Check, Flag, PushPin } from '@phosphor-icons/react';
import { memo, useId, useLayoutEffect, useRef, type DragEvent } from 'react';
import { handFocusOn } from '../lib/focus';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { COLOR_PRIORIDAD } from '../work/activities/priorities';
import { ClockDisplay } from '../activities/controls/ClockDisplay';
import { CountdownEditor } from '../activities/controls/CountdownEditor';
import { PrimaryClockButton } from '../activities/controls/PrimaryClockButton';
import { useSpaceActions, useSpaceStructure } from '../activities/spaceData';
import { useScreenNow } from './useTicker';
import { RowMenu, RowMeta } from './RowMeta';
import { LIMITS } from '../work/limits';

/**
 * What a list or table row draws from. Rows are drawn again only when one of these changes,
 * so every value is plain or stable: a change to one activity redraws its own row only.
 */
export interface RowProps {
  task: Task;
  subtasks: readonly Task[];
  /** Just completed here: struck through while it leaves. */
  leaving: boolean;
  selected: boolean;
  /** Selection mode: a selection box instead of the done check. */
  selecting: boolean;
  compact: boolean;
  draggable: boolean;
  /** Its text is being edited in place. */
  editing: boolean;
  /** Its countdown editor is open. */
  timerOpen: boolean;
  /** Starts (the activity's id) or ends (null) the edit in place. */
  onEditing: (id: string | null) => void;
  /** Opens (the activity's id) or closes (null) the countdown editor. */
  onTimerOpen: (id: string | null) => void;
  /**
   * Completes or reopens, keeping a completed row in place for a moment; `leaving` says the
   * row was just completed here (a second click takes the completion back).
   */
  onToggleDone: (task: Task, leaving: boolean) => void;
  onOpen: (id: string) => void;
  onSelect: (id: string) => void;
}

/** Equal row props, subtasks compared by their records (the holder rebuilds the lists on each change). */
export function sameRowProps<P extends { subtasks: readonly Task[] }>(a: P, b: P): boolean {
  for (const key of Object.keys(a) as (keyof P)[]) {
    if (key !== 'subtasks' && a[key] !== b[key]) return false;
  }
  const x = a.subtasks;
  const y = b.subtasks;
  if (x === y) return true;
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i += 1) if (x[i] !== y[i]) return false;
  return true;
}

/** The time a row draws with: every second while its clock runs, else once a minute. */
export function useRowNow(task: Pick<Task, 'runningSince' | 'done'>): number {
  return useScreenNow(task.runningSince !== null && !task.done);
}

export function TaskText({
  task,
  editing,
  onOpen,
  onDone,
}: {
  task: Task;
  editing: boolean;
  onOpen: () => void;
  /** The edit ended: with the new text, or null when it was cancelled, emptied or left as it was. */
  onDone: (text: string | null) => void;
}) {
  const finish = (value: string) => onDone(value.trim() && value.trim() !== task.text ? value : null);
  if (editing) {
    return (
      <input
        className="inline-input row-edit"
        // The field exists because the user just asked to edit.
        autoFocus
        defaultValue={task.text}
        aria-label={t('Editar')}
        maxLength={LIMITS.maxNameLength}
        onKeyDown={(e) => {
          if (e.key === 'Enter') finish(e.currentTarget.value);
          if (e.key === 'Escape') {
            e.stopPropagation();
            onDone(null);
          }
        }}
        onBlur={(e) => finish(e.currentTarget.value)}
      />
    );
  }
  return (
    <Tooltip text={t('Ver detalles')}>
      <button type="button" className="row-text" onClick={onOpen}>
        {task.pinned && <PushPin size={ICONO.chico} weight="fill" className="row-pin" aria-label={t('Fijada')} />}
        {task.text}
      </button>
    </Tooltip>
  );
}

export const TaskRow = memo(function TaskRow({
  task,
  subtasks,
  leaving,
  selected,
  selecting,
  compact,
  draggable,
  editing,
  timerOpen,
  onEditing,
  onTimerOpen,
  onToggleDone,
  onOpen,
  onSelect,
}: RowProps) {
  const data = useSpaceActions();
  const { statuses } = useSpaceStructure();
  const now = useRowNow(task);
  const status = statuses.find((s) => s.id === task.statusId);
  // A row that leaves (completed, deleted, filtered out) while it holds the focus hands it on
  // to its neighbour instead of dropping it to the page.
  const article = useRef<HTMLElement>(null);
  // The row, named after its activity, describes its controls, whose own names repeat on every row.
  const titleId = useId();
  useLayoutEffect(() => {
    const node = article.current;
    return () => {
      if (node) handFocusOn(node, 'article.task-row');
    };
  }, []);

  const onDragStart = (e: DragEvent<HTMLElement>) => {
    e.dataTransfer.setData('text/plain', task.id);
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setDragImage(e.currentTarget, 24, 20);
  };

  return (
    <article
      ref={article}
      id={titleId}
      data-task-id={task.id}
      className={`task-row ${compact ? 'is-compact' : ''} ${leaving ? 'is-leaving' : ''} ${task.done ? 'is-done' : ''} ${selected ? 'is-selected' : ''}`}
      style={status ? { borderLeftColor: status.color } : undefined}
      draggable={draggable && !editing && !timerOpen}
      onDragStart={onDragStart}
      aria-label={task.text}
    >
      {selecting ? (
        <input
          type="checkbox"
          className="row-select"
          checked={selected}
          aria-label={t(selected ? 'Quitar selección' : 'Seleccionar actividad')}
          onChange={() => onSelect(task.id)}
        />
      ) : (
        <button
          type="button"
          role="checkbox"
          aria-checked={task.done || leaving}
          className="done-check"
          aria-label={t(task.done || leaving ? 'Marcar como pendiente' : 'Marcar como completada')}
          aria-describedby={titleId}
          onClick={() => onToggleDone(task, leaving)}
        >
          {(task.done || leaving) && <Check size={ICONO.chico} weight="bold" aria-hidden="true" />}
        </button>
      )}
      <div className="row-body">
        <div className="row-line">
          {compact && task.priority && (
            <Flag size={ICONO.chico} weight="fill" color={COLOR_PRIORIDAD[task.priority]} aria-hidden="true" />
          )}
          <TaskText
            task={task}
            editing={editing}
            onOpen={() => onOpen(task.id)}
            onDone={(text) => {
              onEditing(null);
              if (text !== null) void data.editTask(task.id, text);
            }}
          />
        </div>
        {!compact && <RowMeta task={task} subtasks={subtasks} now={now} />}
      </div>
      <ClockDisplay task={task} now={now} compact={compact} />
      {!task.done && (
        <PrimaryClockButton
          task={task}
          now={now}
          onStart={() => void data.startTask(task.id)}
          onPause={() => void data.pauseTask(task.id)}
          onResume={() => void data.resumeTask(task.id)}
          onRestart={() => void data.restartTask(task.id)}
          describedBy={titleId}
        />
      )}
      <RowMenu
        task={task}
        describedBy={titleId}
        onEdit={() => onEditing(task.id)}
        onTimer={() => onTimerOpen(timerOpen ? null : task.id)}
        onOpen={onOpen}
      />
      {timerOpen && (
        <div className="row-timer">
          <CountdownEditor
            key={task.timerMs}
            timerMs={task.timerMs}
            onSet={(ms) => {
              onTimerOpen(null);
              void data.setTaskTimer(task.id, ms);
            }}
          />
        </div>
      )}
    </article>
  );
}, sameRowProps);
