// The cross-space pending list as data: which of the live activities it holds, and how it
// is cut into space groups in the sidebar's order, flattened into the rows the virtual list
// draws.

import { spaceKey } from '../../activities/spaceKey';
import type { Priority, Task } from '../../work/activities/api';
import type { Space } from '../../work/spaces/api';

/** A live, open, top-level activity, of the given priority when one is given. */
export function isPending(task: Task, priority: Priority | null): boolean {
  return task.parentId === null && !task.done && (priority === null || task.priority === priority);
}

const newestFirst = (a: Task, b: Task) => b.createdAt - a.createdAt;

/**
 * The pending activities among all the live ones, newest first. `keep` holds the rows
 * completed here that are still animating out: they stay until their animation ends.
 */
export function pendingOf(
  all: readonly Task[],
  priority: Priority | null,
  keep: ReadonlySet<string> = new Set(),
): Task[] {
  return all.filter((task) => isPending(task, priority) || keep.has(task.id)).sort(newestFirst);
}

export interface PendingGroup {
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
export function groupBySpace(
  list: readonly Task[],
  spaces: readonly Space[],
  leaving: ReadonlySet<string> = new Set(),
): PendingGroup[] {
  const bySpace = new Map<string, Task[]>();
  for (const task of list) {
    const key = spaceKey(task.ownerId, task.spaceId);
    const rows = bySpace.get(key);
    if (rows) rows.push(task);
    else bySpace.set(key, [task]);
  }
  const groups: PendingGroup[] = [];
  for (const space of spaces) {
    const key = spaceKey(space.ownerId, space.id);
    const tasks = bySpace.get(key);
    if (!tasks) continue;
    groups.push({ key, space, tasks, open: tasks.filter((t) => !leaving.has(t.id)).length });
  }
  return groups;
}

export type PendingListRow =
  { kind: 'group'; key: string; group: PendingGroup } | { kind: 'task'; key: string; task: Task };

/** Headers and rows, one after the other, as the virtual list draws them. */
export function flattenGroups(groups: readonly PendingGroup[]): PendingListRow[] {
  const rows: PendingListRow[] = [];
  for (const group of groups) {
    rows.push({ kind: 'group', key: `g:${group.key}`, group });
    for (const task of group.tasks) rows.push({ kind: 'task', key: task.id, task });
  }
  return rows;
}
