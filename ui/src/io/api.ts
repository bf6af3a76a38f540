// The JSON backup and the calendar file: the core writes and reads their text; saving it to
// a file is the host's export_text (platform/api.ts). The calendar feed's address lives on
// the service; the core asks for it.

import { invoke } from '../bridge';
import type { NoArgs, WithNow } from '../bridge/types';

export interface IoCommands {
  /** The backup as JSON text; null when there is no live activity worth saving. */
  exportBackup: { args: WithNow; result: string | null };
  /**
   * Adds what the backup holds as the user's own rows, replacing nothing. The number of
   * activities the backup holds, so importing twice reports the same count.
   */
  importBackup: { args: WithNow<{ text: string }>; result: number };
  /** The open activities with a due date as an iCalendar file; null when there are none. */
  exportCalendar: { args: WithNow; result: string | null };
  /** Whether the account has a calendar feed address, and since when (signed in only). */
  calendarFeed: { args: NoArgs; result: { exists: boolean; createdAt: number | null } };
  /** A new secret feed address, answered this once; the one before stops working. */
  createCalendarFeed: { args: NoArgs; result: { url: string; createdAt: number } };
  /** Turns the feed off: its address answers nothing from now on. */
  removeCalendarFeed: { args: NoArgs; result: null };
}

export function exportCalendar(): Promise<string | null> {
  return invoke('exportCalendar');
}

export function calendarFeed(): Promise<{ exists: boolean; createdAt: number | null }> {
  return invoke('calendarFeed');
}

export function createCalendarFeed(): Promise<{ url: string; createdAt: number }> {
  return invoke('createCalendarFeed');
}

export function removeCalendarFeed(): Promise<null> {
  return invoke('removeCalendarFeed');
}
