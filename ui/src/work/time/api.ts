// Clock sessions: the dated stretches of an activity's clock, for reports and the
// day-by-day history. The activity itself keeps only the running total.

import type { WithNow } from '../../bridge/types';
import type { Task } from '../activities/api';

/** One stretch from a start or resume to the next stop; endedAt is null while it runs. */
export interface Session {
  id: string;
  taskId: string;
  startedAt: number;
  endedAt: number | null;
}

/** One local day of an activity's sessions. */
export interface SessionDay {
  /** YYYY-MM-DD of the sessions' local start date. */
  day: string;
  sessions: Session[];
  /** A running session counts up to now. */
  totalMs: number;
}

/** An activity's sessions by local day, newest day first. */
export interface SessionHistory {
  days: SessionDay[];
  count: number;
  todayMs: number;
}

export interface TimeCommands {
  /** Saves `after` recording the clock change from `before`; null when not a live activity. */
  saveWithSessions: { args: WithNow<{ before: Task; after: Task }>; result: Task | null };
  openSession: { args: WithNow<{ taskId: string; ownerId: string; start: number }>; result: Session };
  /** The number of sessions closed. */
  closeSessions: { args: WithNow<{ taskId: string; end: number }>; result: number };
  /** Stops a forgotten clock after `workedMs` of its stretch; null when it is not running. */
  stopAt: { args: WithNow<{ taskId: string; workedMs: number }>; result: Task | null };
  listSessions: { args: WithNow; result: Session[] };
  listTaskSessions: { args: WithNow<{ taskId: string }>; result: Session[] };
  lastActivityBetween: { args: WithNow<{ from: number; to: number }>; result: number | null };
  sessionsByDay: { args: WithNow<{ taskId: string }>; result: SessionHistory };
}
