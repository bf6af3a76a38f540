import { invoke } from '../bridge';

export type Priority = 'low' | 'medium' | 'high' | 'urgent';

export type Tag = { id: string; ownerId: string; spaceId: string; name: string; color: string };

/** An activity or a subtask, as the core answers it. Times are epoch milliseconds. */
export type Task = {
  id: string;
  ownerId: string;
  text: string;
  done: boolean;
  startedAt: number | null;
  finishedAt: number | null;
  elapsedMs: number;
  runningSince: number | null;
  statusId: string | null;
  spaceId: string;
  blockId: string | null;
  parentId: string | null;
  dueAt: number | null;
  repeat: string | null;
  notes: string;
  priority: Priority | null;
  pinned: boolean;
  position: number;
  timerMs: number;
  createdBy: string | null;
  tags: Tag[];
  createdAt: number;
  updatedAt: number;
};

export type AddTaskOptions = {
  tagIds?: string[];
  blockId?: string | null;
  statusId?: string | null;
  priority?: Priority | null;
  dueAt?: number | null;
};

/** The live activities and subtasks of a space, newest first. */
export function listSpaceTasks(spaceId: string, ownerId = ''): Promise<Task[]> {
  return invoke<Task[]>('listSpaceTasks', { spaceId, ownerId });
}

/** Quick-add: null when the trimmed text is empty. */
export function addTask(ownerId: string, spaceId: string, text: string, options: AddTaskOptions = {}): Promise<Task | null> {
  return invoke<Task | null>('addTask', { ownerId, spaceId, text, ...options });
}

/** Completes or reopens; null when the activity no longer exists. */
export function toggleTaskDone(id: string): Promise<Task | null> {
  return invoke<Task | null>('toggleTaskDone', { id });
}

/** Drops a kanban card at `index` of the column of `statusId` (null: the "no status" column). */
export function moveTask(id: string, statusId: string | null, index: number): Promise<Task | null> {
  return invoke<Task | null>('moveTask', { id, statusId, index });
}

/** Moves the activity and its subtasks to the trash. */
export function removeTask(id: string): Promise<boolean> {
  return invoke<boolean>('removeTask', { id });
}
