// The cache of what the core answered. Views read through it and never keep their own
// copies; the core's change events refresh or patch it. A load whose view went away or that
// a newer load replaced is dropped by the cache itself, so a late answer never overwrites a
// newer one. Nothing refetches on its own: the core says when data changed.

import { notifyManager, QueryClient } from '@tanstack/react-query';

// Views hear of a change to the cache in the same task that made it (the library's default
// waits for a timer), so an answer or an event is drawn in the next frame, as a holder's own
// state would be.
notifyManager.setScheduler(queueMicrotask);

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: Infinity,
      gcTime: 5 * 60_000,
      retry: false,
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
    },
  },
});

/** The cache's keys, one place for all. */
export const queryKeys = {
  spaces: ['spaces'] as const,
  pending: ['pending'] as const,
  /** The activity the running card follows (`Task | null`). */
  running: ['running'] as const,
  profile: ['profile'] as const,
  /** The local people directory (names and avatars of the people spaces are shared with). */
  people: ['people'] as const,
  /** An activity's recorded sessions: followed by its id and its clock's state. */
  sessions: ['task-sessions'] as const,
  /** An activity's attachments: followed by its id. */
  attachments: ['task-attachments'] as const,
  /** An activity's comments: followed by its id. */
  comments: ['task-comments'] as const,
  /** The service's e-mail reminder capability: followed by the signed-in user's id. */
  emailCapability: ['email-capability'] as const,
  /** The service's e-mail notification preferences: followed by the signed-in user's id. */
  notificationPreferences: ['notification-preferences'] as const,
  /** The mail server record (the mirror, then the service's): followed by the signed-in user's id. */
  mailConfig: ['mail-config'] as const,
  /** Every activity list of one space (top-level and subtasks, newest first): followed by owner and space. */
  spaceTasks: ['space-tasks'] as const,
  /** A space's tags, statuses and blocks: followed by owner and space. */
  spaceStructure: ['space-structure'] as const,
  /** Every live activity in the core's order (newest first): the focus page's and the pending list's. */
  liveTasks: ['live-tasks'] as const,
  /** Every space's statuses and blocks, for the pending list's rows. */
  allStatuses: ['all-statuses'] as const,
  allBlocks: ['all-blocks'] as const,
  /** Every clock session, for today's totals on the focus page. */
  clockSessions: ['clock-sessions'] as const,
  /** Every activity's reminders by activity id. */
  reminders: ['reminders'] as const,
};
