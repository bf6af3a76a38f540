// Due dates, repeat rules and reminders. Rules run in the core (on its time zone), so the
// agenda and the space views step dates exactly as completion does.

import type { WithNow } from '../../bridge/types';
import type { Task } from '../activities/api';

export type RepeatUnit = 'day' | 'week' | 'month' | 'year';

/**
 * A repeat rule. Its stored text (Task.repeat) is `weekdays` or `unit:count`, count 1…999;
 * parseRepeat and formatRepeat convert between the two.
 */
export type RepeatRule = { kind: 'weekdays' } | { kind: 'every'; unit: RepeatUnit; count: number };

export type ReminderUnit = 'minute' | 'hour' | 'day' | 'week' | 'month';
/** `native`: this computer's notifications; `email`: sent by the service. */
export type ReminderChannel = 'native' | 'email';

/** A lead time before the due date; at 18:00 of the due day when the date has no time. */
export interface Reminder {
  id: string;
  taskId: string;
  leadAmount: number;
  leadUnit: ReminderUnit;
  channel: ReminderChannel;
  /** The resolved instant; null while the activity has no due date. */
  remindAt: number | null;
}

/** The lead time chosen when adding an activity. */
export interface ReminderPreset {
  amount: number;
  unit: ReminderUnit;
}

/** A native reminder still to come, for arming the host's alarms. */
export interface UpcomingReminder {
  remindAt: number;
  taskText: string;
  leadAmount: number;
  leadUnit: ReminderUnit;
}

/** A reminder is identified by its activity and these three. */
type ReminderKey = { amount: number; unit: ReminderUnit; channel: ReminderChannel };

export interface PlanningCommands {
  /** null unless the text is exactly a rule. */
  parseRepeat: { args: WithNow<{ text: string | null }>; result: RepeatRule | null };
  formatRepeat: { args: WithNow<{ rule: RepeatRule }>; result: string };
  /** The occurrence to create when the activity is completed now; null when there is none. */
  nextOccurrence: { args: WithNow<{ dueAt: number; rule: string | null }>; result: number | null };
  /** Future occurrences from the day of `from` (or today) up to the day of `to`, exclusive. */
  occurrencesBetween: {
    args: WithNow<{ dueAt: number; rule: string | null; from: number; to: number }>;
    result: number[];
  };
  /** The same day at `minutes` after midnight; null: midnight (no time). */
  withTime: { args: WithNow<{ dueAt: number; minutes: number | null }>; result: number };
  /** That day at the due date's time of day. `month` is 1…12. */
  onDay: { args: WithNow<{ dueAt: number | null; year: number; month: number; day: number }>; result: number };
  setTaskRepeat: { args: WithNow<{ id: string; rule: string | null }>; result: Task | null };
  /** The views' rule change: null when nothing changes. */
  setTaskRepetition: { args: WithNow<{ id: string; rule: string | null }>; result: Task | null };
  /** Moves due dates to the local day of `day`, or removes them (null); the activities moved. */
  rescheduleTasks: { args: WithNow<{ ids: string[]; day: number | null }>; result: Task[] };

  resolveRemindAt: {
    args: WithNow<{ dueAt: number | null; amount: number; unit: ReminderUnit }>;
    result: number | null;
  };
  /** By activity id, each list longest lead first. */
  listReminders: { args: WithNow; result: Record<string, Reminder[]> };
  addReminder: { args: WithNow<{ taskId: string; dueAt: number | null } & ReminderKey>; result: Reminder };
  removeReminder: { args: WithNow<{ taskId: string } & ReminderKey>; result: boolean };
  reresolveReminders: { args: WithNow<{ taskId: string; dueAt: number | null }>; result: Reminder[] };
  upcomingNativeReminders: { args: WithNow; result: UpcomingReminder[] };
  /** The activity's reminders afterwards; null when it is gone (or, to add, has no due date). */
  addTaskReminder: { args: WithNow<{ id: string } & ReminderKey>; result: Reminder[] | null };
  removeTaskReminder: { args: WithNow<{ id: string } & ReminderKey>; result: Reminder[] | null };
}
