// One activity in the table view: selection box, activity (text and badges), status, tags,
// time, and the clock button with the actions menu. The countdown editor opens in an extra
// row under the activity.

import { memo, useId } from 'react';
import { t } from '../i18n/translate';
import { ClockDisplay } from '../activities/controls/ClockDisplay';
import { CountdownEditor } from '../activities/controls/CountdownEditor';
import { PrimaryClockButton } from '../activities/controls/PrimaryClockButton';
import { StatusSelector } from '../activities/controls/StatusSelector';
import { Badges, RowMenu, TagList } from './RowMeta';
import { useSpaceActions, useSpaceStructure } from '../activities/spaceData';
import { sameRowProps, TaskText, useRowNow, type RowProps } from './TaskRow';

export function TableHeader() {
  return (
    <div className="table-row table-head" role="row">
      <span role="columnheader" className="table-check">
        <span className="visually-hidden">{t('Seleccionar actividad')}</span>
      </span>
      <span role="columnheader">{t('Actividad')}</span>
      <span role="columnheader">{t('Status')}</span>
      <span role="columnheader">{t('Tags')}</span>
      <span role="columnheader">{t('Tiempo')}</span>
      <span role="columnheader">
        <span className="visually-hidden">{t('Acciones')}</span>
      </span>
    </div>
  );
}

export const TableRow = memo(function TableRow({
  task,
  subtasks,
  leaving,
  selected,
  draggable,
  editing,
  timerOpen,
  onEditing,
  onTimerOpen,
  onOpen,
  onSelect,
}: RowProps) {
  const data = useSpaceActions();
  const { statuses } = useSpaceStructure();
  const now = useRowNow(task);
  const shownClock = task.timerMs > 0 || task.startedAt !== null || task.elapsedMs > 0;
  // The row, named after its activity, describes its controls, whose own names repeat on every row.
  const titleId = useId();
  return (
    <div
      role="none"
      className={`table-block ${leaving ? 'is-leaving' : ''} ${selected ? 'is-selected' : ''}`}
      draggable={draggable && !editing && !timerOpen}
      onDragStart={(e) => {
        e.dataTransfer.setData('text/plain', task.id);
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setDragImage(e.currentTarget, 24, 20);
      }}
    >
      <div className="table-row" role="row" id={titleId} aria-label={task.text} data-task-id={task.id}>
        <span role="cell" className="table-check">
          <input
            type="checkbox"
            className="row-select"
            checked={selected}
            aria-label={t(selected ? 'Quitar selección' : 'Seleccionar actividad')}
            aria-describedby={titleId}
            onChange={() => onSelect(task.id)}
          />
        </span>
        <span role="cell" className="table-activity" onDoubleClick={() => onEditing(task.id)}>
          <TaskText
            task={task}
            editing={editing}
            onOpen={() => onOpen(task.id)}
            onDone={(text) => {
              onEditing(null);
              if (text !== null) void data.editTask(task.id, text);
            }}
          />
          <Badges task={task} subtasks={subtasks} now={now} />
        </span>
        <span role="cell">
          <StatusSelector
            owner={task.id}
            statuses={statuses}
            statusId={task.statusId}
            onChange={(id) => void data.setTaskStatus(task.id, id)}
          />
        </span>
        <span role="cell">
          <TagList task={task} max={Number.POSITIVE_INFINITY} />
        </span>
        <span role="cell" className="table-time">
          {shownClock ? <ClockDisplay task={task} now={now} /> : '—'}
        </span>
        <span role="cell" className="table-actions">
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
        </span>
      </div>
      {timerOpen && (
        <div className="table-row table-extra" role="row">
          <span role="cell" className="table-extra-cell">
            <CountdownEditor
              key={task.timerMs}
              timerMs={task.timerMs}
              onSet={(ms) => {
                onTimerOpen(null);
                void data.setTaskTimer(task.id, ms);
              }}
            />
          </span>
        </div>
      )}
    </div>
  );
}, sameRowProps);
