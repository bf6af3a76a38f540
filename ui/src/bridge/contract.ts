// The whole contract with the core: every command the core and host answer, with its
// arguments and answer, and every event with its payload. Each domain declares its own
// commands; this module only merges them. contract.test.ts compares the result with the
// core's `--describe-commands`, so names, arguments and answers cannot drift.

import type { AppCommands } from '../app/api';
import type { IoCommands } from '../io/api';
import type { PlatformCommands } from '../platform/api';
import type { SessionState, SyncCommands } from '../work/session/api';
import type { SharingCommands } from '../work/sharing/api';
import type { MailCommands } from '../work/session/mail';
import type { ActivitiesCommands, ActivityChange } from '../work/activities/api';
import type { AgendaCommands } from '../work/agenda/api';
import type { AttendanceCommands } from '../work/attendance/api';
import type { PlanningCommands } from '../work/planning/api';
import type { ProfileCommands } from '../work/profile/api';
import type { ReportsCommands } from '../work/reports/api';
import type { ScheduleCommands } from '../work/schedule/api';
import type { SearchCommands } from '../work/search/api';
import type { SpacesCommands } from '../work/spaces/api';
import type { StorageCommands } from '../work/storage/api';
import type { TimeCommands } from '../work/time/api';

/** Every command by name. A name declared by two domains must agree on its shape. */
export interface Commands
  extends
    AppCommands,
    PlatformCommands,
    SpacesCommands,
    ActivitiesCommands,
    TimeCommands,
    PlanningCommands,
    ProfileCommands,
    IoCommands,
    SyncCommands,
    SharingCommands,
    MailCommands,
    AgendaCommands,
    ReportsCommands,
    AttendanceCommands,
    ScheduleCommands,
    StorageCommands,
    SearchCommands {}

/** Every event the core pushes, with its payload. */
export interface Events {
  /** Something in the activity list changed. */
  'activity-change': ActivityChange;
  /** A synchronisation round applied at least one pulled row: reload what is shown. */
  'after-sync': null;
  /** The people of shared spaces changed: reload them. */
  'people-reload': null;
  /** What should be armed as reminder alarms may have changed: re-arm from upcomingNativeReminders. */
  'reminders-changed': null;
  /** The app was opened through `pluro:` addresses while running; oldest first. */
  'deep-link://new-url': string[];
  /** The session or sync state changed. */
  'sync-status': SessionState;
  /** The received invitations may have changed: read them again. */
  'invites-changed': null;
  /** An attendance session was opened, closed or repaired. */
  'attendance-change': null;
  /** A schedule block or slot was written. */
  'schedule-change': null;
}

export type CommandName = Extract<keyof Commands, string>;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
export type EventName = Extract<keyof Events, string>;
export type PayloadOf<E extends EventName> = Events[E];
