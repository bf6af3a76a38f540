// The activities in the query cache: a space's list, the list of every live activity (the
// focus page's and the pending list's), the activity the running card follows, the clock
// sessions and the reminders, and the one way they change. A command's
// answer and the core's `activity-change` events go through the same functions here, so
// every screen that shows an activity draws the same record, a change to one activity
// replaces that record only (rows drawn from the others stay drawn), and a completion is
// told once whichever of the answer and the event arrives first.

import { invoke, listen } from '../bridge';
import { activityChanges, afterSync, createChannel } from '../lib/notifiers';
import { queryClient, queryKeys } from '../lib/queries';
import type { ActivityChange, Task, UntaggedTask } from '../work/activities/api';
import type { Reminder } from '../work/planning/api';
import type { Block, Status, Tag } from '../work/spaces/api';

// The long lists are patched one record at a time and taken whole when read: never compared
// field by field, which would also give new objects to the records after an insertion.
for (const queryKey of [queryKeys.spaceTasks, queryKeys.liveTasks]) {
  queryClient.setQueryDefaults(queryKey, { structuralSharing: false });
}

/** A space's tags (by name), statuses and blocks. */
export interface SpaceStructure {
  tags: Tag[];
  statuses: Status[];
  blocks: Block[];
}

export const spaceTasksKey = (ownerId: string, spaceId: string) => [...queryKeys.spaceTasks, ownerId, spaceId] as const;
export const spaceStructureKey = (ownerId: string, spaceId: string) =>
  [...queryKeys.spaceStructure, ownerId, spaceId] as const;

/** An open activity has become done: told with the status it had before. */
export interface Completion {
  task: Task;
  statusBefore: string | null;
}
export const completions = createChannel<Completion>('Error avisando de una actividad completada');

/**
 * Where an activity's tags come from when it is taken: `answer` (the record's own, even an
 * empty list), `record` (its own unless it has none and the kept one had some: the answers
 * of the clock and field actions) or `kept` (the cached record's: the change events, whose
 * records carry no tags).
 */
export type TagSource = 'answer' | 'record' | 'kept';

/**
 * Whether `task` may stand for `held` in a list: not when it is strictly older. Two saves of
 * one activity answer in the order they finish, not in the order they were made, and the
 * earlier one's answer arriving last must not put the earlier record back.
 */
function notOlder(task: Task, held: Task): boolean {
  return task.updatedAt >= held.updatedAt;
}

function withTags(task: Task, old: Task, source: TagSource): Task {
  if (source === 'answer' || (source === 'record' && (task.tags.length > 0 || old.tags.length === 0))) return task;
  return { ...task, tags: old.tags };
}

/**
 * Takes a changed or new activity into every cached list that shows it. `add` puts it at
 * the head of its space's list when that list does not hold it (a new activity); `replace`
 * (the default) swaps the record a list holds, which the announcement of a creation already
 * taken from its answer does not do, so nothing is drawn again for it.
 */
export function takeTask(
  task: Task,
  { add, tags, replace = true }: { add: boolean; tags: TagSource; replace?: boolean },
): void {
  let before: Task | undefined;
  queryClient.setQueryData<Task[]>(spaceTasksKey(task.ownerId, task.spaceId), (list) => {
    if (!list) return list;
    const i = list.findIndex((t) => t.id === task.id);
    if (i < 0) return add ? [task, ...list] : list;
    if (!replace || !notOlder(task, list[i])) return list;
    before = list[i];
    const next = list.slice();
    next[i] = withTags(task, list[i], tags);
    return next;
  });
  queryClient.setQueryData<Task[]>(queryKeys.liveTasks, (list) => {
    if (!list) return list;
    const i = list.findIndex((t) => t.id === task.id);
    if (i < 0 || !replace || !notOlder(task, list[i])) return list;
    before ??= list[i];
    const next = list.slice();
    next[i] = withTags(task, list[i], tags);
    return next;
  });
  if (replace) followRunning(task, tags);
  if (before && !before.done && task.done) completions.emit({ task, statusBefore: before.statusId });
}

/** The record a cached list holds for an activity: the space's list first, then the live one. */
function cachedTask(task: { id: string; ownerId: string; spaceId: string }): Task | undefined {
  const same = (t: Task) => t.id === task.id;
  return (
    queryClient.getQueryData<Task[]>(spaceTasksKey(task.ownerId, task.spaceId))?.find(same) ??
    queryClient.getQueryData<Task[]>(queryKeys.liveTasks)?.find(same)
  );
}

/**
 * An untagged record (`getTask`, `getRunningTask`) with the activity's tags: those of the
 * record a cached list holds, else those of `known`, the same activity's earlier record.
 */
function withKnownTags(task: Task | UntaggedTask, known: Task | null): Task {
  const tags = cachedTask(task)?.tags ?? (known?.id === task.id ? known.tags : []);
  return { ...task, tags };
}

function isRunning(task: Task): boolean {
  return task.runningSince !== null && !task.done;
}

/**
 * The running card's record after a save: a running activity becomes the followed one; the
 * followed one, paused, stays followed until it is completed. A read of the core still under
 * way is dropped, so an answer older than this save never replaces it.
 */
function followRunning(task: Task, tags: TagSource): void {
  if (!queryClient.getQueryState(queryKeys.running)) return;
  const followed = queryClient.getQueryData<Task | null>(queryKeys.running) ?? null;
  const same = followed?.id === task.id;
  if (!isRunning(task) && !same) return;
  void queryClient.cancelQueries({ queryKey: queryKeys.running });
  const record = cachedTask(task) ?? (same && followed ? withTags(task, followed, tags) : task);
  queryClient.setQueryData<Task | null>(queryKeys.running, task.done ? null : record);
}

/**
 * The running card's activity as the core has it: the most recently started running one,
 * else the one followed until now while it stays open, else none.
 */
export async function readRunningTask(): Promise<Task | null> {
  const followed = queryClient.getQueryData<Task | null>(queryKeys.running) ?? null;
  const running = await invoke('getRunningTask');
  if (running) return withKnownTags(running, followed);
  if (!followed) return null;
  const again = await invoke('getTask', { id: followed.id });
  return again && !again.done ? withKnownTags(again, followed) : null;
}

/**
 * Puts a new activity into the live list at its place in the core's order (newest first,
 * then by id), so the rows drawn from the others stay drawn.
 */
function insertLive(task: Task): void {
  queryClient.setQueryData<Task[]>(queryKeys.liveTasks, (list) => {
    if (!list || list.some((t) => t.id === task.id)) return list;
    const at = list.findIndex(
      (t) => t.createdAt < task.createdAt || (t.createdAt === task.createdAt && t.id > task.id),
    );
    const next = list.slice();
    next.splice(at < 0 ? list.length : at, 0, cachedTask(task) ?? task);
    return next;
  });
}

/** Drops activities (with their subtasks) from every cached space list, and their reminders. */
export function dropTasks(ids: ReadonlySet<string>): void {
  for (const [key, list] of queryClient.getQueriesData<Task[]>({ queryKey: queryKeys.spaceTasks })) {
    if (!list?.some((t) => ids.has(t.id))) continue;
    queryClient.setQueryData<Task[]>(
      key,
      list.filter((t) => !ids.has(t.id) && !(t.parentId !== null && ids.has(t.parentId))),
    );
  }
  queryClient.setQueryData<Task[]>(queryKeys.liveTasks, (list) =>
    list?.some((t) => ids.has(t.id)) ? list.filter((t) => !ids.has(t.id)) : list,
  );
  const followed = queryClient.getQueryData<Task | null>(queryKeys.running);
  if (followed && (ids.has(followed.id) || (followed.parentId !== null && ids.has(followed.parentId)))) {
    void queryClient.cancelQueries({ queryKey: queryKeys.running });
    queryClient.setQueryData<Task | null>(queryKeys.running, null);
  }
  queryClient.setQueryData<Record<string, Reminder[]>>(queryKeys.reminders, (all) => {
    if (!all || ![...ids].some((id) => id in all)) return all;
    const rest = { ...all };
    for (const id of ids) delete rest[id];
    return rest;
  });
}

/** Sets one activity's reminders as a command answered them (null: the activity is gone). */
export function takeReminders(taskId: string, list: Reminder[] | null): void {
  if (!list) return;
  queryClient.setQueryData<Record<string, Reminder[]>>(queryKeys.reminders, (all) =>
    all ? { ...all, [taskId]: list } : all,
  );
}

/**
 * Everything read again: the lists on screen now, and the ones kept for a later visit are
 * dropped (they are read afresh when shown again).
 */
function reloadAll(): void {
  for (const queryKey of [
    queryKeys.spaceTasks,
    queryKeys.spaceStructure,
    queryKeys.liveTasks,
    queryKeys.allStatuses,
    queryKeys.allBlocks,
  ]) {
    queryClient.removeQueries({ queryKey, type: 'inactive' });
    void queryClient.invalidateQueries({ queryKey });
  }
  void queryClient.invalidateQueries({ queryKey: queryKeys.running });
  void queryClient.invalidateQueries({ queryKey: queryKeys.reminders });
  void queryClient.invalidateQueries({ queryKey: queryKeys.clockSessions });
}

function applyChange(change: ActivityChange): void {
  switch (change.tipo) {
    case 'guardada': {
      const followed = queryClient.getQueryData<Task | null>(queryKeys.running);
      takeTask(change.tarea, { add: false, tags: 'kept' });
      // The followed activity stopped running: another one may run now.
      if (followed?.id === change.tarea.id && !isRunning(change.tarea)) {
        void queryClient.invalidateQueries({ queryKey: queryKeys.running });
      }
      break;
    }
    case 'creada':
      takeTask(change.tarea, { add: true, tags: 'record', replace: false });
      insertLive(change.tarea);
      break;
    case 'borrada':
      dropTasks(new Set([change.id]));
      break;
    case 'varias':
      reloadAll();
      break;
  }
}

let sessionsTimer: ReturnType<typeof setTimeout> | null = null;
let connected = false;

/** Feeds the cached activities from the core's events; once per run, before any list is read. */
export function connectTaskCache(): void {
  if (connected) return;
  connected = true;
  activityChanges.subscribe((change) => {
    applyChange(change);
    // Today's clock totals are read 400 ms after the last change, so a burst reads them once.
    if (sessionsTimer) clearTimeout(sessionsTimer);
    sessionsTimer = setTimeout(() => void queryClient.invalidateQueries({ queryKey: queryKeys.clockSessions }), 400);
  });
  afterSync.subscribe(reloadAll);
  listen('reminders-changed', () => void queryClient.invalidateQueries({ queryKey: queryKeys.reminders }));
}
