// The home page: the active space's screen, or the cross-space pending list when the address
// asks for it.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { CaretDown, CaretRight, DotsThree, Plus, X } from '@phosphor-icons/react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { SpaceMark } from '../components/SpaceMark';
import { t, tn } from '../i18n/translate';
import { useSpaces } from '../activities/SpacesProvider';
import type { Priority, Task } from '../work/activities/api';
import { esPrioridad } from '../work/activities/priorities';
import { startOfToday } from '../activities/dates';
import { PomodoroStrip } from '../pomodoro/PomodoroStrip';
import { DIMENSIONES, FilterBar, type Opcion } from './FilterBar';
import { KanbanView } from './KanbanView';
import { ListView } from './ListView';
import { statusName } from '../activities/controls/rules';
import { PendingList } from './pending/PendingList';
import { QuickAdd } from './QuickAdd';
import { SpaceDataProvider, useSpaceData } from '../activities/spaceData';
import { spaceKey } from '../activities/spaceKey';
import { focusWhenDrawn } from '../lib/focus';
import { StructurePanel } from './structure/StructurePanel';
import { Toolbar } from './Toolbar';
import { HomeSlotsContext, useHomeSlots, type HomeSlots } from './slots';
import { useScreenState, type ScreenState } from './useScreenState';
import { TickerContext, useScreenNow, useOwnTicker } from './useTicker';
import {
  agrupar,
  conjuntoBase,
  contar,
  filtrar,
  FILTROS_VACIOS,
  hayFiltros,
  incluyeFinal,
  limpiarFiltros,
  ordenar,
  SIN_BLOQUE,
  SIN_ESTADO,
  type Dimension,
  type Entrada,
} from './viewModel';
import { LIMITS } from '../work/limits';
import * as prefs from './prefs';

export function HomePage({ slots }: { slots: HomeSlots }) {
  const [params] = useSearchParams();
  const priority = params.get('priority');
  if (params.get('pending') === '1' || esPrioridad(priority)) {
    return (
      <div className="pending-page">
        <PendingList priority={params.get('pending') === '1' ? null : (priority as Priority)} />
      </div>
    );
  }
  return (
    <HomeSlotsContext.Provider value={slots}>
      <SpaceHome />
    </HomeSlotsContext.Provider>
  );
}

function SpaceHome() {
  const { activeOwnerId, activeSpaceId, loading } = useSpaces();
  if (loading) return <p className="page-loading">{t('Cargando…')}</p>;
  return (
    <SpaceDataProvider ownerId={activeOwnerId} spaceId={activeSpaceId}>
      <SpaceScreen />
    </SpaceDataProvider>
  );
}

function Header({ screen, onManage }: { screen: ScreenState; onManage: () => void }) {
  const { activeSpace } = useSpaces();
  const data = useSpaceData();
  const done = data.stats.completed;
  const { Badge } = useHomeSlots();
  if (!activeSpace) return null;
  return (
    <header className="home-header">
      <span className="home-mark">
        <SpaceMark space={activeSpace} />
      </span>
      <h1 className="home-title">{activeSpace.name}</h1>
      <Badge />
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger asChild>
          <IconButton label={t('Opciones')}>
            <DotsThree size={ICONO.barra} weight="bold" aria-hidden="true" />
          </IconButton>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="menu" align="end" sideOffset={4} collisionPadding={8}>
            <DropdownMenu.Item className="menu-item" onSelect={onManage}>
              {t('Gestionar espacio')}
            </DropdownMenu.Item>
            <DropdownMenu.Item className="menu-item" onSelect={() => screen.setSeleccionando(!screen.seleccionando)}>
              {t(screen.seleccionando ? 'Terminar selección' : 'Seleccionar actividades')}
            </DropdownMenu.Item>
            {done > 0 && (
              <>
                <DropdownMenu.Separator className="menu-separator" />
                <DropdownMenu.Item className="menu-item is-danger" onSelect={() => void data.clearDone()}>
                  {t('Limpiar completadas ({n})', { n: done })}
                </DropdownMenu.Item>
              </>
            )}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </header>
  );
}

function NewBlockRow() {
  const data = useSpaceData();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');
  const input = useRef<HTMLInputElement>(null);
  if (!open) {
    return (
      <button type="button" className="button button-ghost new-block" onClick={() => setOpen(true)}>
        <Plus size={ICONO.fila} aria-hidden="true" />
        {t('Nuevo bloque')}
      </button>
    );
  }
  const add = async () => {
    if (!name.trim()) return;
    await data.createBlock(name);
    setName('');
    input.current?.focus();
  };
  return (
    <div className="new-block-form">
      <input
        ref={input}
        className="inline-input"
        // The field exists because the user just asked for it.
        autoFocus
        value={name}
        maxLength={LIMITS.maxNameLength}
        placeholder={t('Nombre del bloque (sprint, fase, lista…)')}
        aria-label={t('Nombre del bloque (sprint, fase, lista…)')}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void add();
          if (e.key === 'Escape') setOpen(false);
        }}
      />
      <button
        type="button"
        className="button button-primary button-small"
        disabled={!name.trim()}
        onClick={() => void add()}
      >
        {t('Agregar')}
      </button>
      <IconButton label={t('Cancelar')} onClick={() => setOpen(false)}>
        <X size={ICONO.fila} aria-hidden="true" />
      </IconButton>
    </div>
  );
}

function CompletedSection({ screen, saliendo }: { screen: ScreenState; saliendo: ReadonlySet<string> }) {
  const data = useSpaceData();
  const [open, setOpenState] = useState(prefs.leerCompletadasAbierta);
  const setOpen = (on: boolean) => {
    prefs.guardarCompletadasAbierta(on);
    setOpenState(on);
  };
  const [earlier, setEarlier] = useState(false);
  // "Today" moves on at midnight: the minute's tick is enough to notice.
  const minute = useScreenNow(false);
  const since = useMemo(() => startOfToday(new Date(minute)), [minute]);
  const { today, before } = useMemo(() => {
    const done = data.tasks
      .filter((task) => task.done && !saliendo.has(task.id))
      .sort((a, b) => (b.finishedAt ?? 0) - (a.finishedAt ?? 0));
    return {
      today: done.filter((task) => (task.finishedAt ?? 0) >= since),
      before: done.filter((task) => (task.finishedAt ?? 0) < since),
    };
  }, [data.tasks, saliendo, since]);
  const undo = (task: Task) => {
    const previous = screen.estadoPrevio(task.id);
    const status = data.statuses.find((s) => s.id === previous);
    if (status && !status.isFinal) void data.setTaskStatus(task.id, status.id);
    else void data.toggleTaskDone(task.id);
    // The completed row goes away with its button: the activity's own check, back in the
    // list, takes the focus.
    focusWhenDrawn(`article.task-row[data-task-id="${CSS.escape(task.id)}"] .done-check`);
  };
  const row = (task: Task, label: string) => (
    <li key={task.id} className="completed-row">
      <button type="button" className="row-text is-done" onClick={() => screen.setAbierta(task.id)}>
        {task.text}
      </button>
      <button type="button" className="button button-ghost button-small" onClick={() => undo(task)}>
        {t(label)}
      </button>
    </li>
  );
  return (
    <section className="completed">
      <button type="button" className="completed-header" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? (
          <CaretDown size={ICONO.chico} weight="bold" aria-hidden="true" />
        ) : (
          <CaretRight size={ICONO.chico} weight="bold" aria-hidden="true" />
        )}
        {t('Completadas hoy')}
        <span className="group-count tabular">{today.length}</span>
      </button>
      {open && (
        <ul className="completed-list">
          {today.length === 0 && <li className="completed-empty">{t('Hoy todavía no has completado nada.')}</li>}
          {today.map((task) => row(task, 'Deshacer'))}
          {before.length > 0 && !earlier && (
            <li>
              <button type="button" className="link-button" onClick={() => setEarlier(true)}>
                {tn(before.length, 'Ver 1 de días anteriores', 'Ver {n} de días anteriores')}
              </button>
            </li>
          )}
          {earlier && before.map((task) => row(task, 'Reabrir'))}
        </ul>
      )}
    </section>
  );
}

/** The activities the summary counts: all of them, or the open ones when the view leaves out the done. */
function countable(list: Task[], all: boolean): number {
  return all ? list.length : list.filter((task) => !task.done).length;
}

function SpaceScreen() {
  const data = useSpaceData();
  const screen = useScreenState(data.dataKey);
  const { Strip } = useHomeSlots();
  const [managing, setManaging] = useState(false);
  const [params, setParams] = useSearchParams();
  const ticker = useOwnTicker();
  const { setAbierta, marcarSaliendo, quitarSaliendo, vista } = screen;
  const closeDetail = useCallback(() => setAbierta(null), [setAbierta]);

  // ?tarea=ID opens that activity once and leaves the address.
  const tarea = params.get('tarea');
  useEffect(() => {
    if (!tarea) return;
    screen.setAbierta(tarea);
    const next = new URLSearchParams(params);
    next.delete('tarea');
    setParams(next, { replace: true });
  }, [params, screen, setParams, tarea]);

  // Once a second, running activities whose countdown was reached are paused. Only those
  // with a running countdown are looked at, and the screen is not drawn for it.
  const counting = useMemo(
    () => data.tasks.filter((task) => task.runningSince !== null && !task.done && task.timerMs > 0),
    [data.tasks],
  );
  const { pauseTask, toggleTaskDone } = data;
  useEffect(() => {
    if (counting.length === 0) return;
    const check = () => {
      const now = ticker.now();
      for (const task of counting) {
        if (task.elapsedMs + (now - (task.runningSince ?? now)) >= task.timerMs) void pauseTask(task.id);
      }
    };
    check();
    return ticker.subscribe(check, true);
  }, [counting, pauseTask, ticker]);

  // Of the activities completed here and still in place, only those whose completion has come
  // back from the core change what the views hold: the click itself redraws the clicked row
  // alone, not ten thousand activities' filtering, sorting and grouping.
  const leavingDone = useMemo(
    () =>
      [...screen.saliendo]
        .filter((id) => data.tasks.find((task) => task.id === id)?.done)
        .sort()
        .join(' '),
    [screen.saliendo, data.tasks],
  );
  const saliendo = useMemo<ReadonlySet<string>>(
    () => new Set(leavingDone ? leavingDone.split(' ') : []),
    [leavingDone],
  );

  const tagIds = useMemo(() => data.tags.map((g) => g.id), [data.tags]);
  const filtros = useMemo(
    () => limpiarFiltros(screen.filtros, data.statuses, tagIds, data.blocks),
    [screen.filtros, data.statuses, tagIds, data.blocks],
  );
  const entrada: Entrada = useMemo(
    () => ({
      tasks: data.tasks,
      statuses: data.statuses,
      blocks: data.blocks,
      vista: screen.vista,
      filtros,
      saliendo,
    }),
    [data.tasks, data.statuses, data.blocks, screen.vista, filtros, saliendo],
  );
  const base = useMemo(() => conjuntoBase(entrada), [entrada]);
  const filtered = useMemo(() => filtrar(base, entrada), [base, entrada]);
  const sorted = useMemo(() => ordenar(filtered, screen.orden), [filtered, screen.orden]);
  const groups = useMemo(() => agrupar(sorted, data.blocks, filtros), [sorted, data.blocks, filtros]);
  const allCounted = screen.vista === 'kanban' || incluyeFinal(filtros, data.statuses);
  const total = useMemo(() => countable(base, allCounted), [base, allCounted]);
  const shown = useMemo(() => countable(filtered, allCounted), [filtered, allCounted]);

  // Every item of each dimension (what a chosen value is named by, even once no activity
  // has it), and those the menus offer: the ones some activity has.
  const { todas, opciones } = useMemo(() => {
    const counts = {
      status: contar(data.tasks, 'status', data.blocks),
      tags: contar(base, 'tags', data.blocks),
      blocks: contar(base, 'blocks', data.blocks),
    };
    const all: Record<Dimension, Opcion[]> = {
      status: [
        ...data.statuses.map((s) => ({
          id: s.id,
          name: statusName(s),
          color: s.color,
          count: counts.status.get(s.id) ?? 0,
        })),
        { id: SIN_ESTADO, name: t('Sin estado'), color: null, count: counts.status.get(SIN_ESTADO) ?? 0 },
      ],
      tags: data.tags.map((g) => ({ id: g.id, name: g.name, color: g.color, count: counts.tags.get(g.id) ?? 0 })),
      blocks: [
        ...data.blocks.map((b) => ({ id: b.id, name: b.name, color: b.color, count: counts.blocks.get(b.id) ?? 0 })),
        { id: SIN_BLOQUE, name: t('Sin bloque'), color: null, count: counts.blocks.get(SIN_BLOQUE) ?? 0 },
      ],
    };
    const offered = (d: Dimension) => all[d].filter((o) => o.count > 0);
    return { todas: all, opciones: { status: offered('status'), tags: offered('tags'), blocks: offered('blocks') } };
  }, [base, data.blocks, data.statuses, data.tags, data.tasks]);

  const descripcion = hayFiltros(filtros)
    ? DIMENSIONES.flatMap((d) => {
        const name = (id: string) => todas[d.id].find((o) => o.id === id)?.name ?? id;
        const parts: string[] = [];
        if (filtros[d.id].include.length) parts.push(`${t(d.label)} = ${filtros[d.id].include.map(name).join(', ')}`);
        if (filtros[d.id].exclude.length) parts.push(`${t(d.label)} ≠ ${filtros[d.id].exclude.map(name).join(', ')}`);
        return parts;
      }).join(' · ')
    : '';
  const activeCount = DIMENSIONES.reduce((n, d) => n + filtros[d.id].include.length + filtros[d.id].exclude.length, 0);

  // An activity completed here by any other way (a final status, the detail) leaves the list
  // and table as one completed by its done check does.
  const { subscribeCompleted } = data;
  useEffect(
    () =>
      subscribeCompleted((id, statusBefore) => {
        if (vista !== 'kanban') marcarSaliendo(id, statusBefore);
      }),
    [subscribeCompleted, marcarSaliendo, vista],
  );

  const onToggleDone = useCallback(
    (task: Task, leaving: boolean) => {
      if (leaving) quitarSaliendo(task.id);
      else if (!task.done && vista !== 'kanban') marcarSaliendo(task.id, task.statusId);
      void toggleTaskDone(task.id);
    },
    [marcarSaliendo, quitarSaliendo, toggleTaskDone, vista],
  );

  const empty = filtered.length === 0 && !data.loading;
  const list = screen.vista !== 'kanban';
  const after = list ? (
    <>
      {!incluyeFinal(filtros, data.statuses) && <CompletedSection screen={screen} saliendo={saliendo} />}
      <NewBlockRow />
    </>
  ) : null;

  return (
    <TickerContext.Provider value={ticker}>
      <div className="home">
        <Header screen={screen} onManage={() => setManaging(true)} />
        <div className="home-strip">
          <Strip />
          <PomodoroStrip />
        </div>
        {/* Its options name blocks, tags and statuses of one space: another space starts afresh.
            Keyed by the space asked for, not the one drawn, so the field typed in during the
            first load stays the same field when the rows arrive. */}
        <QuickAdd key={spaceKey(data.ownerId, data.spaceId)} vista={screen.vista} filtros={filtros} />
        <Toolbar
          vista={screen.vista}
          onVista={screen.setVista}
          orden={screen.orden}
          onOrden={screen.setOrden}
          detalles={screen.detalles}
          onDetalles={screen.setDetalles}
          total={total}
          shown={shown}
          descripcion={descripcion}
          onQuitarFiltros={() => screen.setFiltros(FILTROS_VACIOS)}
          filtrosDisponibles={DIMENSIONES.some((d) => opciones[d.id].length > 0)}
          filtrosActivos={activeCount}
          filtrosAbiertos={screen.filtrosAbiertos}
          onFiltrosAbiertos={screen.setFiltrosAbiertos}
        />
        {screen.filtrosAbiertos && (
          <FilterBar opciones={opciones} todas={todas} filtros={filtros} onChange={screen.setFiltros} />
        )}
        {screen.seleccionando && screen.vista === 'list' && (
          <div className="selection-bar" role="status">
            <span>
              {screen.seleccion.length === 0
                ? t('Ninguna seleccionada')
                : tn(screen.seleccion.length, '1 seleccionada', '{n} seleccionadas')}
            </span>
            {screen.seleccion.length > 0 && (
              <button type="button" className="button button-ghost button-small" onClick={screen.limpiarSeleccion}>
                {t('Deseleccionar')}
              </button>
            )}
            <button type="button" className="button button-small" onClick={() => screen.setSeleccionando(false)}>
              {t('Terminar selección')}
            </button>
          </div>
        )}
        {data.loading ? (
          <p className="page-loading">{t('Cargando…')}</p>
        ) : empty && !(screen.vista === 'kanban' && data.statuses.length > 0 && !hayFiltros(filtros)) ? (
          <div className="view-empty">
            {hayFiltros(filtros) ? (
              <>
                <p className="empty-title">{t('Ninguna actividad coincide con el filtro.')}</p>
                <p className="empty-text">{t('Prueba con otros filtros o quítalos.')}</p>
                <button type="button" className="button" onClick={() => screen.setFiltros(FILTROS_VACIOS)}>
                  {t('Quitar filtros')}
                </button>
              </>
            ) : (
              <>
                <p className="empty-title">{t('No hay actividades todavía.')}</p>
                <p className="empty-text">{t('Agrega una arriba para comenzar a medir tu tiempo.')}</p>
              </>
            )}
            {after}
          </div>
        ) : list ? (
          <ListView
            groups={groups}
            screen={screen}
            onToggleDone={onToggleDone}
            after={after}
            table={screen.vista === 'table'}
          />
        ) : (
          <KanbanView tasks={filtered} screen={screen} onToggleDone={onToggleDone} />
        )}
        <StructurePanel open={managing} onOpenChange={setManaging} onRemoved={screen.quitarDeFiltros} />
        <DetailWithClock taskId={screen.abierta} onOpen={screen.setAbierta} onClose={closeDetail} />
      </div>
    </TickerContext.Provider>
  );
}

/** The detail of the open activity, its clock refreshed every second while it runs. */
function DetailWithClock({
  taskId,
  onOpen,
  onClose,
}: {
  taskId: string | null;
  onOpen: (id: string) => void;
  onClose: () => void;
}) {
  const data = useSpaceData();
  const { Detail } = useHomeSlots();
  const open = taskId ? data.findTask(taskId) : null;
  const now = useScreenNow(open !== null && open.runningSince !== null);
  return <Detail taskId={taskId} now={now} onOpen={onOpen} onClose={onClose} />;
}
