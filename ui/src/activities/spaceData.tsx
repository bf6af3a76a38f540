// The space data holder: everything the space screen shows of one space (activities with
// their subtasks, tags, statuses, blocks and reminders) and the operations on them. It keeps
// no copy of its own: it reads the query cache (taskCache.ts), where the core's change
// events and each operation's answer patch the changed record. Each operation is one core
// command, and nothing reloads the whole space to show one change.

import { useQuery } from '@tanstack/react-query';
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../bridge';
import { playCue } from '../lib/cues';
import { queryClient, queryKeys } from '../lib/queries';
import { expandTasks, type AddTaskOptions, type Priority, type Task } from '../work/activities/api';
import type { Reminder, ReminderChannel, ReminderUnit } from '../work/planning/api';
import type { Block, Direction, Status, Tag } from '../work/spaces/api';
import { parseSpaceKey, spaceKey } from './spaceKey';
import {
  completions,
  connectTaskCache,
  dropTasks,
  spaceStructureKey,
  spaceTasksKey,
  takeReminders,
  takeTask,
  type SpaceStructure,
  type TagSource,
} from './taskCache';

export interface SpaceStats {
  total: number;
  completed: number;
  active: number;
}

/** The space's structure: what rows draw beside an activity (status colours, tag and block lists). */
export type { SpaceStructure };

/** The operations on the space; the same functions for as long as the same space is shown. */
export interface SpaceActions {
  addTask: (text: string, options?: AddTaskOptions) => Promise<Task | null>;
  addSubtask: (parentId: string, text: string) => Promise<Task | null>;
  editTask: (id: string, text: string) => Promise<void>;
  updateTaskDetails: (
    id: string,
    details: { text?: string; dueAt?: number | null; notes?: string; priority?: Priority | null },
  ) => Promise<void>;
  toggleTaskDone: (id: string) => Promise<void>;
  toggleSubtaskDone: (id: string) => Promise<void>;
  setTaskStatus: (id: string, statusId: string | null) => Promise<void>;
  moveTask: (id: string, statusId: string | null, position: number) => Promise<void>;
  setTaskBlock: (id: string, blockId: string | null) => Promise<void>;
  toggleTaskPinned: (id: string) => Promise<void>;
  setTaskTimer: (id: string, ms: number) => Promise<void>;
  startTask: (id: string) => Promise<void>;
  pauseTask: (id: string) => Promise<void>;
  resumeTask: (id: string) => Promise<void>;
  restartTask: (id: string) => Promise<void>;
  updateTaskTags: (id: string, tagIds: string[]) => Promise<void>;
  setTaskRepetition: (id: string, rule: string | null) => Promise<void>;
  addTaskReminder: (id: string, amount: number, unit: ReminderUnit, channel: ReminderChannel) => Promise<void>;
  removeTaskReminder: (id: string, amount: number, unit: ReminderUnit, channel: ReminderChannel) => Promise<void>;
  removeTask: (id: string) => Promise<void>;
  clearDone: () => Promise<void>;

  createTag: (name: string) => Promise<Tag | null>;
  updateTag: (id: string, name: string, color: string) => Promise<void>;
  removeTag: (id: string) => Promise<void>;
  createStatus: (name: string) => Promise<Status | null>;
  updateStatus: (id: string, name: string, color: string) => Promise<void>;
  removeStatus: (id: string) => Promise<void>;
  moveStatus: (id: string, direction: Direction) => Promise<void>;
  createBlock: (name: string) => Promise<Block | null>;
  editBlock: (id: string, name: string, color: string) => Promise<void>;
  removeBlock: (id: string) => Promise<void>;
  moveBlock: (id: string, direction: Direction) => Promise<void>;

  /**
   * Calls `listener` whenever one of these operations completes an open top-level activity,
   * whichever way (done check, a final status, a drop on the final column, the detail), with
   * the status it had before. Answers the unsubscription.
   */
  subscribeCompleted: (listener: (id: string, statusBefore: string | null) => void) => () => void;
}

export interface SpaceData extends SpaceStructure, SpaceActions {
  /** Top-level activities, newest first. */
  tasks: Task[];
  subtasksByParent: ReadonlyMap<string, Task[]>;
  remindersByTask: ReadonlyMap<string, Reminder[]>;
  findTask: (id: string) => Task | null;
  /** The space key of the data loaded now; lags the shown space while a new one loads. */
  dataKey: string | null;
  stats: SpaceStats;
  loading: boolean;
  ownerId: string;
  spaceId: string;
}

const byName = (a: { name: string }, b: { name: string }) =>
  a.name.localeCompare(b.name, undefined, { sensitivity: 'base' });

async function readStructure(ownerId: string, spaceId: string): Promise<SpaceStructure> {
  const [tags, statuses, blocks] = await Promise.all([
    invoke('listTags', { spaceId, ownerId }),
    invoke('listStatuses', { spaceId, ownerId }),
    invoke('listBlocks', { spaceId, ownerId }),
  ]);
  return { tags: [...tags].sort(byName), statuses, blocks };
}

const readSpaceTasks = (ownerId: string, spaceId: string) =>
  invoke('listSpaceTasksCompact', { spaceId, ownerId }).then(expandTasks);
const readReminders = () => invoke('listReminders');

/**
 * The activity lists of the last few spaces shown stay in the cache, so that going back to
 * one draws it at once (the change events keep them up to date); older ones are dropped
 * and read afresh on their next visit.
 */
const KEPT_SPACES = 4;
const shownSpaces: string[] = [];
function noteShown(ownerId: string, spaceId: string): void {
  const key = spaceKey(ownerId, spaceId);
  const at = shownSpaces.indexOf(key);
  if (at >= 0) shownSpaces.splice(at, 1);
  shownSpaces.push(key);
  while (shownSpaces.length > KEPT_SPACES) {
    const old = parseSpaceKey(shownSpaces.shift() as string);
    queryClient.removeQueries({ queryKey: spaceTasksKey(old.ownerId, old.spaceId), exact: true });
  }
}

const SpaceDataContext = createContext<SpaceData | null>(null);
const SpaceStructureContext = createContext<SpaceStructure | null>(null);
const SpaceActionsContext = createContext<SpaceActions | null>(null);

/** Everything the holder offers; a component using it is drawn again on every change of the space. */
export function useSpaceData(): SpaceData {
  const value = useContext(SpaceDataContext);
  if (!value) throw new Error('useSpaceData fuera de SpaceDataProvider');
  return value;
}

/** Tags, statuses and blocks only: unchanged while only activities change. */
export function useSpaceStructure(): SpaceStructure {
  const value = useContext(SpaceStructureContext);
  if (!value) throw new Error('useSpaceStructure fuera de SpaceDataProvider');
  return value;
}

/** The operations only: unchanged while the same space is shown, so rows drawn once stay drawn. */
export function useSpaceActions(): SpaceActions {
  const value = useContext(SpaceActionsContext);
  if (!value) throw new Error('useSpaceActions fuera de SpaceDataProvider');
  return value;
}

const NO_TAGS: Tag[] = [];
const NO_STATUSES: Status[] = [];
const NO_BLOCKS: Block[] = [];
const NO_TASKS: Task[] = [];

export function SpaceDataProvider({
  ownerId,
  spaceId,
  children,
}: {
  ownerId: string;
  spaceId: string;
  children: ReactNode;
}) {
  connectTaskCache();
  const key = spaceKey(ownerId, spaceId);
  const tasksKey = spaceTasksKey(ownerId, spaceId);
  // The small lists are asked first: the core answers them while the web view is still free,
  // and the activities' answer, the long one, comes last. A space seen before is drawn at
  // once from its kept list while its structure is asked again, in case it was changed
  // elsewhere meanwhile (an unchanged answer keeps the same records: nothing redraws).
  const structureQuery = useQuery({
    queryKey: spaceStructureKey(ownerId, spaceId),
    queryFn: () => readStructure(ownerId, spaceId),
    refetchOnMount: 'always',
  });
  const remindersQuery = useQuery({ queryKey: queryKeys.reminders, queryFn: readReminders });
  const tasksQuery = useQuery({
    queryKey: tasksKey,
    queryFn: () => readSpaceTasks(ownerId, spaceId),
    // Ten thousand records: a new list is taken as it comes, never compared field by field.
    structuralSharing: false,
  });
  useEffect(() => noteShown(ownerId, spaceId), [ownerId, spaceId]);
  for (const [what, query] of [
    ['structure', structureQuery],
    ['tasks', tasksQuery],
  ] as const) {
    if (query.error) console.error(`Error cargando el espacio (${what})`, query.error);
  }

  // While a space not seen before loads, the previous one stays drawn, lists and activities
  // together, so the screen never mixes two spaces.
  const fresh = tasksQuery.data !== undefined && structureQuery.data !== undefined;
  const failed = !fresh && (tasksQuery.isError || structureQuery.isError);
  const [lastFresh, setLastFresh] = useState<string | null>(null);
  if (fresh && lastFresh !== key) setLastFresh(key);
  const shownKey = fresh ? key : failed ? null : lastFresh;
  const shown = shownKey && !fresh ? parseSpaceKey(shownKey) : null;
  const all = fresh
    ? tasksQuery.data
    : shown
      ? queryClient.getQueryData<Task[]>(spaceTasksKey(shown.ownerId, shown.spaceId))
      : undefined;
  const shownStructure = fresh
    ? structureQuery.data
    : shown
      ? queryClient.getQueryData<SpaceStructure>(spaceStructureKey(shown.ownerId, shown.spaceId))
      : undefined;
  const reminders = remindersQuery.data;
  const loading = !fresh && !failed;

  const completedListeners = useRef(new Set<(id: string, statusBefore: string | null) => void>());
  // A completion in this space, from this screen or any other: the cue, and the listeners
  // for a top-level activity.
  useEffect(
    () =>
      completions.subscribe(({ task, statusBefore }) => {
        if (task.ownerId !== ownerId || task.spaceId !== spaceId) return;
        playCue('chime');
        if (task.parentId === null) for (const listener of completedListeners.current) listener(task.id, statusBefore);
      }),
    [ownerId, spaceId],
  );

  const actions = useMemo<SpaceActions>(() => {
    const patchTasks = (change: (all: Task[]) => Task[]) =>
      queryClient.setQueryData<Task[]>(tasksKey, (list) => (list ? change(list) : list));
    const patchStructure = (change: (s: SpaceStructure) => SpaceStructure) =>
      queryClient.setQueryData<SpaceStructure>(spaceStructureKey(ownerId, spaceId), (s) => (s ? change(s) : s));
    const take = (task: Task | null, tags: TagSource = 'record') => {
      if (task) takeTask(task, { add: true, tags });
    };
    const act =
      (
        command:
          | 'toggleTaskDone'
          | 'toggleSubtaskDone'
          | 'toggleTaskPinned'
          | 'startTask'
          | 'pauseTask'
          | 'resumeTask'
          | 'restartTask',
      ) =>
      async (id: string) =>
        take(await invoke(command, { id }));
    return {
      // One call: the core stores the activity and its reminder, tells the service of it,
      // and announces the reminder, whose list the cache reads again.
      addTask: async (text, options = {}) => {
        if (!text.trim()) return null;
        const task = await invoke('addTask', { ownerId, spaceId, text, ...options });
        take(task);
        if (task) playCue('chime');
        return task;
      },
      addSubtask: async (parentId, text) => {
        const task = await invoke('addSubtask', { parentId, text });
        take(task);
        if (task) playCue('chime');
        return task;
      },
      editTask: async (id, text) => {
        const task = await invoke('editTask', { id, text });
        take(task);
        if (task) playCue('chime');
      },
      // A new due date moves the activity's reminders in the same call; the cache reads them
      // again when the core announces it.
      updateTaskDetails: async (id, details) => take(await invoke('updateTaskDetails', { id, ...details })),
      toggleTaskDone: act('toggleTaskDone'),
      toggleSubtaskDone: act('toggleSubtaskDone'),
      setTaskStatus: async (id, statusId) => take(await invoke('setTaskStatus', { id, statusId })),
      moveTask: async (id, statusId, position) => take(await invoke('moveTask', { id, statusId, position })),
      setTaskBlock: async (id, blockId) => take(await invoke('setTaskBlock', { id, blockId })),
      toggleTaskPinned: act('toggleTaskPinned'),
      setTaskTimer: async (id, ms) => take(await invoke('setTaskTimer', { id, ms })),
      startTask: act('startTask'),
      pauseTask: act('pauseTask'),
      resumeTask: act('resumeTask'),
      restartTask: act('restartTask'),
      updateTaskTags: async (id, tagIds) => take(await invoke('updateTaskTags', { id, tagIds }), 'answer'),
      setTaskRepetition: async (id, rule) => take(await invoke('setTaskRepetition', { id, rule })),
      addTaskReminder: async (id, amount, unit, channel) =>
        takeReminders(id, await invoke('addTaskReminder', { id, amount, unit, channel })),
      removeTaskReminder: async (id, amount, unit, channel) =>
        takeReminders(id, await invoke('removeTaskReminder', { id, amount, unit, channel })),
      removeTask: async (id) => {
        if (await invoke('removeTask', { id })) dropTasks(new Set([id]));
      },
      clearDone: async () => dropTasks(new Set(await invoke('clearDone', { ownerId, spaceId }))),

      createTag: async (name) => {
        const tag = await invoke('createTag', { ownerId, spaceId, name });
        if (tag) patchStructure((x) => ({ ...x, tags: [...x.tags.filter((t) => t.id !== tag.id), tag].sort(byName) }));
        return tag;
      },
      updateTag: async (id, name, color) => {
        const tag = await invoke('updateTag', { id, name, color });
        if (!tag) return;
        patchStructure((x) => ({ ...x, tags: x.tags.map((t) => (t.id === id ? tag : t)).sort(byName) }));
        patchTasks((all) =>
          all.map((t) =>
            t.tags.some((g) => g.id === id) ? { ...t, tags: t.tags.map((g) => (g.id === id ? tag : g)) } : t,
          ),
        );
      },
      removeTag: async (id) => {
        if (!(await invoke('removeTag', { id }))) return;
        patchStructure((x) => ({ ...x, tags: x.tags.filter((t) => t.id !== id) }));
        patchTasks((all) =>
          all.map((t) => (t.tags.some((g) => g.id === id) ? { ...t, tags: t.tags.filter((g) => g.id !== id) } : t)),
        );
      },
      createStatus: async (name) => {
        const status = await invoke('createStatus', { ownerId, spaceId, name });
        if (status)
          patchStructure((x) => ({
            ...x,
            statuses: x.statuses.some((s) => s.id === status.id) ? x.statuses : [...x.statuses, status],
          }));
        return status;
      },
      updateStatus: async (id, name, color) => {
        const status = await invoke('updateStatus', { ownerId, id, name, color });
        if (status) patchStructure((x) => ({ ...x, statuses: x.statuses.map((s) => (s.id === id ? status : s)) }));
      },
      removeStatus: async (id) => {
        if (!(await invoke('removeStatus', { ownerId, id }))) return;
        patchStructure((x) => ({ ...x, statuses: x.statuses.filter((s) => s.id !== id) }));
        patchTasks((all) => all.map((t) => (t.statusId === id ? { ...t, statusId: null } : t)));
      },
      moveStatus: async (id, direction) => {
        const statuses = await invoke('moveStatus', { ownerId, spaceId, id, direction });
        patchStructure((x) => ({ ...x, statuses }));
      },
      createBlock: async (name) => {
        const block = await invoke('createBlock', { ownerId, spaceId, name });
        if (block)
          patchStructure((x) => ({
            ...x,
            blocks: x.blocks.some((b) => b.id === block.id) ? x.blocks : [...x.blocks, block],
          }));
        return block;
      },
      editBlock: async (id, name, color) => {
        const block = await invoke('editBlock', { id, name, color });
        if (block) patchStructure((x) => ({ ...x, blocks: x.blocks.map((b) => (b.id === id ? block : b)) }));
      },
      removeBlock: async (id) => {
        if (!(await invoke('removeBlock', { id }))) return;
        patchStructure((x) => ({ ...x, blocks: x.blocks.filter((b) => b.id !== id) }));
        patchTasks((all) => all.map((t) => (t.blockId === id ? { ...t, blockId: null } : t)));
      },
      moveBlock: async (id, direction) => {
        const blocks = await invoke('moveBlock', { ownerId, spaceId, id, direction });
        patchStructure((x) => ({ ...x, blocks }));
      },
      subscribeCompleted: (listener) => {
        const listeners = completedListeners.current;
        listeners.add(listener);
        return () => {
          listeners.delete(listener);
        };
      },
    };
  }, [ownerId, spaceId, tasksKey]);

  const tags = shownStructure?.tags ?? NO_TAGS;
  const statuses = shownStructure?.statuses ?? NO_STATUSES;
  const blocks = shownStructure?.blocks ?? NO_BLOCKS;
  const structure = useMemo<SpaceStructure>(() => ({ tags, statuses, blocks }), [tags, statuses, blocks]);

  const value = useMemo<SpaceData>(() => {
    const list = all ?? NO_TASKS;
    // One pass over the list: this runs after every change, on up to tens of thousands of
    // activities, in the same frame that draws the change.
    const tasks: Task[] = [];
    const subtasksByParent = new Map<string, Task[]>();
    let completed = 0;
    let active = 0;
    for (let i = 0; i < list.length; i += 1) {
      const t = list[i];
      if (t.parentId === null) {
        tasks.push(t);
        if (t.done) completed += 1;
        else if (t.runningSince !== null) active += 1;
        continue;
      }
      const subtasks = subtasksByParent.get(t.parentId);
      if (subtasks) subtasks.push(t);
      else subtasksByParent.set(t.parentId, [t]);
    }
    for (const subtasks of subtasksByParent.values()) subtasks.sort((a, b) => a.position - b.position);
    const remindersByTask = new Map(Object.entries(reminders ?? {}));
    // Built on the first look-up only: most changes are drawn without one.
    let byId: Map<string, Task> | null = null;
    const findTask = (id: string) => {
      byId ??= new Map(list.map((t) => [t.id, t]));
      return byId.get(id) ?? null;
    };

    return {
      tasks,
      subtasksByParent,
      remindersByTask,
      findTask,
      ...structure,
      dataKey: all ? shownKey : null,
      stats: { total: tasks.length, completed, active },
      loading,
      ownerId,
      spaceId,
      ...actions,
    };
  }, [actions, all, reminders, loading, ownerId, spaceId, shownKey, structure]);

  return (
    <SpaceActionsContext.Provider value={actions}>
      <SpaceStructureContext.Provider value={structure}>
        <SpaceDataContext.Provider value={value}>{children}</SpaceDataContext.Provider>
      </SpaceStructureContext.Provider>
    </SpaceActionsContext.Provider>
  );
}
