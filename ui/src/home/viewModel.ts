// Which activities a space view shows, and in what order and groups: pure functions of the
// loaded data and the view's settings, recomputed only when those change.

import type { Priority, Task } from '../work/activities/api';
import type { Block, Status } from '../work/spaces/api';
import { clave } from '../i18n/translate';

export type Vista = 'list' | 'table' | 'kanban';
export type Orden = 'recientes' | 'antiguas' | 'prioridad' | 'fecha' | 'nombre';
export type Dimension = 'status' | 'tags' | 'blocks';

export interface Seleccion {
  include: string[];
  exclude: string[];
}
export type Filtros = Record<Dimension, Seleccion>;

export const SIN_BLOQUE = '__no_block__';
export const FIJADAS = 'fijadas';
/** The status value of an activity without one, for filtering. */
export const SIN_ESTADO = '';

export const FILTROS_VACIOS: Filtros = {
  status: { include: [], exclude: [] },
  tags: { include: [], exclude: [] },
  blocks: { include: [], exclude: [] },
};

export function hayFiltros(f: Filtros): boolean {
  return (Object.keys(f) as Dimension[]).some((d) => f[d].include.length > 0 || f[d].exclude.length > 0);
}

/** Drops ids that no longer exist from every dimension. */
export function limpiarFiltros(f: Filtros, statuses: Status[], tagIds: string[], blocks: Block[]): Filtros {
  const keep = (s: Seleccion, ok: Set<string>) => ({
    include: s.include.filter((id) => ok.has(id)),
    exclude: s.exclude.filter((id) => ok.has(id)),
  });
  return {
    status: keep(f.status, new Set([SIN_ESTADO, ...statuses.map((s) => s.id)])),
    tags: keep(f.tags, new Set(tagIds)),
    blocks: keep(f.blocks, new Set([SIN_BLOQUE, ...blocks.map((b) => b.id)])),
  };
}

export interface Entrada {
  tasks: Task[];
  statuses: Status[];
  blocks: Block[];
  vista: Vista;
  filtros: Filtros;
  /** Activities completed in the last moments, still shown where they were. */
  saliendo: ReadonlySet<string>;
}

/** Whether list and table show every activity: when the status filter includes a final status. */
export function incluyeFinal(filtros: Filtros, statuses: Status[]): boolean {
  return statuses.some((s) => s.isFinal && filtros.status.include.includes(s.id));
}

/** The base set of the view, before filters. */
export function conjuntoBase({ tasks, statuses, vista, filtros, saliendo }: Entrada): Task[] {
  if (vista === 'kanban' || incluyeFinal(filtros, statuses)) return tasks;
  return tasks.filter((t) => !t.done || saliendo.has(t.id));
}

/** Whether the activity passes one dimension's selection; allocates nothing (runs 10,000 times a change). */
function pasaDimension(task: Task, d: Dimension, s: Seleccion, blockIds: ReadonlySet<string>): boolean {
  if (s.include.length === 0 && s.exclude.length === 0) return true;
  if (d === 'tags') {
    const tags = task.tags;
    for (let i = 0; i < tags.length; i += 1) if (s.exclude.includes(tags[i].id)) return false;
    if (s.include.length === 0) return true;
    for (let i = 0; i < tags.length; i += 1) if (s.include.includes(tags[i].id)) return true;
    return false;
  }
  const value =
    d === 'status'
      ? (task.statusId ?? SIN_ESTADO)
      : task.blockId && blockIds.has(task.blockId)
        ? task.blockId
        : SIN_BLOQUE;
  if (s.exclude.includes(value)) return false;
  return s.include.length === 0 || s.include.includes(value);
}

export function filtrar(base: Task[], e: Entrada): Task[] {
  if (!hayFiltros(e.filtros)) return base;
  const blockIds = new Set(e.blocks.map((b) => b.id));
  const leavingPass = e.vista !== 'kanban' && !incluyeFinal(e.filtros, e.statuses);
  return base.filter(
    (task) =>
      pasaDimension(task, 'tags', e.filtros.tags, blockIds) &&
      ((leavingPass && e.saliendo.has(task.id)) || pasaDimension(task, 'status', e.filtros.status, blockIds)) &&
      pasaDimension(task, 'blocks', e.filtros.blocks, blockIds),
  );
}

/** How many activities carry each value of a dimension (for the filter menus). */
export function contar(tasks: Task[], d: Dimension, blocks: Block[]): Map<string, number> {
  const blockIds = new Set(blocks.map((b) => b.id));
  const counts = new Map<string, number>();
  const add = (v: string) => counts.set(v, (counts.get(v) ?? 0) + 1);
  for (const t of tasks) {
    if (d === 'tags') for (let i = 0; i < t.tags.length; i += 1) add(t.tags[i].id);
    else if (d === 'status') add(t.statusId ?? SIN_ESTADO);
    else add(t.blockId && blockIds.has(t.blockId) ? t.blockId : SIN_BLOQUE);
  }
  return counts;
}

const RANGO: Record<Priority, number> = { urgent: 0, high: 1, medium: 2, low: 3 };

/** The moment a due date is reached: a date without time counts as the end of its day. */
export function vencimientoEfectivo(dueAt: number): number {
  const d = new Date(dueAt);
  // A due date has a time of day when its hour or minute is not zero.
  const midnight = d.getHours() === 0 && d.getMinutes() === 0;
  if (!midnight) return dueAt;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime() - 1;
}

const nombres = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
const masNuevas = (a: Task, b: Task) => b.createdAt - a.createdAt;

export function ordenar(tasks: Task[], orden: Orden): Task[] {
  const list = [...tasks];
  switch (orden) {
    case 'recientes':
      return list.sort(masNuevas);
    case 'antiguas':
      return list.sort((a, b) => a.createdAt - b.createdAt);
    case 'prioridad':
      return list.sort(
        (a, b) => (a.priority ? RANGO[a.priority] : 4) - (b.priority ? RANGO[b.priority] : 4) || masNuevas(a, b),
      );
    case 'fecha':
      return list.sort((a, b) => {
        if (a.dueAt === null || b.dueAt === null) {
          return (a.dueAt === null ? 1 : 0) - (b.dueAt === null ? 1 : 0) || masNuevas(a, b);
        }
        return vencimientoEfectivo(a.dueAt) - vencimientoEfectivo(b.dueAt) || masNuevas(a, b);
      });
    case 'nombre':
      return list.sort((a, b) => nombres.compare(a.text, b.text) || masNuevas(a, b));
  }
}

export interface Grupo {
  /** The group key: a block id, SIN_BLOQUE or FIJADAS; null for the one flat group. */
  key: string | null;
  block: Block | null;
  tasks: Task[];
}

/**
 * The groups of list and table: pinned activities first in "Fijadas"; then, when the space
 * has blocks and the block filter is empty, one group per block (even empty) and "Sin
 * bloque" when it has any; otherwise one flat group.
 */
export function agrupar(sorted: Task[], blocks: Block[], filtros: Filtros): Grupo[] {
  const pinned = sorted.filter((t) => t.pinned);
  const rest = sorted.filter((t) => !t.pinned);
  const groups: Grupo[] = [];
  if (pinned.length > 0) groups.push({ key: FIJADAS, block: null, tasks: pinned });
  const blockFilter = filtros.blocks.include.length > 0 || filtros.blocks.exclude.length > 0;
  if (blocks.length === 0 || blockFilter) {
    groups.push({ key: null, block: null, tasks: rest });
    return groups;
  }
  const known = new Set(blocks.map((b) => b.id));
  for (const block of blocks) groups.push({ key: block.id, block, tasks: rest.filter((t) => t.blockId === block.id) });
  const loose = rest.filter((t) => !t.blockId || !known.has(t.blockId));
  if (loose.length > 0) groups.push({ key: SIN_BLOQUE, block: null, tasks: loose });
  return groups;
}

export interface Columna {
  status: Status | null;
  tasks: Task[];
}

/** Kanban columns: "Sin estado" first when needed, then one per status; cards by position, highest first. */
export function columnas(tasks: Task[], statuses: Status[]): Columna[] {
  const known = new Set(statuses.map((s) => s.id));
  const byPosition = (a: Task, b: Task) => b.position - a.position;
  const loose = tasks.filter((t) => !t.statusId || !known.has(t.statusId)).sort(byPosition);
  const cols: Columna[] = loose.length > 0 ? [{ status: null, tasks: loose }] : [];
  for (const s of statuses) cols.push({ status: s, tasks: tasks.filter((t) => t.statusId === s.id).sort(byPosition) });
  return cols;
}

/** The ordering number of a card dropped at `index` among `cards` (the dragged one left out). */
export function posicionAlSoltar(cards: readonly Task[], index: number, now: number): number {
  if (cards.length === 0) return now;
  if (index <= 0) return cards[0].position + 1000;
  if (index >= cards.length) return cards[cards.length - 1].position - 1000;
  return (cards[index - 1].position + cards[index].position) / 2;
}

/** The next Monday, seven days ahead when today is Monday; local midnight. */
export function proximoLunes(today: Date): Date {
  const day = today.getDay(); // 0 = Sunday
  const ahead = day === 1 ? 7 : (8 - day) % 7 || 7;
  return new Date(today.getFullYear(), today.getMonth(), today.getDate() + ahead);
}

/** The keys that move a focused kanban card, as its menu, its view's tooltip and assistive tools name them. */
export const KANBAN_KEYS = clave('Alt + ← / → cambia de columna; Alt + ↑ / ↓ cambia de puesto');
