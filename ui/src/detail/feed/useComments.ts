import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { afterSync } from '../../lib/notifiers';
import { queryKeys } from '../../lib/queries';
import { useSync } from '../../account/SyncProvider';
import type { Comment, Task } from '../../work/activities/api';

/** The id that marks the composer busy while a new comment is written. */
export const NEW_COMMENT = 'nuevo';

export interface CommentsHolder {
  comments: Comment[];
  loaded: boolean;
  /** The comment being worked on, or NEW_COMMENT while one is written. */
  busy: string | null;
  error: string | null;
  write: (body: string) => Promise<boolean>;
  edit: (id: string, body: string) => Promise<boolean>;
  remove: (id: string) => Promise<boolean>;
}

const NO_COMMENTS: Comment[] = [];

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * The live comments of one activity and the operations on them. Every operation marks what it
 * works on as busy (so a second one on the same comment cannot start), and re-reads the list
 * when it ends, failed or not; a failure leaves its message. The list is also re-read after
 * every sync, and a failed read shows no comments. Signed in, a comment written, edited or
 * deleted asks for a sync at once, so the others see it; that sync never holds the comment
 * back, and its failure shows only in the sync state.
 */
export function useComments(task: Pick<Task, 'id' | 'ownerId'>): CommentsHolder {
  const { id: taskId, ownerId } = task;
  const client = useQueryClient();
  const key = [...queryKeys.comments, taskId];
  const { data, isSuccess } = useQuery({
    queryKey: key,
    queryFn: () => invoke('listComments', { taskId }).catch(() => [] as Comment[]),
    // Read afresh whenever the feed is drawn for an activity.
    refetchOnMount: 'always',
  });
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const working = useRef(new Set<string>());
  const { isSignedIn, syncNow } = useSync();

  const reload = useCallback(
    () => client.invalidateQueries({ queryKey: [...queryKeys.comments, taskId] }),
    [client, taskId],
  );
  useEffect(() => afterSync.subscribe(() => void reload()), [reload]);

  const run = useCallback(
    async (mark: string, operation: () => Promise<unknown>): Promise<boolean> => {
      if (working.current.has(mark)) return false;
      working.current.add(mark);
      setBusy(mark);
      setError(null);
      let ok = true;
      try {
        await operation();
      } catch (e) {
        ok = false;
        setError(messageOf(e));
      }
      working.current.delete(mark);
      setBusy((current) => (current === mark ? null : current));
      if (ok && isSignedIn) void syncNow().catch(() => undefined);
      await reload();
      return ok;
    },
    [reload, isSignedIn, syncNow],
  );

  const write = useCallback(
    (body: string) => {
      const text = body.trim();
      if (!text) return Promise.resolve(false);
      return run(NEW_COMMENT, () => invoke('insertComment', { id: crypto.randomUUID(), ownerId, taskId, body: text }));
    },
    [run, ownerId, taskId],
  );
  const edit = useCallback(
    (id: string, body: string) => {
      const text = body.trim();
      if (!text) return Promise.resolve(false);
      return run(id, () => invoke('saveComment', { id, body: text }));
    },
    [run],
  );
  const remove = useCallback((id: string) => run(id, () => invoke('deleteComment', { id })), [run]);

  return { comments: data ?? NO_COMMENTS, loaded: isSuccess, busy, error, write, edit, remove };
}
