// The activity feed's events: built from the activity, its comments, its attachments and its
// sessions by day, oldest first, and the filter that picks some of them. Kept apart from
// drawing so the order and the filter can be checked alone.

import type { Comment, Task } from '../../work/activities/api';
import type { SessionDay } from '../../work/time/api';
import type { Attachment } from '../files/attachments';

export type FeedEvent =
  | { kind: 'creada'; at: number; key: string }
  | { kind: 'comentario'; at: number; key: string; comment: Comment }
  | { kind: 'archivo'; at: number; key: string; attachment: Attachment }
  | { kind: 'sesiones'; at: number; key: string; day: SessionDay }
  | { kind: 'completada'; at: number; key: string };

export type FeedFilter = 'todo' | 'comentarios' | 'sesiones' | 'archivos';

/** The latest end among a day's sessions; a running one ends now. */
export function latestEnd(day: SessionDay, now: number): number {
  return day.sessions.reduce((latest, s) => Math.max(latest, s.endedAt ?? now), 0);
}

/**
 * The events in time order. Events of the same instant keep the order creation, comments,
 * files, sessions, completion, so a comment written at the moment of creation follows it.
 */
export function buildFeed(
  task: Pick<Task, 'createdAt' | 'done' | 'finishedAt'>,
  comments: readonly Comment[],
  attachments: readonly Attachment[],
  sessionDays: readonly SessionDay[],
  now: number,
): FeedEvent[] {
  const events: FeedEvent[] = [];
  if (task.createdAt > 0) events.push({ kind: 'creada', at: task.createdAt, key: 'creada' });
  for (const comment of comments) {
    events.push({ kind: 'comentario', at: comment.createdAt, key: `c-${comment.id}`, comment });
  }
  for (const attachment of attachments) {
    events.push({ kind: 'archivo', at: attachment.createdAt, key: `a-${attachment.id}`, attachment });
  }
  for (const day of sessionDays) {
    if (day.sessions.length > 0) events.push({ kind: 'sesiones', at: latestEnd(day, now), key: `s-${day.day}`, day });
  }
  if (task.done && task.finishedAt !== null)
    events.push({ kind: 'completada', at: task.finishedAt, key: 'completada' });
  // Array.prototype.sort is stable, so equal instants keep the order above.
  return events.sort((a, b) => a.at - b.at);
}

const KINDS_OF: Record<Exclude<FeedFilter, 'todo'>, FeedEvent['kind']> = {
  comentarios: 'comentario',
  sesiones: 'sesiones',
  archivos: 'archivo',
};

/** Creation and completion only show unfiltered. */
export function filterFeed(events: readonly FeedEvent[], filter: FeedFilter): FeedEvent[] {
  if (filter === 'todo') return [...events];
  return events.filter((e) => e.kind === KINDS_OF[filter]);
}

/** What the section index counts: every event but the creation. */
export function feedCount(events: readonly FeedEvent[]): number {
  return events.filter((e) => e.kind !== 'creada').length;
}

/**
 * Authors are named when others can write here: in a shared space, or as soon as any comment
 * is not the user's.
 */
export function showAuthors(shared: boolean, comments: readonly Comment[]): boolean {
  return shared || comments.some((c) => c.autoria !== 'propio');
}
