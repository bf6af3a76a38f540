// The agenda's one read: a month grid's range (or the list's window) with the repeating
// activities' future occurrences, the overdue band and the undated tray, computed in the core.
// Rescheduling, completing and the clock use the activities' and planning's own commands.

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';
import type { Task } from '../activities/api';

/** The parts of an activity the agenda draws and acts on. */
export type AgendaTask = Pick<
  Task,
  | 'id'
  | 'ownerId'
  | 'spaceId'
  | 'text'
  | 'done'
  | 'dueAt'
  | 'repeat'
  | 'priority'
  | 'startedAt'
  | 'runningSince'
  | 'elapsedMs'
  | 'timerMs'
>;

/** An activity as the agenda lists it: what it draws of the record, and where it lives. */
export interface AgendaEntry extends AgendaTask {
  spaceName: string;
  /** The space's colour, explicit or derived from its id. */
  spaceColor: string;
  blockName: string | null;
  hasReminder: boolean;
}

/** An entry placed on a day; a ghost is a future occurrence of a repeating activity. */
export interface AgendaItem {
  id: string;
  at: number;
  ghost: boolean;
}

export interface AgendaSpace {
  ownerId: string;
  id: string;
  name: string;
  color: string;
}

export interface AgendaData {
  /** Every activity the other members name, once. */
  entries: AgendaEntry[];
  /** The range's items by moment, ghosts included. */
  items: AgendaItem[];
  /** Open overdue activities of any date, by effective due moment. */
  overdue: string[];
  /** Open undated activities, newest first; at most 200 (undatedCount says how many). */
  undated: string[];
  undatedCount: number;
  /** Open activities with a due date, in the scope. */
  pendingDated: number;
  overdueCount: number;
  /** Any live activity at all in the scope. */
  anyActivity: boolean;
  spaces: AgendaSpace[];
}

export interface AgendaQuery {
  from: number;
  to: number;
  spaceId?: string | null;
  ownerId?: string | null;
  includeDone?: boolean | null;
}

export interface AgendaCommands {
  /** The local days from the day of `from` to the day of `to` (exclusive), at most 400 days. */
  agendaRange: { args: WithNow<AgendaQuery>; result: AgendaData };
}

export function agendaRange(query: AgendaQuery): Promise<AgendaData> {
  return invoke('agendaRange', query);
}
