// Activities (and their subtasks): the store's reads and writes, the space views' one-call
// actions, the trash, and comments with the activity log. Records are in the core's wire
// shape; times are epoch milliseconds.

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';
import type { ReminderPreset } from '../planning/api';
import type { Tag } from '../spaces/api';
import type { Session } from '../time/api';

export type Priority = 'low' | 'medium' | 'high' | 'urgent';

/** An activity or a subtask, as the core answers it. */
export interface Task {
  id: string;
  ownerId: string;
  text: string;
  done: boolean;
  startedAt: number | null;
  finishedAt: number | null;
  /** Clock time accumulated before the running stretch. */
  elapsedMs: number;
  /** Start of the running stretch; null while the clock is stopped. */
  runningSince: number | null;
  statusId: string | null;
  spaceId: string;
  blockId: string | null;
  /** The activity a subtask belongs to; null for a top-level activity. */
  parentId: string | null;
  dueAt: number | null;
  /** The repeat rule's text (see planning/api.ts); null: no repetition. */
  repeat: string | null;
  notes: string;
  priority: Priority | null;
  pinned: boolean;
  /** Kanban ordering number: higher first. */
  position: number;
  /** Countdown length; 0 when none is set. */
  timerMs: number;
  /** The author's account, set by the service only. */
  createdBy: string | null;
  tags: Tag[];
  createdAt: number;
  updatedAt: number;
}

/**
 * An activity read without its links to tags (`getTask`, `getRunningTask`, the trash): its
 * `tags` list is always empty, whatever tags it has.
 */
export type UntaggedTask = Omit<Task, 'tags'> & { tags: [] };

/**
 * A list of activities in its compact form: the record's member names once (`tags` aside),
 * the tag records once, and per activity its values in the order of `fields` followed by the
 * positions of its tags in `tags`.
 */
/** One column of the compact list: one value per activity, or the distinct values once and
 * each activity's position among them (none when all share the one value). */
export type CompactColumn<T> = T[] | { values: T[]; index?: number[] };

/** A space's activities as `listSpaceTasksCompact` answers them: one column per member, each
 * activity's tags as positions in `tags`. */
export interface CompactTasks {
  count: number;
  tags: Tag[];
  columns: { [K in keyof Task]: CompactColumn<K extends 'tags' ? number[] : Task[K]> };
}

/** A column's values, one per activity. */
function columnValues<T>(column: CompactColumn<T>, count: number): T[] {
  if (Array.isArray(column)) return column;
  const { values, index } = column;
  if (!index) return new Array<T>(count).fill(values[0]);
  const out = new Array<T>(count);
  for (let i = 0; i < count; i += 1) out[i] = values[index[i]];
  return out;
}

/**
 * The records a compact list stands for. Activities sharing a tag share its record, and
 * activities with the same tags share one (frozen) list of them. Every record is built by
 * one object literal, so all share one shape (what keeps building ten thousand of them, and
 * later reading them, fast).
 */
export function expandTasks({ count, tags, columns: c }: CompactTasks): Task[] {
  const tagLists: CompactColumn<readonly Tag[]> = Array.isArray(c.tags)
    ? c.tags.map((list) => list.map((i) => tags[i]))
    : { values: c.tags.values.map((list) => Object.freeze(list.map((i) => tags[i]))), index: c.tags.index };
  const taskTags = columnValues(tagLists, count) as Tag[][];
  const id = columnValues(c.id, count);
  const ownerId = columnValues(c.ownerId, count);
  const text = columnValues(c.text, count);
  const done = columnValues(c.done, count);
  const startedAt = columnValues(c.startedAt, count);
  const finishedAt = columnValues(c.finishedAt, count);
  const elapsedMs = columnValues(c.elapsedMs, count);
  const runningSince = columnValues(c.runningSince, count);
  const statusId = columnValues(c.statusId, count);
  const spaceId = columnValues(c.spaceId, count);
  const blockId = columnValues(c.blockId, count);
  const parentId = columnValues(c.parentId, count);
  const dueAt = columnValues(c.dueAt, count);
  const repeat = columnValues(c.repeat, count);
  const notes = columnValues(c.notes, count);
  const priority = columnValues(c.priority, count);
  const pinned = columnValues(c.pinned, count);
  const position = columnValues(c.position, count);
  const timerMs = columnValues(c.timerMs, count);
  const createdBy = columnValues(c.createdBy, count);
  const createdAt = columnValues(c.createdAt, count);
  const updatedAt = columnValues(c.updatedAt, count);
  const tasks: Task[] = new Array<Task>(count);
  for (let r = 0; r < count; r += 1) {
    tasks[r] = {
      id: id[r],
      ownerId: ownerId[r],
      text: text[r],
      done: done[r],
      startedAt: startedAt[r],
      finishedAt: finishedAt[r],
      elapsedMs: elapsedMs[r],
      runningSince: runningSince[r],
      statusId: statusId[r],
      spaceId: spaceId[r],
      blockId: blockId[r],
      parentId: parentId[r],
      dueAt: dueAt[r],
      repeat: repeat[r],
      notes: notes[r],
      priority: priority[r],
      pinned: pinned[r],
      position: position[r],
      timerMs: timerMs[r],
      createdBy: createdBy[r],
      tags: taskTags[r],
      createdAt: createdAt[r],
      updatedAt: updatedAt[r],
    };
  }
  return tasks;
}

/** Where an activity lives. */
export interface TaskLocation {
  ownerId: string;
  spaceId: string;
}

/** A deleted activity as the trash lists it. */
export interface TrashItem {
  /** Without tags: its links were deleted with it. */
  task: UntaggedTask;
  deletedAt: number;
  spaceName: string;
  /** Subtasks deleted at the same instant. */
  subtasks: number;
  /** Whole days before it is removed for good, 0 … 30. */
  daysLeft: number;
}

/**
 * Who wrote a comment, from the signed-in user's point of view: "propio" (the user's, or
 * written here and not yet on the service), "ausente" (its author left the service), "otro".
 */
export type Authorship = 'propio' | 'ausente' | 'otro';

export interface Comment {
  id: string;
  ownerId: string;
  taskId: string;
  createdBy: string | null;
  body: string;
  attachmentId: null;
  createdAt: number;
  updatedAt: number;
  /** The comment has reached the service at least once. */
  enServidor: boolean;
  /** Changed more than a second after it was written. */
  editado: boolean;
  autoria: Authorship;
  puedeEditar: boolean;
  puedeBorrar: boolean;
}

/** A file attached to an activity; its bytes live in the host's attachments folder. */
export interface Attachment {
  id: string;
  ownerId: string;
  taskId: string;
  fileName: string;
  mimeType: string;
  /** "cloud" once the user asked to sync it. */
  storage: 'local' | 'cloud';
  sizeBytes: number;
  /** Set once the service holds the bytes. */
  objectKey: string | null;
  /** The copy on this computer; null when there is none. */
  localPath: string | null;
  createdAt: number;
}

/** One dated fact of an activity's log; the log is oldest first. */
export type ActivityLogEntry =
  | { tipo: 'creada'; at: number }
  | { tipo: 'comentario'; at: number; comment: Comment }
  | { tipo: 'archivo'; at: number; attachmentId: string; fileName: string }
  | { tipo: 'sesiones'; at: number; day: string; totalMs: number; sessions: Session[] }
  | { tipo: 'completada'; at: number };

/** What the `activity-change` event says: "varias" means reload everything. */
export type ActivityChange =
  | { tipo: 'creada'; tarea: Task }
  | { tipo: 'guardada'; tarea: Task }
  | { tipo: 'borrada'; id: string }
  | { tipo: 'varias' };

/** The optional parts of a quick-add. */
export interface AddTaskOptions {
  /** Tags of the space; unknown ones are dropped. */
  tagIds?: string[] | null;
  blockId?: string | null;
  /** The space's first status when absent. */
  statusId?: string | null;
  priority?: Priority | null;
  dueAt?: number | null;
  /** A reminder on this computer, counted back from `dueAt`; ignored without one. */
  reminder?: ReminderPreset | null;
}

type ById = { id: string };
/** A one-call action on an activity: null when it changes nothing or the activity is gone. */
type Action<A = unknown> = { args: WithNow<ById & A>; result: Task | null };

export interface ActivitiesCommands {
  listTasks: { args: WithNow; result: Task[] };
  listSpaceTasks: { args: WithNow<{ spaceId: string; ownerId?: string | null }>; result: Task[] };
  /** The same list in its compact form; `expandTasks` rebuilds the records. */
  listSpaceTasksCompact: { args: WithNow<{ spaceId: string; ownerId?: string | null }>; result: CompactTasks };
  /** Without tags. */
  getTask: { args: WithNow<ById>; result: UntaggedTask | null };
  /** Without tags. */
  getRunningTask: { args: WithNow; result: UntaggedTask | null };
  taskLocation: { args: WithNow<ById>; result: TaskLocation | null };
  insertTask: { args: WithNow<{ task: Task }>; result: Task };
  saveTask: { args: WithNow<{ task: Task }>; result: Task | null };
  setTaskTags: { args: WithNow<{ taskId: string; tagIds: string[] }>; result: Tag[] };
  deleteTask: { args: WithNow<ById>; result: boolean };
  /** The ids moved to the trash. */
  clearDoneTasks: { args: WithNow<{ spaceId: string; ownerId?: string | null }>; result: string[] };

  addTask: { args: WithNow<{ ownerId: string; spaceId: string; text: string } & AddTaskOptions>; result: Task | null };
  addSubtask: { args: WithNow<{ parentId: string; text: string }>; result: Task | null };
  editTask: Action<{ text: string }>;
  /** An absent member stays as it is; a null due date or priority clears it. */
  updateTaskDetails: Action<{
    text?: string | null;
    dueAt?: number | null;
    notes?: string | null;
    priority?: Priority | null;
  }>;
  toggleTaskDone: Action;
  toggleSubtaskDone: Action;
  setTaskStatus: Action<{ statusId: string | null }>;
  /** The new ordering number is `position` when given, else computed for `index` in the column. */
  moveTask: Action<{ statusId: string | null; position?: number | null; index?: number | null }>;
  setTaskBlock: Action<{ blockId: string | null }>;
  toggleTaskPinned: Action;
  setTaskTimer: Action<{ ms: number }>;
  startTask: Action;
  pauseTask: Action;
  resumeTask: Action;
  restartTask: Action;
  /** The stopwatch reset: a zero total, stopped, the first start kept. */
  resetTask: Action;
  /**
   * A countdown that ends `ms` of clock time from now (the time already worked counts);
   * with `start`, a stopped clock runs from now too.
   */
  setTaskCountdown: Action<{ ms: number; start?: boolean | null }>;
  updateTaskTags: Action<{ tagIds: string[] }>;
  removeTask: { args: WithNow<ById>; result: boolean };
  clearDone: { args: WithNow<{ ownerId: string; spaceId: string }>; result: string[] };

  /** Deleted at or after `cutoff` (30 days back when absent). */
  listTrash: { args: WithNow<{ cutoff?: number | null }>; result: TrashItem[] };
  restoreTask: { args: WithNow<ById>; result: boolean };
  purgeTask: { args: WithNow<ById>; result: boolean };
  /** The number of activities removed for good. */
  purgeExpired: { args: WithNow<{ cutoff?: number | null }>; result: number };
  deleteForGood: { args: WithNow<{ ids: string[] }>; result: { stillListed: boolean } };

  listComments: { args: WithNow<{ taskId: string }>; result: Comment[] };
  /** null for an empty body. */
  insertComment: {
    args: WithNow<{ id: string; ownerId: string; taskId: string; body: string }>;
    result: Comment | null;
  };
  addComment: { args: WithNow<{ taskId: string; body: string }>; result: Comment | null };
  saveComment: { args: WithNow<{ id: string; body: string }>; result: Comment | null };
  deleteComment: { args: WithNow<ById>; result: boolean };
  activityLog: { args: WithNow<{ taskId: string }>; result: ActivityLogEntry[] };

  /** Live attachments of any owner, oldest first. */
  listAttachments: { args: WithNow<{ taskId: string }>; result: Attachment[] };
  /** Records a file just copied in by `attachments_pick`, stored on this computer only. */
  insertAttachment: {
    args: WithNow<{
      id: string;
      ownerId: string;
      taskId: string;
      fileName: string;
      mimeType: string;
      localPath: string | null;
    }>;
    result: Attachment;
  };
  /** The removed record, whose local copy the caller deletes; null when it was not there. */
  removeAttachment: { args: WithNow<ById>; result: Attachment | null };
}

/** The live activities and subtasks of a space, newest first. */
export function listSpaceTasks(spaceId: string, ownerId = ''): Promise<Task[]> {
  return invoke('listSpaceTasks', { spaceId, ownerId });
}

/** Quick-add: null when the trimmed text is empty. */
export function addTask(
  ownerId: string,
  spaceId: string,
  text: string,
  options: AddTaskOptions = {},
): Promise<Task | null> {
  return invoke('addTask', { ownerId, spaceId, text, ...options });
}

/** Completes or reopens; null when the activity no longer exists. */
export function toggleTaskDone(id: string): Promise<Task | null> {
  return invoke('toggleTaskDone', { id });
}

/** Drops a kanban card at `index` of the column of `statusId` (null: the "no status" column). */
export function moveTask(id: string, statusId: string | null, index: number): Promise<Task | null> {
  return invoke('moveTask', { id, statusId, index });
}

/** Moves the activity and its subtasks to the trash. */
export function removeTask(id: string): Promise<boolean> {
  return invoke('removeTask', { id });
}
