// The kanban view: one column per status (and "no status" when needed), cards ordered by
// their position; cards are dragged between and within columns. Each column is virtualised.

import { useVirtualizer } from '@tanstack/react-virtual';
import { Check, PushPin } from '@phosphor-icons/react';
import {
  memo,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
} from 'react';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { ClockDisplay } from '../activities/controls/ClockDisplay';
import { CountdownEditor } from '../activities/controls/CountdownEditor';
import { PriorityFlag } from '../activities/controls/Badges';
import { PrimaryClockButton } from '../activities/controls/PrimaryClockButton';
import { statusName } from '../activities/controls/rules';
import { Badges, RowMenu, TagList } from './RowMeta';
import { useSpaceActions, useSpaceData } from '../activities/spaceData';
import { sameRowProps, TaskText, useRowNow } from './TaskRow';
import type { ScreenState } from './useScreenState';
import { columnas, posicionAlSoltar, type Columna } from './viewModel';

const NO_SUBTASKS: Task[] = [];
/** The card a key press just sent to another column: it takes the focus when it is drawn there. */
let focusOnArrival: string | null = null;

/** A card is drawn again only when its own activity, its subtasks or the density change. */
const Card = memo(function Card({
  task,
  subtasks,
  compact,
  onToggleDone,
  onOpen,
  onKeyMove,
}: {
  task: Task;
  subtasks: readonly Task[];
  compact: boolean;
  onToggleDone: (task: Task, leaving: boolean) => void;
  onOpen: (id: string) => void;
  onKeyMove: (task: Task, e: KeyboardEvent) => void;
}) {
  const data = useSpaceActions();
  const now = useRowNow(task);
  // A card moved to another column by the keyboard is drawn anew there; it takes the focus back.
  const card = useRef<HTMLElement>(null);
  // The card, named after its activity, describes its controls, whose own names repeat on every card.
  const titleId = useId();
  useLayoutEffect(() => {
    if (focusOnArrival !== task.id) return;
    focusOnArrival = null;
    card.current?.focus();
  }, [task.id]);
  // A card keeps its own element (cards are keyed by their activity), so the edit in place
  // and the countdown editor live here.
  const [editing, setEditing] = useState(false);
  const [timerOpen, setTimerOpen] = useState(false);
  const text = editing ? (
    <TaskText
      task={task}
      editing
      onOpen={() => onOpen(task.id)}
      onDone={(value) => {
        setEditing(false);
        if (value !== null) void data.editTask(task.id, value);
      }}
    />
  ) : null;
  const timer = timerOpen && (
    <div className="row-timer">
      <CountdownEditor
        key={task.timerMs}
        timerMs={task.timerMs}
        onSet={(ms) => {
          setTimerOpen(false);
          void data.setTaskTimer(task.id, ms);
        }}
      />
    </div>
  );
  const clock = (
    <span className="card-clock">
      {!compact && <ClockDisplay task={task} now={now} />}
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
        onEdit={() => setEditing(true)}
        onTimer={() => setTimerOpen(!timerOpen)}
        onOpen={onOpen}
        withStatus
      />
    </span>
  );
  return (
    <article
      ref={card}
      id={titleId}
      data-task-id={task.id}
      aria-keyshortcuts="Alt+ArrowLeft Alt+ArrowRight Alt+ArrowUp Alt+ArrowDown"
      className={`kanban-card ${compact ? 'is-compact' : ''} ${task.done ? 'is-done' : ''}`}
      draggable={!editing && !timerOpen}
      tabIndex={0}
      aria-label={task.text}
      aria-roledescription={t('Tarjeta')}
      onDragStart={(e) => {
        e.dataTransfer.setData('text/plain', task.id);
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setDragImage(e.currentTarget, 24, 20);
      }}
      onKeyDown={(e) => onKeyMove(task, e)}
    >
      {compact ? (
        <>
          <div className="card-line">
            <button
              type="button"
              role="checkbox"
              aria-checked={task.done}
              className="done-check"
              aria-label={t(task.done ? 'Marcar como pendiente' : 'Marcar como completada')}
              aria-describedby={titleId}
              onClick={() => onToggleDone(task, false)}
            >
              {task.done && <Check size={ICONO.chico} weight="bold" aria-hidden="true" />}
            </button>
            <PriorityFlag priority={task.priority} />
            {task.pinned && <PushPin size={ICONO.chico} weight="fill" aria-label={t('Fijada')} />}
            {text ?? (
              <Tooltip text={t('Ver detalles')}>
                <button type="button" className="row-text" onClick={() => onOpen(task.id)}>
                  {task.text}
                </button>
              </Tooltip>
            )}
            {clock}
          </div>
          {timer}
        </>
      ) : (
        <>
          {text ?? (
            <Tooltip text={t('Ver detalles')}>
              <button type="button" className="row-text card-text" onClick={() => onOpen(task.id)}>
                {task.pinned && (
                  <PushPin size={ICONO.chico} weight="fill" className="row-pin" aria-label={t('Fijada')} />
                )}
                {task.text}
              </button>
            </Tooltip>
          )}
          <TagList task={task} max={99} />
          {timer}
          <div className="card-foot">
            <Badges task={task} subtasks={subtasks} now={now} />
            <span className="card-spacer" />
            {clock}
          </div>
        </>
      )}
    </article>
  );
}, sameRowProps);

function Column({
  column,
  screen,
  onToggleDone,
  onDropCard,
  onKeyMove,
}: {
  column: Columna;
  screen: ScreenState;
  onToggleDone: (task: Task, leaving: boolean) => void;
  onDropCard: (column: Columna, id: string, index: number) => void;
  onKeyMove: (task: Task, e: KeyboardEvent) => void;
}) {
  const { subtasksByParent } = useSpaceData();
  const scroller = useRef<HTMLDivElement>(null);
  const [dropIndex, setDropIndex] = useState<number | null>(null);
  const dragged = useRef<string | null>(null);
  // The virtualiser keeps its own state outside React; the compiler leaves this component as written.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: column.tasks.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => (screen.detalles ? 104 : 48),
    overscan: 6,
    gap: 8,
    getItemKey: (i) => column.tasks[i].id,
  });

  // The column's cards as a drop sees them: without the one being dragged out of it.
  const others = dragged.current ? column.tasks.filter((task) => task.id !== dragged.current) : column.tasks;
  // The drop index: the first card (the dragged one left out) whose middle is below the pointer.
  const indexAt = (e: DragEvent) => {
    const cards = [...(scroller.current?.querySelectorAll<HTMLElement>('[data-card-id]') ?? [])]
      .filter((el) => el.dataset.cardId !== dragged.current)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    const first = cards.findIndex((el) => {
      const r = el.getBoundingClientRect();
      return r.top + r.height / 2 > e.clientY;
    });
    const offset = others.findIndex((task) => task.id === cards[0]?.dataset.cardId);
    return first === -1 ? others.length : Math.max(0, offset) + first;
  };
  // The card the drop line is drawn above, or the last one when the drop is at the end.
  const lineAbove = dropIndex === null ? null : (others[dropIndex]?.id ?? null);
  const lineAtEnd = dropIndex !== null && dropIndex >= others.length ? (others[others.length - 1]?.id ?? null) : null;

  const title = column.status ? statusName(column.status) : t('Sin estado');
  return (
    <section
      className={`kanban-column ${dropIndex !== null ? 'is-drop-target' : ''}`}
      aria-label={title}
      onDragOver={(e) => {
        e.preventDefault();
        e.dataTransfer.dropEffect = 'move';
        setDropIndex(indexAt(e));
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropIndex(null);
      }}
      onDrop={(e) => {
        e.preventDefault();
        const id = e.dataTransfer.getData('text/plain');
        const index = indexAt(e);
        setDropIndex(null);
        if (id) onDropCard(column, id, index);
      }}
    >
      <header className="kanban-head">
        {column.status && <span className="dot" style={{ background: column.status.color }} aria-hidden="true" />}
        <h3 className="kanban-title">{title}</h3>
        <span className="group-count tabular">{column.tasks.length}</span>
      </header>
      <div
        className="kanban-cards"
        ref={scroller}
        onDragStart={(e) => {
          dragged.current = (e.target as HTMLElement).closest<HTMLElement>('[data-card-id]')?.dataset.cardId ?? null;
        }}
        onDragEnd={() => (dragged.current = null)}
      >
        {column.tasks.length === 0 ? (
          <p className="kanban-empty">{t('Suelta aquí')}</p>
        ) : (
          <div className="list-inner" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((v) => {
              const task = column.tasks[v.index];
              return (
                <div
                  key={v.key}
                  data-index={v.index}
                  data-card-id={task.id}
                  ref={virtualizer.measureElement}
                  className={`list-item ${task.id === lineAbove ? 'has-drop-line' : ''} ${task.id === lineAtEnd ? 'has-drop-line-end' : ''}`}
                  style={{ transform: `translateY(${v.start}px)` }}
                >
                  <Card
                    task={task}
                    subtasks={subtasksByParent.get(task.id) ?? NO_SUBTASKS}
                    compact={!screen.detalles}
                    onToggleDone={onToggleDone}
                    onOpen={screen.setAbierta}
                    onKeyMove={onKeyMove}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </section>
  );
}

export function KanbanView({
  tasks,
  screen,
  onToggleDone,
}: {
  tasks: Task[];
  screen: ScreenState;
  onToggleDone: (task: Task, leaving: boolean) => void;
}) {
  const data = useSpaceData();
  const { moveTask } = data;
  const columns = useMemo(() => columnas(tasks, data.statuses), [tasks, data.statuses]);
  // The key handler reads the columns of the last drawing, so the cards keep one handler.
  const latest = useRef(columns);
  useEffect(() => {
    latest.current = columns;
  }, [columns]);

  const drop = useCallback(
    (column: Columna, id: string, index: number) => {
      const others = column.tasks.filter((task) => task.id !== id);
      const position = posicionAlSoltar(others, index, Date.now());
      void moveTask(id, column.status?.id ?? null, position);
    },
    [moveTask],
  );

  // Keyboard: Alt+← / Alt+→ moves a card to the neighbouring column (at its top),
  // Alt+↑ / Alt+↓ moves it one place within its column.
  const onKeyMove = useCallback(
    (task: Task, e: KeyboardEvent) => {
      if (!e.altKey || !['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
      e.preventDefault();
      const columns = latest.current;
      const at = columns.findIndex((c) => c.tasks.some((x) => x.id === task.id));
      if (at < 0) return;
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        const target = columns[at + (e.key === 'ArrowLeft' ? -1 : 1)];
        if (!target) return;
        focusOnArrival = task.id;
        drop(target, task.id, 0);
        return;
      }
      const here = columns[at].tasks.findIndex((x) => x.id === task.id);
      const to = here + (e.key === 'ArrowUp' ? -1 : 1);
      if (to < 0 || to >= columns[at].tasks.length) return;
      drop(columns[at], task.id, to);
    },
    [drop],
  );

  return (
    <div className="kanban">
      {columns.map((column) => (
        <Column
          key={column.status?.id ?? 'none'}
          column={column}
          screen={screen}
          onToggleDone={onToggleDone}
          onDropCard={drop}
          onKeyMove={onKeyMove}
        />
      ))}
    </div>
  );
}
