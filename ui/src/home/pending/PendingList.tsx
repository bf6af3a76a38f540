// The open activities of every space at once (all of them, or those of one priority),
// grouped by space in the sidebar's order. Drawn from the live activities in the query cache,
// which the change events patch one activity at a time (taskCache.ts), so a change redraws
// its row only; read again when the list opens and after a sync. Rows are virtual: the
// document holds a few screens of them however long the list is.

import {
  ArrowSquareOut,
  ArrowCounterClockwise,
  Check,
  Flag,
  ListChecks,
  Pause,
  Play,
  PushPin,
} from '@phosphor-icons/react';
import { useQuery } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useId,
  useMemo,
  useReducer,
  useRef,
  useState,
  type AnimationEvent,
} from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke } from '../../bridge';
import { SpaceMark } from '../../components/SpaceMark';
import { ICONO } from '../../components/iconSizes';
import { Tooltip } from '../../components/Tooltip';
import { clave, t, tn } from '../../i18n/translate';
import { queryKeys } from '../../lib/queries';
import { useNow } from '../../lib/useNow';
import { useSpaces } from '../../activities/SpacesProvider';
import { connectTaskCache, takeTask } from '../../activities/taskCache';
import type { Priority, Task } from '../../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD } from '../../work/activities/priorities';
import type { Block, Status } from '../../work/spaces/api';
import { accionPrincipal, hhmmss, tiempoMostrado, type AccionDeReloj } from '../../work/time/clock';
import { statusName } from '../../activities/controls/rules';
import { groupBySpace, flattenGroups, pendingOf, type PendingGroup } from './pendingList';

const ACCIONES = {
  restart: { label: clave('Reiniciar'), command: 'restartTask', Glyph: ArrowCounterClockwise },
  start: { label: clave('Iniciar'), command: 'startTask', Glyph: Play },
  pause: { label: clave('Pausar'), command: 'pauseTask', Glyph: Pause },
  resume: { label: clave('Reanudar'), command: 'resumeTask', Glyph: Play },
} as const;

/** A completed row is dropped after its animation, or after this long if it never ran (scrolled away). */
const LEAVING_MS = 700;

const ESTIMATE = { group: 48, task: 56 } as const;

const readLiveTasks = () => invoke('listTasks');
const readStatuses = () =>
  invoke('listAllStatuses').then((all) => new Map(all.map((s) => [s.id, s])) as ReadonlyMap<string, Status>);
const readBlocks = () =>
  invoke('listAllBlocks').then((all) => new Map(all.map((b) => [b.id, b])) as ReadonlyMap<string, Block>);
const NO_STATUSES: ReadonlyMap<string, Status> = new Map();
const NO_BLOCKS: ReadonlyMap<string, Block> = new Map();

/** Takes the core's answer for one activity into the cache. */
function takeAnswer(saved: Task | null): void {
  if (saved) takeTask(saved, { add: false, tags: 'record' });
}

/** The nearest ancestor that scrolls, else the document's scroller. */
function scrollParent(node: HTMLElement | null): HTMLElement {
  for (let el = node?.parentElement ?? null; el; el = el.parentElement) {
    const { overflowY } = getComputedStyle(el);
    if (overflowY === 'auto' || overflowY === 'scroll') return el;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

function GroupHeader({ group, onOpen }: { group: PendingGroup; onOpen: (ownerId: string, spaceId: string) => void }) {
  const { space } = group;
  return (
    <div className={`pending-group ${group.open === 0 ? 'is-leaving' : ''}`}>
      <SpaceMark space={space} />
      <h3 className="pending-group-name">{space.name}</h3>
      <span className="pending-group-count tabular">{group.open}</span>
      <button
        type="button"
        className="button button-ghost button-small pending-group-open"
        onClick={() => onOpen(space.ownerId, space.id)}
      >
        {t('Abrir espacio')}
        <span className="visually-hidden"> {space.name}</span>
        <ArrowSquareOut size={ICONO.chico} aria-hidden="true" />
      </button>
    </div>
  );
}

interface RowProps {
  task: Task;
  status: Status | undefined;
  block: Block | undefined;
  showFlag: boolean;
  leaving: boolean;
  /** The current time for a running clock; 0 otherwise, so a still row does not redraw. */
  now: number;
  onComplete: (task: Task) => void;
  onOpen: (ownerId: string, spaceId: string) => void;
  onAction: (task: Task, action: AccionDeReloj) => void;
  onLeft: (id: string) => void;
}

const PendingRow = memo(function PendingRow({
  task,
  status,
  block,
  showFlag,
  leaving,
  now,
  onComplete,
  onOpen,
  onAction,
  onLeft,
}: RowProps) {
  const checked = task.done || leaving;
  const running = task.runningSince !== null;
  // A stopped clock's action does not depend on the time.
  const action = accionPrincipal(task, now);
  const primary = ACCIONES[action];
  const titleId = useId();
  const priorityLabel = task.priority ? `${t('Prioridad')} ${t(ETIQUETA_PRIORIDAD[task.priority]).toLowerCase()}` : '';

  return (
    <article
      className={`pending-row ${leaving ? 'is-leaving' : ''}`}
      aria-label={task.text}
      onAnimationEnd={(event: AnimationEvent) => {
        if (event.animationName === 'pending-leave') onLeft(task.id);
      }}
    >
      {status?.color && <span className="pending-accent" style={{ background: status.color }} aria-hidden="true" />}
      <button
        type="button"
        role="checkbox"
        className="pending-check"
        aria-checked={checked}
        aria-label={t('Marcar como completada')}
        aria-describedby={titleId}
        disabled={checked}
        onClick={() => onComplete(task)}
      >
        {checked && <Check size={ICONO.chico} weight="bold" aria-hidden="true" />}
      </button>
      <div className="pending-main">
        <Tooltip text={task.text}>
          <button type="button" className="pending-text" onClick={() => onOpen(task.ownerId, task.spaceId)}>
            {showFlag && task.priority && (
              <Flag
                className="pending-flag"
                size={ICONO.chico}
                weight="fill"
                color={COLOR_PRIORIDAD[task.priority]}
                role="img"
                aria-label={priorityLabel}
              />
            )}
            {task.pinned && (
              <PushPin className="pending-pin" size={ICONO.chico} weight="fill" role="img" aria-label={t('Fijada')} />
            )}
            <span className="pending-title" id={titleId}>
              {task.text}
            </span>
          </button>
        </Tooltip>
        {(status || block) && (
          <div className="pending-meta">
            {status && (
              <span className="pending-meta-item">
                <span className="dot" style={{ background: status.color }} aria-hidden="true" />
                <span className="pending-meta-text">{statusName(status)}</span>
              </span>
            )}
            {block && (
              <span className="pending-meta-item">
                <span className="pending-meta-text">{block.name}</span>
              </span>
            )}
          </div>
        )}
      </div>
      {running && !checked && (
        <Tooltip text={t(task.timerMs > 0 ? 'Tiempo restante' : 'Tiempo transcurrido')}>
          <span className="pending-clock tabular">
            <span className="pending-live" aria-hidden="true" />
            {hhmmss(tiempoMostrado(task, now))}
          </span>
        </Tooltip>
      )}
      {!checked && (
        <button
          type="button"
          className="button button-small pending-action"
          aria-describedby={titleId}
          onClick={() => onAction(task, action)}
        >
          <primary.Glyph size={ICONO.chico} weight="fill" aria-hidden="true" />
          {t(primary.label)}
        </button>
      )}
    </article>
  );
});

export function PendingList({ priority }: { priority: Priority | null }) {
  const { spaces, pendingTotal, pendingByPriority, selectSpace } = useSpaces();
  const navigate = useNavigate();
  connectTaskCache();
  const liveQuery = useQuery({
    queryKey: queryKeys.liveTasks,
    queryFn: readLiveTasks,
    refetchOnMount: 'always',
    // Ten thousand records: a new list is taken as it comes, never compared field by field.
    structuralSharing: false,
  });
  const statusesQuery = useQuery({ queryKey: queryKeys.allStatuses, queryFn: readStatuses, refetchOnMount: 'always' });
  const blocksQuery = useQuery({ queryKey: queryKeys.allBlocks, queryFn: readBlocks, refetchOnMount: 'always' });
  const failure = liveQuery.error ?? statusesQuery.error ?? blocksQuery.error;
  useEffect(() => {
    if (failure) console.error('Error cargando las pendientes', failure);
  }, [failure]);
  const statuses = statusesQuery.data ?? NO_STATUSES;
  const blocks = blocksQuery.data ?? NO_BLOCKS;
  const [slow, setSlow] = useState(false);
  // Rows completed here that are still drawn while they animate out.
  const leaving = useRef(new Set<string>());
  const [leavingVersion, leavingChanged] = useReducer((n: number) => n + 1, 0);

  useEffect(() => {
    const timer = setTimeout(() => setSlow(true), 150);
    return () => clearTimeout(timer);
  }, []);

  const all = liveQuery.data;
  const tasks = useMemo(() => {
    void leavingVersion;
    return all ? pendingOf(all, priority, leaving.current) : null;
  }, [all, priority, leavingVersion]);

  const onLeft = useCallback((id: string) => {
    if (leaving.current.delete(id)) leavingChanged();
  }, []);

  const onComplete = useCallback(
    (task: Task) => {
      if (leaving.current.has(task.id)) return;
      leaving.current.add(task.id);
      leavingChanged();
      invoke('toggleTaskDone', { id: task.id }).then(
        (saved) => {
          takeAnswer(saved);
          setTimeout(() => onLeft(task.id), LEAVING_MS);
        },
        (error: unknown) => {
          console.error(error);
          leaving.current.delete(task.id);
          leavingChanged();
        },
      );
    },
    [onLeft],
  );

  const onAction = useCallback((task: Task, action: AccionDeReloj) => {
    invoke(ACCIONES[action].command, { id: task.id }).then(takeAnswer, (error: unknown) => console.error(error));
  }, []);

  const onOpen = useCallback(
    (ownerId: string, spaceId: string) => {
      selectSpace(ownerId, spaceId);
      navigate('/');
    },
    [navigate, selectSpace],
  );

  const rows = useMemo(() => {
    void leavingVersion;
    return flattenGroups(groupBySpace(tasks ?? [], spaces, leaving.current));
  }, [tasks, spaces, leavingVersion]);
  const anyRunning = useMemo(() => (tasks ?? []).some((x) => x.runningSince !== null && !x.done), [tasks]);
  const now = useNow(anyRunning);

  // The list scrolls with the page around it: the virtualiser watches that scroller and
  // counts from where the list starts inside it.
  const listRef = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  useLayoutEffect(() => {
    setScroller(scrollParent(listRef.current));
  }, []);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!scroller || !list) return;
    const measure = () => {
      const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setMargin((old) => (Math.abs(top - old) >= 1 ? top : old));
    };
    measure();
    // What sits above the list inside the scroller may grow or shrink.
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    for (const child of Array.from(scroller.children)) observer.observe(child);
    return () => observer.disconnect();
  }, [scroller]);

  // The virtualiser's answers change with every scroll; this component reads them fresh each render.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller,
    estimateSize: (index) => ESTIMATE[rows[index].kind],
    getItemKey: (index) => rows[index].key,
    overscan: 10,
    scrollMargin: margin,
  });

  const count = priority ? pendingByPriority[priority] : pendingTotal;
  const items = virtualizer.getVirtualItems();

  return (
    <section className="pending" aria-labelledby="pending-title">
      <header className="pending-header">
        {priority ? (
          <Flag size={ICONO.barra} weight="fill" color={COLOR_PRIORIDAD[priority]} aria-hidden="true" />
        ) : (
          <ListChecks size={ICONO.barra} aria-hidden="true" />
        )}
        <div className="pending-titles">
          <h2 className="pending-title-main" id="pending-title">
            {priority ? t(ETIQUETA_PRIORIDAD[priority]) : t('Pendientes')}
          </h2>
          <p className="pending-subtitle tabular">
            {tn(count, '1 pendiente en todos los espacios', '{n} pendientes en todos los espacios')}
          </p>
        </div>
      </header>
      {tasks === null ? (
        slow && <p className="pending-loading">{t('Cargando…')}</p>
      ) : rows.length === 0 ? (
        <div className="pending-empty">
          <ListChecks className="empty-icon" aria-hidden="true" />
          <p className="empty-text">
            {priority
              ? t('No tienes ninguna actividad pendiente con esta prioridad.')
              : t('No tienes ninguna actividad pendiente.')}
          </p>
        </div>
      ) : null}
      <div ref={listRef} className="pending-list" style={{ height: virtualizer.getTotalSize() }}>
        {items.map((item) => {
          const row = rows[item.index];
          return (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              className="pending-slot"
              style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
            >
              {row.kind === 'group' ? (
                <GroupHeader group={row.group} onOpen={onOpen} />
              ) : (
                <PendingRow
                  task={row.task}
                  status={row.task.statusId ? statuses.get(row.task.statusId) : undefined}
                  block={row.task.blockId ? blocks.get(row.task.blockId) : undefined}
                  showFlag={priority === null}
                  leaving={leaving.current.has(row.task.id)}
                  now={row.task.runningSince !== null ? now : 0}
                  onComplete={onComplete}
                  onOpen={onOpen}
                  onAction={onAction}
                  onLeft={onLeft}
                />
              )}
            </div>
          );
        })}
      </div>
    </section>
  );
}
