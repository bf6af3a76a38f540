// The space data holder: everything the space screen shows of one space (activities with
// their subtasks, tags, statuses, blocks and reminders) and the operations on them. Each
// operation is one core command; the holder takes the changed record from its answer and
// from the core's change events, and never reloads the whole space to show one change.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../bridge';
import { playCue } from '../lib/cues';
import { cambiosDeActividad, despuesDelSync } from '../lib/notifiers';
import { claveDeEspacio } from './spaceKey';
import {
  expandTasks,
  type ActivityChange,
  type AddTaskOptions,
  type Priority,
  type Task,
} from '../work/activities/api';
import type { Reminder, ReminderChannel, ReminderUnit } from '../work/planning/api';
import { reprogramarAvisos } from '../work/planning/arming';
import type { Block, Direction, Status, Tag } from '../work/spaces/api';

export interface SpaceStats {
  total: number;
  completed: number;
  active: number;
}

/** The space's structure: what rows draw beside an activity (status colours, tag and block lists). */
export interface SpaceStructure {
  tags: Tag[];
  statuses: Status[];
  blocks: Block[];
}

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

interface Loaded {
  key: string;
  ownerId: string;
  spaceId: string;
  /** Every loaded activity, top-level and subtasks, newest first. */
  all: Task[];
  tags: Tag[];
  statuses: Status[];
  blocks: Block[];
  reminders: Record<string, Reminder[]>;
}

/** A loaded space with one change event applied; the same data when the change is not its. */
function withChange(d: Loaded, change: ActivityChange): Loaded {
  switch (change.tipo) {
    case 'guardada': {
      const old = d.all.find((t) => t.id === change.tarea.id);
      if (!old) return d;
      return { ...d, all: replaced(d.all, { ...change.tarea, tags: old.tags }) };
    }
    case 'creada': {
      const task = change.tarea;
      if (task.spaceId !== d.spaceId || task.ownerId !== d.ownerId) return d;
      if (d.all.some((t) => t.id === task.id)) return d;
      return { ...d, all: [task, ...d.all] };
    }
    case 'borrada': {
      if (!d.all.some((t) => t.id === change.id)) return d;
      const gone = new Set([change.id]);
      for (const t of d.all) if (t.parentId === change.id) gone.add(t.id);
      return { ...d, all: d.all.filter((t) => !gone.has(t.id)) };
    }
    default:
      return d;
  }
}

/**
 * The data of the last few spaces shown in this page, so that going back to one draws its
 * activities at once instead of waiting for the whole list again. Entries follow the same
 * change events as a shown space; a change they cannot follow ("varias", a sync) drops
 * them all, and the next visit loads afresh.
 */
const VISITAS_MAX = 4;
const visitas = new Map<string, Loaded>();
let visitasAlDia = false;

function recordarVisita(d: Loaded): void {
  visitas.delete(d.key);
  visitas.set(d.key, d);
  while (visitas.size > VISITAS_MAX) visitas.delete(visitas.keys().next().value as string);
  if (visitasAlDia) return;
  visitasAlDia = true;
  cambiosDeActividad.suscribir((change) => {
    if (change.tipo === 'varias') visitas.clear();
    else for (const [k, v] of visitas) visitas.set(k, withChange(v, change));
  });
  despuesDelSync.suscribir(() => visitas.clear());
}

const byName = (a: { name: string }, b: { name: string }) =>
  a.name.localeCompare(b.name, undefined, { sensitivity: 'base' });

/** The loaded list with one activity replaced (keeping its tags when the answer has none). */
function replaced(all: Task[], task: Task): Task[] {
  let found = false;
  const next = all.map((t) => {
    if (t.id !== task.id) return t;
    found = true;
    return task;
  });
  return found ? next : all;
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

export function SpaceDataProvider({
  ownerId,
  spaceId,
  children,
}: {
  ownerId: string;
  spaceId: string;
  children: ReactNode;
}) {
  const key = claveDeEspacio(ownerId, spaceId);
  const [data, setData] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(true);
  // Operations read the latest list, so two quick operations on one activity apply in order.
  const latest = useRef<Loaded | null>(null);
  const completedListeners = useRef(new Set<(id: string, statusBefore: string | null) => void>());
  // The activities whose completion has been told, so that the command's answer and the
  // change event of the same save (whichever comes first) tell it once.
  const toldDone = useRef(new Set<string>());
  /** Plays the cue and tells the listeners when an open activity has become done. */
  const noteCompletion = useCallback((after: Task) => {
    if (!after.done) {
      toldDone.current.delete(after.id);
      return;
    }
    const before = latest.current?.all.find((t) => t.id === after.id);
    if (!before || before.done || toldDone.current.has(after.id)) return;
    toldDone.current.add(after.id);
    playCue('chime');
    if (after.parentId === null) for (const listener of completedListeners.current) listener(after.id, before.statusId);
  }, []);

  // A space seen before in this page is drawn at once from what it held then (kept up to
  // date by the change events) while its small lists are asked again, in case they were
  // changed elsewhere meanwhile.
  const remembered = data && data.key === key ? null : (visitas.get(key) ?? null);
  const current = remembered ?? data;
  const showLoading = loading && remembered === null;
  useEffect(() => {
    latest.current = current;
  }, [current]);

  /** Loads the space; `again` reads the activities afresh even when the space was seen before. */
  const load = useCallback(
    (isCurrent: () => boolean, again = false) => {
      const seen = again ? undefined : visitas.get(key);
      // The small lists are asked first: the core answers them while the web view is still
      // free, and the activities' answer, the long one, comes last.
      Promise.all([
        invoke('listTags', { spaceId, ownerId }),
        invoke('listStatuses', { spaceId, ownerId }),
        invoke('listBlocks', { spaceId, ownerId }),
        invoke('listReminders'),
        seen ? null : invoke('listSpaceTasksCompact', { spaceId, ownerId }).then(expandTasks),
      ]).then(
        ([tags, statuses, blocks, reminders, all]) => {
          if (!isCurrent()) return;
          const lists = { tags: [...tags].sort(byName), statuses, blocks, reminders };
          if (all) {
            setData({ key, ownerId, spaceId, all, ...lists });
          } else {
            setData((d) => {
              const base = d && d.key === key ? d : visitas.get(key);
              if (!base) return d;
              // Unchanged lists keep the data as it is, so the screen is not drawn again.
              const same =
                JSON.stringify([base.tags, base.statuses, base.blocks, base.reminders]) ===
                JSON.stringify([lists.tags, lists.statuses, lists.blocks, lists.reminders]);
              return same ? base : { ...base, ...lists };
            });
          }
          setLoading(false);
        },
        (error: unknown) => {
          if (!isCurrent()) return;
          console.error('Error cargando el espacio', error);
          setLoading(false);
        },
      );
    },
    [key, ownerId, spaceId, setData, setLoading],
  );

  useEffect(() => {
    let live = true;
    const current = () => live;
    load(current);
    const offSync = despuesDelSync.suscribir(() => load(current, true));
    return () => {
      live = false;
      offSync();
    };
  }, [load]);

  // What this space holds now is what a later visit starts from.
  useEffect(() => {
    if (data && data.key === key) recordarVisita(data);
  }, [data, key]);

  // Changes made anywhere (this screen, the detail, another window) arrive as events.
  useEffect(
    () =>
      cambiosDeActividad.suscribir((change) => {
        if (change.tipo === 'guardada' && latest.current?.key === key) noteCompletion(change.tarea);
        setData((d) => (!d || d.key !== key ? d : withChange(d, change)));
        if (change.tipo === 'varias') load(() => true, true);
        // A dated top-level activity made elsewhere comes with its reminders.
        const made = change.tipo === 'creada' ? change.tarea : null;
        if (
          made &&
          made.parentId === null &&
          made.dueAt !== null &&
          made.spaceId === spaceId &&
          made.ownerId === ownerId
        ) {
          invoke('listReminders')
            .then((all) => {
              const list = all[made.id];
              if (!list?.length) return;
              setData((d) => (!d || d.key !== key ? d : { ...d, reminders: { ...d.reminders, [made.id]: list } }));
            })
            .catch((error: unknown) => console.warn('listReminders', error));
        }
      }),
    [key, load, noteCompletion, ownerId, spaceId],
  );

  const update = useCallback(
    (change: (d: Loaded) => Loaded) => {
      setData((d) => {
        const base = d && d.key === key ? d : (visitas.get(key) ?? d);
        return base ? change(base) : base;
      });
    },
    [key, setData],
  );

  /** Takes a changed activity from a command's answer. */
  const take = useCallback(
    (task: Task | null) => {
      if (!task) return;
      noteCompletion(task);
      update((d) => {
        const old = d.all.find((t) => t.id === task.id);
        if (!old) return { ...d, all: [task, ...d.all] };
        return {
          ...d,
          all: replaced(d.all, task.tags.length || !old.tags.length ? task : { ...task, tags: old.tags }),
        };
      });
    },
    [noteCompletion, update],
  );

  const act = useCallback(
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
        take(await invoke(command, { id })),
    [take],
  );

  const setReminders = useCallback(
    (taskId: string, list: Reminder[] | null) => {
      if (!list) return;
      update((d) => ({ ...d, reminders: { ...d.reminders, [taskId]: list } }));
      void reprogramarAvisos();
    },
    [update],
  );

  const actions = useMemo<SpaceActions>(
    () => ({
      addTask: async (text, options = {}) => {
        if (!text.trim()) return null;
        const task = await invoke('addTask', { ownerId, spaceId, text, ...options });
        take(task);
        if (task) playCue('chime');
        if (task && options.reminder && options.dueAt != null) {
          setReminders(task.id, (await invoke('listReminders'))[task.id] ?? []);
        }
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
      updateTaskDetails: async (id, details) => {
        const before = latest.current?.all.find((t) => t.id === id);
        const task = await invoke('updateTaskDetails', { id, ...details });
        take(task);
        if (task && before && 'dueAt' in details && before.dueAt !== task.dueAt) {
          setReminders(id, await invoke('reresolveReminders', { taskId: id, dueAt: task.dueAt }));
        }
      },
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
      updateTaskTags: async (id, tagIds) => take(await invoke('updateTaskTags', { id, tagIds })),
      setTaskRepetition: async (id, rule) => take(await invoke('setTaskRepetition', { id, rule })),
      addTaskReminder: async (id, amount, unit, channel) =>
        setReminders(id, await invoke('addTaskReminder', { id, amount, unit, channel })),
      removeTaskReminder: async (id, amount, unit, channel) =>
        setReminders(id, await invoke('removeTaskReminder', { id, amount, unit, channel })),
      removeTask: async (id) => {
        if (!(await invoke('removeTask', { id }))) return;
        update((x) => {
          const reminders = { ...x.reminders };
          delete reminders[id];
          return { ...x, all: x.all.filter((t) => t.id !== id && t.parentId !== id), reminders };
        });
      },
      clearDone: async () => {
        const ids = new Set(await invoke('clearDone', { ownerId, spaceId }));
        update((x) => ({ ...x, all: x.all.filter((t) => !ids.has(t.id) && !(t.parentId && ids.has(t.parentId))) }));
      },

      createTag: async (name) => {
        const tag = await invoke('createTag', { ownerId, spaceId, name });
        if (tag) update((x) => ({ ...x, tags: [...x.tags.filter((t) => t.id !== tag.id), tag].sort(byName) }));
        return tag;
      },
      updateTag: async (id, name, color) => {
        const tag = await invoke('updateTag', { id, name, color });
        if (!tag) return;
        update((x) => ({
          ...x,
          tags: x.tags.map((t) => (t.id === id ? tag : t)).sort(byName),
          all: x.all.map((t) =>
            t.tags.some((g) => g.id === id) ? { ...t, tags: t.tags.map((g) => (g.id === id ? tag : g)) } : t,
          ),
        }));
      },
      removeTag: async (id) => {
        if (!(await invoke('removeTag', { id }))) return;
        update((x) => ({
          ...x,
          tags: x.tags.filter((t) => t.id !== id),
          all: x.all.map((t) =>
            t.tags.some((g) => g.id === id) ? { ...t, tags: t.tags.filter((g) => g.id !== id) } : t,
          ),
        }));
      },
      createStatus: async (name) => {
        const status = await invoke('createStatus', { ownerId, spaceId, name });
        if (status)
          update((x) => ({
            ...x,
            statuses: x.statuses.some((s) => s.id === status.id) ? x.statuses : [...x.statuses, status],
          }));
        return status;
      },
      updateStatus: async (id, name, color) => {
        const status = await invoke('updateStatus', { ownerId, id, name, color });
        if (status) update((x) => ({ ...x, statuses: x.statuses.map((s) => (s.id === id ? status : s)) }));
      },
      removeStatus: async (id) => {
        if (!(await invoke('removeStatus', { ownerId, id }))) return;
        update((x) => ({
          ...x,
          statuses: x.statuses.filter((s) => s.id !== id),
          all: x.all.map((t) => (t.statusId === id ? { ...t, statusId: null } : t)),
        }));
      },
      moveStatus: async (id, direction) => {
        const statuses = await invoke('moveStatus', { ownerId, spaceId, id, direction });
        update((x) => ({ ...x, statuses }));
      },
      createBlock: async (name) => {
        const block = await invoke('createBlock', { ownerId, spaceId, name });
        if (block)
          update((x) => ({ ...x, blocks: x.blocks.some((b) => b.id === block.id) ? x.blocks : [...x.blocks, block] }));
        return block;
      },
      editBlock: async (id, name, color) => {
        const block = await invoke('editBlock', { id, name, color });
        if (block) update((x) => ({ ...x, blocks: x.blocks.map((b) => (b.id === id ? block : b)) }));
      },
      removeBlock: async (id) => {
        if (!(await invoke('removeBlock', { id }))) return;
        update((x) => ({
          ...x,
          blocks: x.blocks.filter((b) => b.id !== id),
          all: x.all.map((t) => (t.blockId === id ? { ...t, blockId: null } : t)),
        }));
      },
      moveBlock: async (id, direction) => {
        const blocks = await invoke('moveBlock', { ownerId, spaceId, id, direction });
        update((x) => ({ ...x, blocks }));
      },
      subscribeCompleted: (listener) => {
        const listeners = completedListeners.current;
        listeners.add(listener);
        return () => {
          listeners.delete(listener);
        };
      },
    }),
    [act, ownerId, setReminders, spaceId, take, update],
  );

  const tags = current?.tags ?? NO_TAGS;
  const statuses = current?.statuses ?? NO_STATUSES;
  const blocks = current?.blocks ?? NO_BLOCKS;
  const structure = useMemo<SpaceStructure>(() => ({ tags, statuses, blocks }), [tags, statuses, blocks]);

  const value = useMemo<SpaceData>(() => {
    const d = current;
    const all = d?.all ?? [];
    // One pass over the list: this runs after every change, on up to tens of thousands of
    // activities, in the same frame that draws the change.
    const tasks: Task[] = [];
    const subtasksByParent = new Map<string, Task[]>();
    let completed = 0;
    let active = 0;
    for (let i = 0; i < all.length; i += 1) {
      const t = all[i];
      if (t.parentId === null) {
        tasks.push(t);
        if (t.done) completed += 1;
        else if (t.runningSince !== null) active += 1;
        continue;
      }
      const list = subtasksByParent.get(t.parentId);
      if (list) list.push(t);
      else subtasksByParent.set(t.parentId, [t]);
    }
    for (const list of subtasksByParent.values()) list.sort((a, b) => a.position - b.position);
    const remindersByTask = new Map(Object.entries(d?.reminders ?? {}));
    // Built on the first look-up only: most changes are drawn without one.
    let byId: Map<string, Task> | null = null;
    const findTask = (id: string) => {
      byId ??= new Map(all.map((t) => [t.id, t]));
      return byId.get(id) ?? null;
    };

    return {
      tasks,
      subtasksByParent,
      remindersByTask,
      findTask,
      ...structure,
      dataKey: d?.key ?? null,
      stats: { total: tasks.length, completed, active },
      loading: showLoading,
      ownerId,
      spaceId,
      ...actions,
    };
  }, [actions, current, showLoading, ownerId, spaceId, structure]);

  return (
    <SpaceActionsContext.Provider value={actions}>
      <SpaceStructureContext.Provider value={structure}>
        <SpaceDataContext.Provider value={value}>{children}</SpaceDataContext.Provider>
      </SpaceStructureContext.Provider>
    </SpaceActionsContext.Provider>
  );
}
