// The agenda: every top-level activity of all spaces on its due day, as a month calendar with
// the selected day's panel or as a list grouped by how soon things are due, with the overdue
// band, the undated tray and the future occurrences of repeating activities. The core answers
// each range in one read; moving, completing and the clock are one command each.

import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import {
  ArrowsClockwise,
  Bell,
  CaretDown,
  CaretLeft,
  CaretRight,
  Check,
  Clock,
  DotsThree,
  DotsSixVertical,
  Flag,
  Pause,
  Play,
  Plus,
} from '@phosphor-icons/react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { invoke } from '../bridge';
import { IconButton } from '../components/IconButton';
import { ICONO } from '../components/iconSizes';
import { Tooltip } from '../components/Tooltip';
import { dueHasTime, dueMoment, isOverdue } from '../activities/controls/rules';
import {
  formatearDiaCompleto,
  formatearFecha,
  formatearHora,
  formatearHoraCompacta,
  nombresDeDias,
  tituloDeMes,
} from '../i18n/format';
import { clave, t, tn } from '../i18n/translate';
import { playCue } from '../lib/cues';
import { activityChanges, afterSync } from '../lib/notifiers';
import { queryClient } from '../lib/queries';
import { useNow } from '../lib/useNow';
import { useSpaces } from '../activities/SpacesProvider';
import type { Task } from '../work/activities/api';
import { COLOR_PRIORIDAD, ETIQUETA_PRIORIDAD } from '../work/activities/priorities';
import { agendaRange, type AgendaData, type AgendaEntry, type AgendaItem } from '../work/agenda/api';
import { etiquetaDeRepeticion } from '../work/planning/repeatLabel';
import { transcurrido } from '../work/time/clock';
import {
  claveDia,
  diaDeClave,
  grupoDe,
  ORDEN_DE_GRUPOS,
  ordenarDelDia,
  rangoDeLista,
  rangoDelMes,
  semanasDelMes,
  sumarDias,
  tiempoEnCurso,
  type Grupo,
} from './model';
import { MoveDialog } from './MoveDialog';
import '../styles/agenda.css';

type Vista = 'mes' | 'lista';
const VISTA_KEY = 'mirel-agenda-vista';
const INICIALES = ['L', 'M', 'X', 'J', 'V', 'S', 'D'];
const AGENDA = ['agenda'] as const;

const TITULO_DE_GRUPO: Record<Grupo, string> = {
  vencidas: clave('Vencidas'),
  hoy: clave('Hoy'),
  manana: clave('Mañana'),
  semana: clave('Próximos 7 días'),
  despues: clave('Más adelante'),
  anteriores: clave('Completadas anteriores'),
};

function leerVista(): Vista {
  try {
    return localStorage.getItem(VISTA_KEY) === 'lista' ? 'lista' : 'mes';
  } catch {
    return 'mes';
  }
}

function guardarVista(vista: Vista) {
  try {
    localStorage.setItem(VISTA_KEY, vista);
  } catch {
    // Storage refused: the view still changes for this visit.
  }
}

/** The current time, advanced once a minute (what decides "overdue" and "today"). */
function useMinuto(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** Minutes after local midnight of a moment. */
function minutoDelDia(momento: number): number {
  const d = new Date(momento);
  return d.getHours() * 60 + d.getMinutes();
}

/** Something is being dragged: which activity and whether it has a date. */
interface Arrastre {
  id: string;
  dated: boolean;
}

interface Acciones {
  toggle: (entry: AgendaEntry) => void;
  clock: (entry: AgendaEntry) => void;
  mover: (ids: string[], dia: Date | null) => void;
  abrir: (entry: AgendaEntry) => void;
  arrastrar: (entry: AgendaEntry | null) => void;
  /** Opens "Mover a otro día" for the entry; `volver` gets the focus back afterwards. */
  elegirDia: (entry: AgendaEntry, volver: HTMLElement | null) => void;
}

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  return el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName);
}

/** A menu, dialog or picker is open: the page's keys wait. */
function overlayOpen(): boolean {
  return (
    document.querySelector('[role="dialog"], [role="menu"], [role="listbox"], [data-radix-popper-content-wrapper]') !==
    null
  );
}

export function AgendaPage() {
  const navigate = useNavigate();
  const { activeOwnerId, activeSpaceId, selectSpace } = useSpaces();
  const now = useMinuto();
  const hoy = useMemo(() => {
    const d = new Date(now);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate());
  }, [now]);
  const [vista, setVista] = useState<Vista>(leerVista);
  const [completadas, setCompletadas] = useState(false);
  const [filtro, setFiltro] = useState<{ ownerId: string; spaceId: string } | null>(null);
  const [mes, setMes] = useState(() => ({ anio: hoy.getFullYear(), mes: hoy.getMonth() }));
  const [seleccionado, setSeleccionado] = useState(() => claveDia(hoy));
  const [arrastre, setArrastre] = useState<Arrastre | null>(null);
  const [moviendo, setMoviendo] = useState<{ entry: AgendaEntry; volver: HTMLElement | null } | null>(null);
  // An activity moved from the keyboard, and the day it went to: once the agenda shows it
  // there, its row's menu button takes the focus, so the keyboard stays where the item went.
  const enfocar = useRef<{ id: string; dia: string } | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  const rango = vista === 'mes' ? rangoDelMes(mes.anio, mes.mes) : rangoDeLista(hoy);
  const query = useQuery({
    queryKey: [...AGENDA, rango.from, rango.to, filtro?.ownerId ?? null, filtro?.spaceId ?? null, completadas],
    queryFn: () =>
      agendaRange({
        ...rango,
        spaceId: filtro?.spaceId ?? null,
        ownerId: filtro?.ownerId ?? null,
        includeDone: completadas,
      }),
    placeholderData: keepPreviousData,
  });
  useEffect(() => {
    if (query.error) console.error('Error cargando la agenda', query.error);
  }, [query.error]);
  const data = query.data;

  // Reload on every change but a plain save, which is patched in place unless it moved the
  // activity or changed whether it is done.
  useEffect(() => {
    const recargar = () => void queryClient.invalidateQueries({ queryKey: AGENDA });
    const offCambio = activityChanges.subscribe((cambio) => {
      if (cambio.tipo !== 'guardada') return recargar();
      const tarea = cambio.tarea;
      let mover = false;
      queryClient.setQueriesData<AgendaData>({ queryKey: AGENDA }, (old) => {
        if (!old) return old;
        const i = old.entries.findIndex((e) => e.id === tarea.id && e.ownerId === tarea.ownerId);
        if (i < 0) return old;
        const before = old.entries[i];
        if (before.dueAt !== tarea.dueAt || before.done !== tarea.done || before.repeat !== tarea.repeat) mover = true;
        const entries = [...old.entries];
        entries[i] = {
          ...before,
          text: tarea.text,
          done: tarea.done,
          dueAt: tarea.dueAt,
          repeat: tarea.repeat,
          priority: tarea.priority,
          startedAt: tarea.startedAt,
          runningSince: tarea.runningSince,
          elapsedMs: tarea.elapsedMs,
          timerMs: tarea.timerMs,
        };
        return { ...old, entries };
      });
      if (mover) recargar();
    });
    const offSync = afterSync.subscribe(recargar);
    return () => {
      offCambio();
      offSync();
    };
  }, []);

  const porId = useMemo(() => new Map((data?.entries ?? []).map((e) => [e.id, e])), [data]);
  const corriendo = (data?.entries ?? []).some((e) => e.runningSince !== null && !e.done);
  const segundo = useNow(corriendo);
  const spaces = data?.spaces ?? [];
  const destino =
    (filtro && spaces.find((s) => s.id === filtro.spaceId && s.ownerId === filtro.ownerId)) ||
    spaces.find((s) => s.id === activeSpaceId && s.ownerId === activeOwnerId) ||
    spaces[0] ||
    null;

  const itemsPorDia = useMemo(() => {
    const map = new Map<string, AgendaItem[]>();
    for (const item of data?.items ?? []) {
      const entry = porId.get(item.id);
      if (!entry) continue;
      const key = claveDia(item.at);
      const list = map.get(key);
      if (list) list.push(item);
      else map.set(key, [item]);
    }
    for (const [key, list] of map) map.set(key, ordenarDelDia(list));
    return map;
  }, [data, porId]);

  const irAHoy = useCallback(() => {
    setMes({ anio: hoy.getFullYear(), mes: hoy.getMonth() });
    setSeleccionado(claveDia(hoy));
  }, [hoy]);
  const cambiarMes = useCallback((paso: number) => {
    setMes(({ anio, mes }) => {
      const d = new Date(anio, mes + paso, 1);
      return { anio: d.getFullYear(), mes: d.getMonth() };
    });
  }, []);
  const elegirVista = useCallback((v: Vista) => {
    setVista(v);
    guardarVista(v);
  }, []);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.defaultPrevented || event.metaKey || event.ctrlKey || event.altKey) return;
      if (typing(event.target) || overlayOpen()) return;
      const key = event.key;
      if (key === 't' || key === 'T') irAHoy();
      else if (key === 'm' || key === 'M') elegirVista('mes');
      else if (key === 'l' || key === 'L') elegirVista('lista');
      else if (key === 'ArrowLeft' && vista === 'mes') cambiarMes(-1);
      else if (key === 'ArrowRight' && vista === 'mes') cambiarMes(1);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [irAHoy, elegirVista, cambiarMes, vista]);

  const acciones: Acciones = useMemo(
    () => ({
      toggle: (entry) => {
        void invoke('toggleTaskDone', { id: entry.id }).then((task: Task | null) => {
          if (task?.done) playCue('chime');
        });
      },
      clock: (entry) => {
        const command =
          entry.runningSince !== null ? 'pauseTask' : entry.startedAt !== null ? 'resumeTask' : 'startTask';
        void invoke(command, { id: entry.id });
      },
      mover: (ids, dia) => {
        if (ids.length === 0) return;
        // Any instant of the day names it; noon is never skipped by a clock change.
        const day = dia ? new Date(dia.getFullYear(), dia.getMonth(), dia.getDate(), 12).getTime() : null;
        void invoke('rescheduleTasks', { ids, day });
      },
      abrir: (entry) => {
        selectSpace(entry.ownerId, entry.spaceId);
        navigate(`/?tarea=${encodeURIComponent(entry.id)}`);
      },
      arrastrar: (entry) => setArrastre(entry ? { id: entry.id, dated: entry.dueAt !== null } : null),
      elegirDia: (entry, volver) => setMoviendo({ entry, volver }),
    }),
    [navigate, selectSpace],
  );

  // Only the day changed: the same move as a drop (time of day kept, never into a past
  // moment). A time changed in the dialog's editor is saved as it is.
  const moverA = useCallback(
    (entry: AgendaEntry, dueAt: number) => {
      if (entry.dueAt === null || minutoDelDia(dueAt) === minutoDelDia(entry.dueAt)) {
        acciones.mover([entry.id], new Date(dueAt));
      } else {
        void invoke('updateTaskDetails', { id: entry.id, dueAt });
      }
      const dia = new Date(dueAt);
      enfocar.current = { id: entry.id, dia: claveDia(dueAt) };
      setMes({ anio: dia.getFullYear(), mes: dia.getMonth() });
      setSeleccionado(claveDia(dueAt));
    },
    [acciones],
  );

  useEffect(() => {
    const destino = enfocar.current;
    if (!destino) return;
    const entry = porId.get(destino.id);
    if (!entry || entry.dueAt === null || claveDia(entry.dueAt) !== destino.dia) return;
    const boton = document.querySelector<HTMLElement>(
      `.agenda-row[data-task-id="${CSS.escape(destino.id)}"] .row-menu-button`,
    );
    if (!boton) return;
    enfocar.current = null;
    boton.focus();
  }, [porId, seleccionado, vista]);

  const crear = useCallback(
    (texto: string, dia: Date) => {
      const text = texto.trim();
      if (!text || !destino) return;
      void invoke('addTask', {
        ownerId: destino.ownerId,
        spaceId: destino.id,
        text,
        dueAt: dia.getTime(),
      }).then((task) => {
        if (task) playCue('chime');
      });
    },
    [destino],
  );

  const filtroNombre = filtro
    ? spaces.find((s) => s.id === filtro.spaceId && s.ownerId === filtro.ownerId)?.name
    : null;
  const vencidas = (data?.overdue ?? []).map((id) => porId.get(id)).filter((e): e is AgendaEntry => !!e);
  const sinFecha = (data?.undated ?? []).map((id) => porId.get(id)).filter((e): e is AgendaEntry => !!e);

  return (
    <div className="agenda" onDragEnd={() => setArrastre(null)}>
      <header className="agenda-header">
        <div className="agenda-heading">
          <h1 className="agenda-title">{t('Agenda')}</h1>
          {data && (
            <p className="agenda-subtitle">
              {filtroNombre
                ? tn(data.pendingDated, '1 pendiente con fecha en {espacio}', '{n} pendientes con fecha en {espacio}', {
                    espacio: filtroNombre,
                  })
                : tn(
                    data.pendingDated,
                    '1 pendiente con fecha en todos los espacios',
                    '{n} pendientes con fecha en todos los espacios',
                  )}
              {data.overdueCount > 0 && (
                <span className="agenda-subtitle-overdue">
                  {' · '}
                  {tn(data.overdueCount, '1 vencida', '{n} vencidas')}
                </span>
              )}
            </p>
          )}
        </div>
        <div className="agenda-controls">
          <div className="segmented" role="radiogroup" aria-label={t('Cómo verlo')}>
            {(['mes', 'lista'] as const).map((v) => (
              <button
                key={v}
                type="button"
                role="radio"
                className="segment"
                aria-checked={vista === v}
                onClick={() => elegirVista(v)}
              >
                {t(v === 'mes' ? 'Mes' : 'Lista')}
              </button>
            ))}
          </div>
          <label className="agenda-switch">
            <input
              type="checkbox"
              role="switch"
              checked={completadas}
              onChange={(event) => setCompletadas(event.target.checked)}
            />
            <span>{t('Completadas')}</span>
          </label>
        </div>
      </header>

      <div className="agenda-bar">
        {vista === 'mes' && (
          <div className="agenda-month-nav">
            <IconButton label={t('Mes anterior')} onClick={() => cambiarMes(-1)}>
              <CaretLeft size={ICONO.fila} aria-hidden="true" />
            </IconButton>
            <h2 className="agenda-month-title" aria-live="polite">
              {tituloDeMes(mes.anio, mes.mes)}
            </h2>
            <IconButton label={t('Mes siguiente')} onClick={() => cambiarMes(1)}>
              <CaretRight size={ICONO.fila} aria-hidden="true" />
            </IconButton>
            <button type="button" className="button button-small" onClick={irAHoy}>
              {t('Hoy')}
            </button>
          </div>
        )}
        {spaces.length > 1 && (
          <div className="agenda-space-filter" role="radiogroup" aria-label={t('Espacio')}>
            <button
              type="button"
              role="radio"
              aria-checked={filtro === null}
              className="agenda-chip-filter"
              onClick={() => setFiltro(null)}
            >
              {t('Todos')}
            </button>
            {spaces.map((s) => (
              <button
                key={`${s.ownerId}/${s.id}`}
                type="button"
                role="radio"
                aria-checked={filtro?.spaceId === s.id && filtro.ownerId === s.ownerId}
                className="agenda-chip-filter"
                onClick={() => setFiltro({ ownerId: s.ownerId, spaceId: s.id })}
              >
                <span className="dot" style={{ background: s.color }} aria-hidden="true" />
                {s.name}
              </button>
            ))}
          </div>
        )}
      </div>

      {!data ? (
        <p className="page-loading">{t('Cargando…')}</p>
      ) : vista === 'mes' ? (
        <>
          {vencidas.length > 0 && (
            <div className="agenda-overdue" role="status">
              <strong className="agenda-overdue-count">{tn(data.overdueCount, '1 vencida', '{n} vencidas')}</strong>
              <span className="agenda-overdue-titles">{vencidas.map((e) => e.text).join(' · ')}</span>
              <button
                type="button"
                className="button button-small"
                onClick={() =>
                  acciones.mover(
                    vencidas.map((e) => e.id),
                    hoy,
                  )
                }
              >
                {t('Mover a hoy')}
              </button>
            </div>
          )}
          <div className="agenda-month">
            <MonthGrid
              anio={mes.anio}
              mes={mes.mes}
              hoy={hoy}
              now={now}
              seleccionado={seleccionado}
              itemsPorDia={itemsPorDia}
              porId={porId}
              arrastre={arrastre}
              segundo={segundo}
              acciones={acciones}
              onSelect={setSeleccionado}
              onNew={(key) => {
                setSeleccionado(key);
                requestAnimationFrame(() => inputRef.current?.focus());
              }}
            />
            <DayPanel
              dia={diaDeClave(seleccionado)}
              hoy={hoy}
              now={now}
              segundo={segundo}
              items={itemsPorDia.get(seleccionado) ?? []}
              porId={porId}
              acciones={acciones}
              destino={destino}
              inputRef={inputRef}
              onCreate={crear}
            >
              <Tray
                entries={sinFecha}
                count={data.undatedCount}
                arrastre={arrastre}
                abiertaAlInicio
                acciones={acciones}
              />
            </DayPanel>
          </div>
          <p className="agenda-legend">
            {t('T hoy · ← → cambiar mes · M / L vista · Arrastra una actividad a otro día para reprogramarla')}
          </p>
        </>
      ) : (
        <ListaView
          data={data}
          porId={porId}
          now={now}
          hoy={hoy}
          segundo={segundo}
          acciones={acciones}
          arrastre={arrastre}
          sinFecha={sinFecha}
        />
      )}
      {moviendo && (
        <MoveDialog
          entry={moviendo.entry}
          now={now}
          volver={moviendo.volver}
          onMove={(dueAt) => moverA(moviendo.entry, dueAt)}
          onClose={() => setMoviendo(null)}
        />
      )}
    </div>
  );
}

// --- Month grid ----------------------------------------------------------------------------

interface MonthGridProps {
  anio: number;
  mes: number;
  hoy: Date;
  now: number;
  seleccionado: string;
  itemsPorDia: Map<string, AgendaItem[]>;
  porId: Map<string, AgendaEntry>;
  arrastre: Arrastre | null;
  segundo: number;
  acciones: Acciones;
  onSelect: (key: string) => void;
  onNew: (key: string) => void;
}

function MonthGrid(props: MonthGridProps) {
  const { anio, mes, hoy, now, seleccionado, itemsPorDia, porId, arrastre, segundo, acciones, onSelect, onNew } = props;
  const [encimaGuardado, setEncima] = useState<string | null>(null);
  // A drop target is only marked while something is being dragged.
  const encima = arrastre ? encimaGuardado : null;
  const semanas = semanasDelMes(anio, mes);
  const hoyClave = claveDia(hoy);

  return (
    <div className="agenda-grid" role="grid" aria-label={tituloDeMes(anio, mes)}>
      <div className="agenda-weekdays" role="row">
        {INICIALES.map((inicial) => (
          <span key={inicial} className="agenda-weekday" role="columnheader">
            {inicial}
          </span>
        ))}
      </div>
      {semanas.map((semana) => (
        <div key={claveDia(semana[0])} className="agenda-week" role="row">
          {semana.map((dia) => {
            const key = claveDia(dia);
            const items = itemsPorDia.get(key) ?? [];
            const mostrados = items.length > 3 ? items.slice(0, 2) : items;
            const clases = [
              'agenda-cell',
              dia.getMonth() !== mes ? 'is-outside' : '',
              dia < hoy ? 'is-past' : '',
              key === hoyClave ? 'is-today' : '',
              key === seleccionado ? 'is-selected' : '',
              encima === key ? 'is-drop-target' : '',
            ].join(' ');
            const diaLargo = formatearDiaCompleto(dia);
            return (
              <div
                key={key}
                role="gridcell"
                aria-selected={key === seleccionado}
                className={clases}
                data-day={key}
                onClick={() => onSelect(key)}
                onDragOver={(event: DragEvent) => {
                  if (!arrastre) return;
                  event.preventDefault();
                  event.dataTransfer.dropEffect = 'move';
                  if (encima !== key) setEncima(key);
                }}
                onDragLeave={() => setEncima((k) => (k === key ? null : k))}
                onDrop={(event: DragEvent) => {
                  event.preventDefault();
                  const id = event.dataTransfer.getData('text/plain') || arrastre?.id;
                  setEncima(null);
                  if (!id) return;
                  onSelect(key);
                  acciones.mover([id], dia);
                  acciones.arrastrar(null);
                }}
              >
                <div className="agenda-cell-head">
                  <button
                    type="button"
                    className="agenda-day-number tabular"
                    aria-label={diaLargo}
                    onClick={(event) => {
                      event.stopPropagation();
                      onSelect(key);
                    }}
                  >
                    {dia.getDate()}
                  </button>
                  <IconButton
                    className="agenda-cell-add"
                    label={t('Nueva actividad el {dia}', { dia: diaLargo })}
                    tooltip={t('Nueva actividad')}
                    onClick={(event) => {
                      event.stopPropagation();
                      onNew(key);
                    }}
                  >
                    <Plus size={ICONO.chico} weight="bold" aria-hidden="true" />
                  </IconButton>
                </div>
                <div className="agenda-chips">
                  {mostrados.map((item) => {
                    const entry = porId.get(item.id);
                    if (!entry) return null;
                    return (
                      <Chip
                        key={`${item.id}@${item.at}`}
                        item={item}
                        entry={entry}
                        now={now}
                        segundo={segundo}
                        acciones={acciones}
                      />
                    );
                  })}
                  {items.length > 3 && <span className="agenda-more">{t('+{n} más', { n: items.length - 2 })}</span>}
                </div>
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}

function arrastrable(item: AgendaItem | null, entry: AgendaEntry): boolean {
  return !(item?.ghost ?? false) && !entry.done;
}

function dragProps(item: AgendaItem | null, entry: AgendaEntry, acciones: Acciones) {
  if (!arrastrable(item, entry)) return {};
  return {
    draggable: true,
    onDragStart: (event: DragEvent) => {
      event.stopPropagation();
      event.dataTransfer.setData('text/plain', entry.id);
      event.dataTransfer.effectAllowed = 'move';
      acciones.arrastrar(entry);
    },
    onDragEnd: () => acciones.arrastrar(null),
  };
}

function Chip({
  item,
  entry,
  now,
  segundo,
  acciones,
}: {
  item: AgendaItem;
  entry: AgendaEntry;
  now: number;
  segundo: number;
  acciones: Acciones;
}) {
  void segundo;
  const timed = dueHasTime(item.at);
  const running = entry.runningSince !== null && !entry.done && !item.ghost;
  const overdue = !item.ghost && entry.dueAt !== null && isOverdue(entry.dueAt, entry.done, now);
  const resumen = item.ghost ? t('{texto} · se repite', { texto: entry.text }) : `${entry.text} · ${entry.spaceName}`;
  const tooltip = timed ? `${formatearHoraCompacta(item.at)} · ${resumen}` : resumen;
  const clases = [
    'agenda-chip',
    item.ghost ? 'is-ghost' : '',
    entry.done && !item.ghost ? 'is-done' : '',
    overdue ? 'is-overdue' : '',
  ].join(' ');
  return (
    <Tooltip text={tooltip}>
      <div
        className={clases}
        data-task-id={entry.id}
        data-ghost={item.ghost || undefined}
        {...dragProps(item, entry, acciones)}
      >
        <span className="dot" style={{ background: entry.spaceColor }} aria-hidden="true" />
        {timed && (
          <time className="agenda-chip-time tabular" dateTime={new Date(item.at).toISOString()}>
            {formatearHoraCompacta(item.at)}
          </time>
        )}
        <span className="agenda-chip-text">{entry.text}</span>
        {item.ghost && <ArrowsClockwise className="agenda-chip-mark" size={ICONO.chico} aria-label={t('Se repite')} />}
        {running && <span className="agenda-pulse" aria-hidden="true" />}
      </div>
    </Tooltip>
  );
}

// --- Day panel -----------------------------------------------------------------------------

function DayPanel({
  dia,
  hoy,
  now,
  segundo,
  items,
  porId,
  acciones,
  destino,
  inputRef,
  onCreate,
  children,
}: {
  dia: Date;
  hoy: Date;
  now: number;
  segundo: number;
  items: AgendaItem[];
  porId: Map<string, AgendaEntry>;
  acciones: Acciones;
  destino: { id: string; ownerId: string; name: string; color: string } | null;
  inputRef: React.RefObject<HTMLInputElement>;
  onCreate: (text: string, dia: Date) => void;
  children: React.ReactNode;
}) {
  const [texto, setTexto] = useState('');
  const esHoy = claveDia(dia) === claveDia(hoy);
  const reales = items.filter((i) => !i.ghost).length;
  const fecha = esHoy
    ? formatearDiaCompleto(dia)
    : formatearFecha(dia, {
        day: 'numeric',
        month: 'long',
        ...(dia.getFullYear() !== hoy.getFullYear() ? { year: 'numeric' } : {}),
      });
  const corto = `${nombresDeDias('short')[(dia.getDay() + 6) % 7]} ${dia.getDate()}`;
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      onCreate(texto, dia);
      setTexto('');
    } else if (event.key === 'Escape') {
      event.preventDefault();
      setTexto('');
      event.currentTarget.blur();
    }
  };
  return (
    <aside className="agenda-day" aria-label={t('Día seleccionado')}>
      <div className="agenda-day-head">
        <h2 className="agenda-day-title">{esHoy ? t('Hoy') : nombresDeDias('long')[(dia.getDay() + 6) % 7]}</h2>
        <span className="agenda-day-count tabular">{reales}</span>
      </div>
      <p className="agenda-day-date">{fecha}</p>
      {items.length === 0 ? (
        <p className="agenda-empty">{t('Nada programado para este día.')}</p>
      ) : (
        <ul className="agenda-rows">
          {items.map((item) => {
            const entry = porId.get(item.id);
            if (!entry) return null;
            return (
              <li key={`${item.id}@${item.at}`}>
                <Row entry={entry} item={item} now={now} segundo={segundo} hoy={hoy} acciones={acciones} />
              </li>
            );
          })}
        </ul>
      )}
      <div className="agenda-new">
        <input
          ref={inputRef}
          className="input agenda-new-input"
          placeholder={t('Nueva actividad para el {dia}', { dia: corto })}
          aria-label={t('Nueva actividad para el {dia}', { dia: corto })}
          value={texto}
          disabled={!destino}
          onChange={(event) => setTexto(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {destino && (
          <p className="agenda-new-dest">
            {t('Se crea en')}
            <span className="dot" style={{ background: destino.color }} aria-hidden="true" />
            <span className="agenda-new-dest-name">{destino.name}</span>
          </p>
        )}
      </div>
      {children}
    </aside>
  );
}

// --- Rows ----------------------------------------------------------------------------------

function Row({
  entry,
  item,
  now,
  segundo,
  hoy,
  acciones,
  conDia = false,
}: {
  entry: AgendaEntry;
  item: AgendaItem | null;
  now: number;
  segundo: number;
  hoy: Date;
  acciones: Acciones;
  conDia?: boolean;
}) {
  const ghost = item?.ghost ?? false;
  const at = item?.at ?? entry.dueAt;
  const running = entry.runningSince !== null && !entry.done && !ghost;
  const timed = at !== null && dueHasTime(at);
  const overdue = !ghost && entry.dueAt !== null && isOverdue(entry.dueAt, entry.done, now);
  const repeat = etiquetaDeRepeticion(entry.repeat);
  const abrirEn = t('Abrir en {espacio}', { espacio: entry.spaceName });
  const clases = ['agenda-row', ghost ? 'is-ghost' : '', entry.done ? 'is-done' : '', overdue ? 'is-overdue' : ''].join(
    ' ',
  );
  return (
    <article className={clases} aria-label={entry.text} data-task-id={entry.id} {...dragProps(item, entry, acciones)}>
      {ghost ? (
        <span className="agenda-check is-inert" aria-hidden="true" />
      ) : (
        <button
          type="button"
          role="checkbox"
          aria-checked={entry.done}
          className="agenda-check"
          aria-label={t(entry.done ? 'Reabrir' : 'Completar')}
          onClick={() => acciones.toggle(entry)}
        >
          {entry.done && <Check size={ICONO.chico} weight="bold" aria-hidden="true" />}
        </button>
      )}
      {conDia && at !== null && (
        <span className="agenda-row-day tabular">
          {nombresDeDias('short')[(new Date(at).getDay() + 6) % 7]} {new Date(at).getDate()}
        </span>
      )}
      <div className="agenda-row-main">
        <Tooltip text={abrirEn}>
          <button type="button" className="agenda-row-text" onClick={() => acciones.abrir(entry)}>
            {entry.text}
          </button>
        </Tooltip>
        <div className="agenda-row-meta">
          {running && (
            <span className="agenda-row-running">
              <span className="agenda-pulse" aria-hidden="true" />
              {t('En curso · {tiempo}', { tiempo: tiempoEnCurso(transcurrido(entry, segundo)) })}
            </span>
          )}
          <span className="agenda-row-space">
            <span className="dot" style={{ background: entry.spaceColor }} aria-hidden="true" />
            {entry.spaceName}
            {entry.blockName && (
              <>
                <span aria-hidden="true"> · </span>
                {entry.blockName}
              </>
            )}
          </span>
          {timed && at !== null && (
            <span className="agenda-row-time tabular">
              {entry.hasReminder ? (
                <Bell size={ICONO.chico} aria-label={t('Con recordatorio')} />
              ) : (
                <Clock size={ICONO.chico} aria-hidden="true" />
              )}
              {formatearHora(at)}
            </span>
          )}
          {!timed && entry.hasReminder && (
            <Tooltip text={t('Con recordatorio')}>
              <Bell size={ICONO.chico} aria-label={t('Con recordatorio')} />
            </Tooltip>
          )}
          {repeat && (
            <span className="agenda-row-repeat">
              <ArrowsClockwise size={ICONO.chico} aria-hidden="true" />
              {repeat}
            </span>
          )}
          {entry.priority && (
            <Flag
              size={ICONO.chico}
              weight="fill"
              color={COLOR_PRIORIDAD[entry.priority]}
              aria-label={`${t('Prioridad')} ${t(ETIQUETA_PRIORIDAD[entry.priority]).toLowerCase()}`}
            />
          )}
        </div>
      </div>
      {!ghost && !entry.done && (
        <div className="agenda-row-actions">
          <IconButton
            label={t(running ? 'Pausar' : 'Iniciar cronómetro')}
            className={running ? 'is-running' : ''}
            onClick={() => acciones.clock(entry)}
          >
            {running ? (
              <Pause size={ICONO.fila} weight="fill" aria-hidden="true" />
            ) : (
              <Play size={ICONO.fila} weight="fill" aria-hidden="true" />
            )}
          </IconButton>
          <RowMenu entry={entry} hoy={hoy} acciones={acciones} abrirEn={abrirEn} />
        </div>
      )}
    </article>
  );
}

function RowMenu({
  entry,
  hoy,
  acciones,
  abrirEn,
}: {
  entry: AgendaEntry;
  hoy: Date;
  acciones: Acciones;
  abrirEn: string;
}) {
  const dueKey = entry.dueAt === null ? null : claveDia(entry.dueAt);
  const manana = sumarDias(hoy, 1);
  const boton = useRef<HTMLButtonElement>(null);
  const elegirDia = useRef(false);
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <IconButton ref={boton} label={t('Acciones')} className="row-menu-button">
          <DotsThree size={ICONO.fila} weight="bold" aria-hidden="true" />
        </IconButton>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          className="menu"
          align="end"
          sideOffset={4}
          collisionPadding={8}
          onCloseAutoFocus={() => {
            // The day dialog opens only once the closed menu has handed the focus back to its
            // button, so the dialog takes the focus from there and returns it there.
            if (!elegirDia.current) return;
            elegirDia.current = false;
            acciones.elegirDia(entry, boton.current);
          }}
        >
          <DropdownMenu.Item className="menu-item" onSelect={() => acciones.abrir(entry)}>
            {abrirEn}
          </DropdownMenu.Item>
          {dueKey !== claveDia(hoy) && (
            <DropdownMenu.Item className="menu-item" onSelect={() => acciones.mover([entry.id], hoy)}>
              {t('Mover a hoy')}
            </DropdownMenu.Item>
          )}
          {dueKey !== claveDia(manana) && (
            <DropdownMenu.Item className="menu-item" onSelect={() => acciones.mover([entry.id], manana)}>
              {t('Mover a mañana')}
            </DropdownMenu.Item>
          )}
          <DropdownMenu.Item className="menu-item" onSelect={() => (elegirDia.current = true)}>
            {t('Mover a otro día…')}
          </DropdownMenu.Item>
          {entry.dueAt !== null && (
            <DropdownMenu.Item className="menu-item" onSelect={() => acciones.mover([entry.id], null)}>
              {t('Quitar la fecha')}
            </DropdownMenu.Item>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

// --- Undated tray --------------------------------------------------------------------------

function Tray({
  entries,
  count,
  arrastre,
  abiertaAlInicio,
  acciones,
}: {
  entries: AgendaEntry[];
  count: number;
  arrastre: Arrastre | null;
  abiertaAlInicio: boolean;
  acciones: Acciones;
}) {
  const [abierta, setAbierta] = useState(abiertaAlInicio);
  const [encima, setEncima] = useState(false);
  const soltable = arrastre?.dated ?? false;
  if (count === 0 && !soltable) return null;
  return (
    <section
      className={`agenda-tray ${soltable ? 'is-droppable' : ''} ${encima ? 'is-drop-target' : ''}`}
      onDragOver={(event: DragEvent) => {
        if (!soltable) return;
        event.preventDefault();
        setEncima(true);
      }}
      onDragLeave={() => setEncima(false)}
      onDrop={(event: DragEvent) => {
        if (!soltable) return;
        event.preventDefault();
        setEncima(false);
        const id = event.dataTransfer.getData('text/plain') || arrastre?.id;
        if (id) acciones.mover([id], null);
        acciones.arrastrar(null);
      }}
    >
      <button type="button" className="agenda-tray-head" aria-expanded={abierta} onClick={() => setAbierta(!abierta)}>
        {abierta ? (
          <CaretDown size={ICONO.chico} aria-hidden="true" />
        ) : (
          <CaretRight size={ICONO.chico} aria-hidden="true" />
        )}
        <span className="agenda-tray-title">{t('Sin fecha')}</span>
        <span className="agenda-tray-count tabular">{count}</span>
      </button>
      {soltable ? (
        <p className="agenda-tray-hint">{t('Suéltala aquí para quitarle la fecha.')}</p>
      ) : (
        abierta && (
          <>
            <p className="agenda-tray-hint">{t('Arrástralas a un día para programarlas.')}</p>
            <ul className="agenda-tray-list">
              {entries.map((entry) => (
                <li
                  key={entry.id}
                  className="agenda-tray-item"
                  data-task-id={entry.id}
                  {...dragProps(null, entry, acciones)}
                >
                  <DotsSixVertical className="agenda-handle" size={ICONO.fila} aria-hidden="true" />
                  <span className="dot" style={{ background: entry.spaceColor }} aria-hidden="true" />
                  <Tooltip text={t('Abrir en {espacio}', { espacio: entry.spaceName })}>
                    <button type="button" className="agenda-row-text" onClick={() => acciones.abrir(entry)}>
                      {entry.text}
                    </button>
                  </Tooltip>
                </li>
              ))}
            </ul>
            {count > entries.length && (
              <p className="agenda-tray-hint">{t('y {n} más', { n: count - entries.length })}</p>
            )}
          </>
        )
      )}
    </section>
  );
}

// --- List ----------------------------------------------------------------------------------

/** Rows drawn at first in one group; the rest come with "Mostrar más". */
const POR_TANDA = 100;

function ListaView({
  data,
  porId,
  now,
  hoy,
  segundo,
  acciones,
  arrastre,
  sinFecha,
}: {
  data: AgendaData;
  porId: Map<string, AgendaEntry>;
  now: number;
  hoy: Date;
  segundo: number;
  acciones: Acciones;
  arrastre: Arrastre | null;
  sinFecha: AgendaEntry[];
}) {
  const [mostrados, setMostrados] = useState<Partial<Record<Grupo, number>>>({});
  const grupos = useMemo(() => {
    const map = new Map<Grupo, AgendaEntry[]>();
    const vistos = new Set<string>();
    const add = (entry: AgendaEntry) => {
      if (vistos.has(entry.id)) return;
      vistos.add(entry.id);
      const g = grupoDe(entry, now);
      if (!g) return;
      const list = map.get(g);
      if (list) list.push(entry);
      else map.set(g, [entry]);
    };
    for (const id of data.overdue) {
      const e = porId.get(id);
      if (e) add(e);
    }
    for (const item of data.items) {
      if (item.ghost) continue;
      const e = porId.get(item.id);
      if (e) add(e);
    }
    // Each group by effective due moment.
    const orden = (a: AgendaEntry, b: AgendaEntry) => dueMoment(a.dueAt ?? 0) - dueMoment(b.dueAt ?? 0);
    return ORDEN_DE_GRUPOS.filter((g) => map.has(g)).map((g) => ({ grupo: g, entries: map.get(g)!.sort(orden) }));
  }, [data, porId, now]);

  return (
    <div className="agenda-list">
      {grupos.length === 0 && (
        <p className="agenda-list-empty">
          {data.anyActivity
            ? t('No te queda nada con fecha. Arrastra algo de «Sin fecha» a un día para programarlo.')
            : t('Aquí aparecerán tus actividades con fecha límite. Ponle una a cualquiera y la verás en su día.')}
        </p>
      )}
      {grupos.map(({ grupo, entries }) => {
        const limite = mostrados[grupo] ?? POR_TANDA;
        const fecha = grupo === 'hoy' ? hoy : grupo === 'manana' ? sumarDias(hoy, 1) : null;
        return (
          <section key={grupo} className={`agenda-group is-${grupo}`} aria-label={t(TITULO_DE_GRUPO[grupo])}>
            <header className="agenda-group-head">
              <h2 className="agenda-group-title">{t(TITULO_DE_GRUPO[grupo])}</h2>
              {fecha && <span className="agenda-group-date">{formatearDiaCompleto(fecha)}</span>}
              <span className="agenda-group-count tabular">{entries.length}</span>
              {grupo === 'vencidas' && (
                <button
                  type="button"
                  className="button button-small agenda-group-action"
                  onClick={() =>
                    acciones.mover(
                      entries.map((e) => e.id),
                      hoy,
                    )
                  }
                >
                  {t('Mover todo a hoy')}
                </button>
              )}
            </header>
            <ul className="agenda-rows">
              {entries.slice(0, limite).map((entry) => (
                <li key={entry.id}>
                  <Row entry={entry} item={null} now={now} segundo={segundo} hoy={hoy} acciones={acciones} conDia />
                </li>
              ))}
            </ul>
            {entries.length > limite && (
              <button
                type="button"
                className="button button-ghost button-small agenda-group-more"
                onClick={() => setMostrados({ ...mostrados, [grupo]: limite + POR_TANDA })}
              >
                {t('Mostrar {n} más', { n: Math.min(POR_TANDA, entries.length - limite) })}
              </button>
            )}
          </section>
        );
      })}
      <Tray
        entries={sinFecha}
        count={data.undatedCount}
        arrastre={arrastre}
        abiertaAlInicio={false}
        acciones={acciones}
      />
    </div>
  );
}
