// The cross-space pending list as data: which activities it holds, how one change event
// alters it without reading everything again, and how it is cut into space groups in the
// sidebar's order, flattened into the rows the virtual list draws.

import { spaceKey } from '../../activities/spaceKey';
import type { ActivityChange, Priority, Task } from '../../work/activities/api';
import type { Space } from '../../work/spaces/api';

/** A live, open, top-level activity, of the given priority when one is given. */
export function esPendiente(task: Task, priority: Priority | null): boolean {
  return task.parentId === null && !task.done && (priority === null || task.priority === priority);
}

const newestFirst = (a: Task, b: Task) => b.createdAt - a.createdAt;

/** The pending activities among all the live ones, newest first. */
export function pendientes(all: readonly Task[], priority: Priority | null): Task[] {
  return all.filter((task) => esPendiente(task, priority)).sort(newestFirst);
}

/** Inserts into a newest-first list at the place its creation time gives it. */
function insertar(list: readonly Task[], task: Task): Task[] {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (list[mid].createdAt >= task.createdAt) low = mid + 1;
    else high = mid;
  }
  return [...list.slice(0, low), task, ...list.slice(low)];
}

/**
 * The list after one change event, or the same list when the event does not touch it.
 * `keep` holds the rows completed here that are still animating out: a save does not take
 * them away early. A save that makes an activity pending (reopened, or given this priority)
 * brings it in; one that makes it stop being pending takes it out.
 */
export function aplicarCambio(
  list: readonly Task[],
  change: ActivityChange,
  priority: Priority | null,
  keep: ReadonlySet<string> = new Set(),
): readonly Task[] {
  switch (change.tipo) {
    case 'creada': {
      const task = change.tarea;
      if (!esPendiente(task, priority) || list.some((t) => t.id === task.id)) return list;
      return insertar(list, task);
    }
    case 'guardada': {
      const task = change.tarea;
      const index = list.findIndex((t) => t.id === task.id);
      if (index < 0) return esPendiente(task, priority) ? insertar(list, task) : list;
      if (!esPendiente(task, priority) && !keep.has(task.id)) return list.filter((t) => t.id !== task.id);
      const old = list[index];
      const next = [...list];
      next[index] = { ...task, tags: task.tags.length ? task.tags : old.tags };
      return next;
    }
    case 'borrada':
      return list.some((t) => t.id === change.id) ? list.filter((t) => t.id !== change.id) : list;
    default:
      return list;
  }
}

export interface GrupoPendiente {
  key: string;
  space: Space;
  tasks: Task[];
  /** Rows that are not animating out. */
  open: number;
}

/**
 * One group per space that has rows, in the sidebar's order; each keeps the list's order.
 * Activities of a space the sidebar does not show are left out.
 */
export function agrupar(
  list: readonly Task[],
  spaces: readonly Space[],
  leaving: ReadonlySet<string> = new Set(),
): GrupoPendiente[] {
  const bySpace = new Map<string, Task[]>();
  for (const task of list) {
    const key = spaceKey(task.ownerId, task.spaceId);
    const rows = bySpace.get(key);
    if (rows) rows.push(task);
    else bySpace.set(key, [task]);
  }
  const groups: GrupoPendiente[] = [];
  for (const space of spaces) {
    const key = spaceKey(space.ownerId, space.id);
    const tasks = bySpace.get(key);
    if (!tasks) continue;
    groups.push({ key, space, tasks, open: tasks.filter((t) => !leaving.has(t.id)).length });
  }
  return groups;
}

export type FilaPendiente =
  { tipo: 'grupo'; key: string; grupo: GrupoPendiente } | { tipo: 'tarea'; key: string; task: Task };

/** Headers and rows, one after the other, as the virtual list draws them. */
export function aplanar(groups: readonly GrupoPendiente[]): FilaPendiente[] {
  const rows: FilaPendiente[] = [];
  for (const grupo of groups) {
    rows.push({ tipo: 'grupo', key: `g:${grupo.key}`, grupo });
    for (const task of grupo.tasks) rows.push({ tipo: 'tarea', key: task.id, task });
  }
  return rows;
}
