// The workday log: check-in and check-out, repairs of forgotten exits, today and the week.
// The core sums every total; answers carry the core's `now`, and a total marked `running`
// grows with the clock from there, so a view can tick it without asking again.

import { invoke } from '../../bridge';
import type { WithNow } from '../../bridge/types';

/** One stretch of a workday; checkOut is null while it is open. */
export interface AttendanceSession {
  id: string;
  checkIn: number;
  checkOut: number | null;
}

/** A session as the week lists it. */
export interface WeekSession extends AttendanceSession {
  /** Up to the answer's `now` for the open one. */
  durationMs: number;
  /** Closed and longer than 16 hours: almost surely a forgotten check-out. */
  anomalous: boolean;
}

/** The part of a session inside today. */
export interface Piece {
  sessionId: string;
  start: number;
  /** The answer's `now` for the running piece. */
  end: number;
  running: boolean;
}

export interface AttendanceToday {
  now: number;
  /** YYYY-MM-DD, local. */
  date: string;
  from: number;
  to: number;
  open: AttendanceSession | null;
  /** The open session when it was checked in on an earlier day. */
  stale: AttendanceSession | null;
  /** Sessions checked in today, and their summed durations. */
  sessionCount: number;
  checkedInMs: number;
  /** Every session overlapping today, cut to it, without slips under a minute; by start. */
  pieces: Piece[];
  piecesMs: number;
  /** Today's weekday in the schedule. */
  plannedMs: number;
}

export interface WeekDay {
  /** YYYY-MM-DD, local. */
  date: string;
  start: number;
  end: number;
  /** Checked in that day and not slips, by check-in. */
  sessions: WeekSession[];
  /** Closed sessions under a minute. */
  discarded: AttendanceSession[];
  totalMs: number;
  running: boolean;
  /** The day's anomalous session, if any (always anomalous, so without the flag). */
  anomaly: (AttendanceSession & { durationMs: number }) | null;
  plannedMs: number;
}

export interface AttendanceWeek {
  now: number;
  from: number;
  to: number;
  /** Monday first. */
  days: WeekDay[];
  totalMs: number;
  running: boolean;
  /** Anomalous sessions in the week. */
  reviewCount: number;
  previousTotalMs: number;
  previousRunning: boolean;
  current: boolean;
  /** No session was checked in before this week. */
  firstWeek: boolean;
  hasPrevious: boolean;
  hasNext: boolean;
}

export interface ExitProposal {
  at: number;
  /** From the day's last activity, rather than the schedule or 8 hours. */
  fromActivity: boolean;
}

export interface AttendanceCommands {
  /** Opens a session now, unless one is open: the open session either way. */
  checkIn: { args: WithNow; result: AttendanceSession };
  /** Closes the open session now; null when none was open. */
  checkOut: { args: WithNow; result: AttendanceSession | null };
  /** Every live session, newest check-in first. */
  listAttendance: { args: WithNow; result: AttendanceSession[] };
  lastActivityOnDayOf: { args: WithNow<{ dayAt: number }>; result: number | null };
  /** The last activity of the stale session's day after its check-in, or null. */
  suggestStaleCheckOut: { args: WithNow; result: number | null };
  /** Closes the stale session at `checkOutAt` (kept between its check-in and now). */
  resolveStaleSession: { args: WithNow<{ checkOutAt: number }>; result: AttendanceSession | null };
  proposeCheckOut: { args: WithNow<{ id: string }>; result: ExitProposal };
  /** Moves a closed session's exit earlier; a moment before its check-in is refused. */
  adjustCheckOut: { args: WithNow<{ id: string; checkOutAt: number }>; result: AttendanceSession };
  attendanceToday: { args: WithNow; result: AttendanceToday };
  /** The week holding `from` (now when absent). */
  attendanceWeek: { args: WithNow<{ from?: number | null }>; result: AttendanceWeek };
}

export const checkIn = () => invoke('checkIn');
export const checkOut = () => invoke('checkOut');
export const attendanceToday = () => invoke('attendanceToday');
export const attendanceWeek = (from: number) => invoke('attendanceWeek', { from });
export const suggestStaleCheckOut = () => invoke('suggestStaleCheckOut');
export const resolveStaleSession = (checkOutAt: number) => invoke('resolveStaleSession', { checkOutAt });
export const proposeCheckOut = (id: string) => invoke('proposeCheckOut', { id });
export const adjustCheckOut = (id: string, checkOutAt: number) => invoke('adjustCheckOut', { id, checkOutAt });

/** A value of an answer given at `answeredAt`, grown to `now` when it is still running. */
export function live(value: number, running: boolean, answeredAt: number, now: number): number {
  return running ? value + Math.max(0, now - answeredAt) : value;
}
