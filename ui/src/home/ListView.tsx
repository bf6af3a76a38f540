// The list view: groups (pinned, each block, no block) with their rows, virtualised so a
// space of 10,000 activities keeps only a few screens of rows in the document.
//
// The row elements are reused: the element at each place in view shows whichever item is
// there now, so scrolling changes texts and attributes instead of building and discarding
// whole rows (the discarded ones pile up for the engine's collector, whose pauses would
// stall the scroll). Row state that must follow its activity is held here (the edit in
// place, the countdown editor) or belongs to the activity (menus and pickers); a row being
// edited keeps an element of its own, drawn even when scrolled out of view, until the edit
// ends, so the field keeps its text and the focus. The row holding the focus is kept drawn
// too, and when the activity moves to another element (the list scrolled, say, because
// the focus reached a row at its edge) the focus follows it to the same control there.

import {
  defaultRangeExtractor,
  measureElement as measureSize,
  useVirtualizer,
  type Range,
  type Virtualizer,
} from '@tanstack/react-virtual';
import { CaretDown, CaretRight } from '@phosphor-icons/react';
import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type FocusEvent,
  type ReactNode,
} from 'react';
import { ICONO } from '../components/iconSizes';
import { t } from '../i18n/translate';
import type { Task } from '../work/activities/api';
import { PALETTE } from '../work/spaces/colors';
import { hhmm } from '../work/time/clock';
import { transcurrido } from '../work/time/clock';
import { useSpaceActions, useSpaceData } from '../activities/spaceData';
import { TableHeader, TableRow } from './TableRow';
import { TaskRow } from './TaskRow';
import type { ScreenState } from './useScreenState';
import { useScreenNow } from './useTicker';
import { FIJADAS, SIN_BLOQUE, type Grupo } from './viewModel';

type Item =
  { kind: 'header'; group: Grupo } | { kind: 'row'; task: Task; group: Grupo } | { kind: 'empty'; group: Grupo };

function groupName(group: Grupo): string {
  if (group.key === FIJADAS) return t('Fijadas');
  if (group.key === SIN_BLOQUE) return t('Sin bloque');
  return group.block?.name ?? '';
}

/** "Sin bloque" is drawn in the palette's slate, like a block of that colour. */
const SIN_BLOQUE_COLOR = PALETTE[PALETTE.length - 1];

function groupColor(group: Grupo): string | null {
  if (group.key === SIN_BLOQUE) return SIN_BLOQUE_COLOR;
  return group.block?.color ?? null;
}

const NO_SUBTASKS: Task[] = [];

/** The controls of a row the focus can rest on, in document order. */
const FOCUSABLE = 'button, input, a[href], [tabindex]:not([tabindex="-1"])';

/** The focused control's activity and its place among the row's controls. */
function focusOf(target: EventTarget | null): { id: string; control: number } | null {
  if (!(target instanceof HTMLElement)) return null;
  const row = target.closest<HTMLElement>('[data-task]');
  if (!row?.dataset.task) return null;
  return { id: row.dataset.task, control: [...row.querySelectorAll(FOCUSABLE)].indexOf(target) };
}

export function ListView({
  groups,
  screen,
  onToggleDone,
  after,
  table = false,
}: {
  groups: Grupo[];
  screen: ScreenState;
  onToggleDone: (task: Task, leaving: boolean) => void;
  after: ReactNode;
  /** Rows as table rows under column headings; group headers then show no recorded time. */
  table?: boolean;
}) {
  const data = useSpaceData();
  const { setTaskBlock } = useSpaceActions();
  const scroller = useRef<HTMLDivElement>(null);
  const [dropKey, setDropKey] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [timerOpen, setTimerOpen] = useState<string | null>(null);
  const focused = useRef<{ id: string; control: number } | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const onFocus = (e: FocusEvent) => {
    focused.current = focusOf(e.target);
    setFocusedId(focused.current?.id ?? null);
  };
  const onBlur = (e: FocusEvent) => {
    if (e.relatedTarget instanceof Node && scroller.current?.contains(e.relatedTarget)) return;
    focused.current = null;
    setFocusedId(null);
  };
  // After every drawing: the focus is on the control of the activity it was given to.
  useLayoutEffect(() => {
    const wanted = focused.current;
    const active = document.activeElement;
    if (!wanted || !(active instanceof HTMLElement) || !scroller.current?.contains(active)) return;
    if (focusOf(active)?.id === wanted.id) return;
    const row = [...scroller.current.querySelectorAll<HTMLElement>('[data-task]')].find(
      (el) => el.dataset.task === wanted.id,
    );
    const control = row ? row.querySelectorAll<HTMLElement>(FOCUSABLE)[wanted.control] : undefined;
    control?.focus({ preventScroll: true });
  });
  const grouped = groups.some((g) => g.key !== null && g.key !== FIJADAS);

  const items = useMemo<Item[]>(() => {
    const out: Item[] = [];
    for (const group of groups) {
      if (group.key !== null) out.push({ kind: 'header', group });
      if (group.key !== null && screen.colapsados.has(group.key)) continue;
      if (group.tasks.length === 0 && group.block) out.push({ kind: 'empty', group });
      for (const task of group.tasks) out.push({ kind: 'row', task, group });
    }
    return out;
  }, [groups, screen.colapsados]);

  // Stable between changes of the list: the virtualiser recomputes every item's place when
  // these change, which on ten thousand rows is not free.
  //
  // A row is as tall as its meta line wraps to at the list's width. The first row measured at
  // a new width or density sets the estimate for the rest, so rows drawn while scrolling
  // seldom turn out another height and move the ones after them.
  const detalles = screen.detalles;
  const [learned, setLearned] = useState<{ detalles: boolean; height: number } | null>(null);
  const learnedFor = useRef('');
  const rowEstimate = learned?.detalles === detalles ? learned.height : detalles ? 64 : 44;
  const estimateSize = useCallback((i: number) => (items[i].kind === 'row' ? rowEstimate : 40), [items, rowEstimate]);
  const measureElement = useCallback(
    (
      element: HTMLDivElement,
      entry: ResizeObserverEntry | undefined,
      instance: Virtualizer<HTMLDivElement, HTMLDivElement>,
    ) => {
      const size = measureSize(element, entry, instance);
      if (items[instance.indexFromElement(element)]?.kind === 'row') {
        const at = `${detalles}:${Math.round(instance.scrollRect?.width ?? 0)}`;
        if (learnedFor.current !== at) {
          learnedFor.current = at;
          if (size !== rowEstimate) setLearned({ detalles, height: size });
        }
      }
      return size;
    },
    [items, detalles, rowEstimate],
  );
  const getItemKey = useCallback(
    (i: number) => {
      const item = items[i];
      return item.kind === 'row' ? item.task.id : `${item.kind}:${item.group.key ?? ''}`;
    },
    [items],
  );
  const getScrollElement = useCallback(() => scroller.current, []);
  const kept = useMemo(
    () =>
      editing === null && timerOpen === null && focusedId === null
        ? []
        : items.flatMap((item, i) =>
            item.kind === 'row' &&
            (item.task.id === editing || item.task.id === timerOpen || item.task.id === focusedId)
              ? [i]
              : [],
          ),
    [items, editing, timerOpen, focusedId],
  );
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      const extra = kept.filter((i) => !shown.includes(i));
      return extra.length ? [...shown, ...extra].sort((a, b) => a - b) : shown;
    },
    [kept],
  );
  // The virtualiser keeps its own state outside React; the compiler leaves this component as written.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement,
    estimateSize,
    measureElement,
    rangeExtractor,
    overscan: 4,
    getItemKey,
  });
  // A reused element is measured again whenever it shows another item: its ref changes with
  // the index it shows, and only then.
  const measureRefs = useMemo(
    () => new Map<number, (node: HTMLDivElement | null) => void>(),
    // A new list or measurer starts afresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [items, virtualizer],
  );
  const measureAt = (index: number) => {
    let ref = measureRefs.get(index);
    if (!ref) {
      ref = (node) => virtualizer.measureElement(node);
      measureRefs.set(index, ref);
    }
    return ref;
  };

  // Rows may be dropped onto a block group (not "Fijadas"): the drop sets the block.
  const dropTarget = (group: Grupo) => (grouped && group.key !== null && group.key !== FIJADAS ? group.key : null);
  const onDragOver = (group: Grupo) => (e: DragEvent) => {
    const key = dropTarget(group);
    if (!key) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    if (dropKey !== key) setDropKey(key);
  };
  const onDrop = (group: Grupo) => (e: DragEvent) => {
    const key = dropTarget(group);
    setDropKey(null);
    if (!key) return;
    e.preventDefault();
    const id = e.dataTransfer.getData('text/plain');
    if (id) void setTaskBlock(id, key === SIN_BLOQUE ? null : key);
  };

  return (
    <div
      className={`list-scroller ${table ? 'is-table' : ''}`}
      ref={scroller}

      onDragLeave={(e) => {
        // Leaving the list (not moving between its own elements) ends the highlight.
        if (!(e.relatedTarget instanceof Node) || !e.currentTarget.contains(e.relatedTarget)) setDropKey(null);
      }}
      onDragEnd={() => setDropKey(null)}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      <div role={table ? 'table' : undefined} aria-label={table ? t('Actividades') : undefined}>
        {table && <TableHeader />}
        <div
          className="list-inner"
          role={table ? 'rowgroup' : undefined}
          style={{ height: virtualizer.getTotalSize() }}
        >
          {virtualizer.getVirtualItems().map((v, place) => {
            const item = items[v.index];
            const key = item.group.key;
            const hovered = key !== null && dropKey === key;
            const own = item.kind === 'row' && (item.task.id === editing || item.task.id === timerOpen);
            return (
              <div
                key={own ? `own:${v.key}` : `place:${place}`}
                data-index={v.index}
                data-task={item.kind === 'row' ? item.task.id : undefined}
                ref={measureAt(v.index)}
                className={`list-item ${hovered ? 'is-drop-target' : ''}`}
                role={table ? (item.kind === 'row' ? 'none' : 'row') : undefined}
                style={{ transform: `translateY(${v.start}px)` }}
                onDragOver={onDragOver(item.group)}
                onDrop={onDrop(item.group)}
              >
                {item.kind === 'header' && (
                  <GroupHeader
                    group={item.group}
                    collapsed={screen.colapsados.has(item.group.key!)}
                    onToggle={screen.alternarGrupo}
                    showTime={!table}
                    cell={table}
                  />
                )}
                {item.kind === 'empty' && (
                  <p className="group-empty" role={table ? 'cell' : undefined}>
                    {t('Sin actividades en este bloque.')}
                  </p>
                )}
                {item.kind === 'row' &&
                  (table ? (
                    <TableRow
                      task={item.task}
                      subtasks={data.subtasksByParent.get(item.task.id) ?? NO_SUBTASKS}
                      leaving={screen.saliendo.has(item.task.id)}
                      selected={screen.seleccion.includes(item.task.id)}
                      selecting={screen.seleccionando}
                      compact={!screen.detalles}
                      draggable={grouped}
                      editing={item.task.id === editing}
                      timerOpen={item.task.id === timerOpen}
                      onEditing={setEditing}
                      onTimerOpen={setTimerOpen}
                      onToggleDone={onToggleDone}
                      onOpen={screen.setAbierta}
                      onSelect={screen.alternarSeleccion}
                    />
                  ) : (
                    <TaskRow
                      task={item.task}
                      subtasks={data.subtasksByParent.get(item.task.id) ?? NO_SUBTASKS}
                      leaving={screen.saliendo.has(item.task.id)}
                      selected={screen.seleccion.includes(item.task.id)}
                      selecting={screen.seleccionando}
                      compact={!screen.detalles}
                      draggable={grouped}
                      editing={item.task.id === editing}
                      timerOpen={item.task.id === timerOpen}
                      onEditing={setEditing}
                      onTimerOpen={setTimerOpen}
                      onToggleDone={onToggleDone}
                      onOpen={screen.setAbierta}
                      onSelect={screen.alternarSeleccion}
                    />
                  ))}
              </div>
            );
          })}
        </div>
      </div>
      {after}
    </div>
  );
}

const GroupHeader = memo(function GroupHeader({
  group,
  collapsed,
  onToggle,
  showTime,
  cell,
}: {
  group: Grupo;
  collapsed: boolean;
  onToggle: (key: string) => void;
  showTime: boolean;
  /** Inside the table the header is one cell of its row. */
  cell: boolean;
}) {
  const name = groupName(group);
  const color = groupColor(group);
  // The stored time is summed once per change of the group; each second adds only the
  // running activities' stretches.
  const { stored, running } = useMemo(() => {
    let sum = 0;
    const live: Task[] = [];
    for (const task of group.tasks) {
      if (task.runningSince !== null) live.push(task);
      else sum += task.elapsedMs;
    }
    return { stored: sum, running: live };
  }, [group.tasks]);
  const now = useScreenNow(showTime && running.length > 0);
  const logged = running.reduce((sum, task) => sum + transcurrido(task, now), stored);
  return (
    <div className="group-row" role={cell ? 'cell' : undefined}>
      <button
        type="button"
        className="group-toggle"
        aria-expanded={!collapsed}
        aria-label={t(collapsed ? 'Expandir {nombre}' : 'Contraer {nombre}', { nombre: name })}
        onClick={() => onToggle(group.key!)}
      >
        {collapsed ? (
          <CaretRight size={ICONO.chico} weight="bold" aria-hidden="true" />
        ) : (
          <CaretDown size={ICONO.chico} weight="bold" aria-hidden="true" />
        )}
      </button>
      {color && <span className="dot" style={{ background: color }} aria-hidden="true" />}
      <span className="group-name">{name}</span>
      <span className="group-count tabular">{group.tasks.length}</span>
      <span className="group-spacer" />
      {showTime && logged >= 60_000 && (
        <span className="group-time tabular">{t('{tiempo} registrados', { tiempo: hhmm(logged) })}</span>
      )}
    </div>
  );
});
