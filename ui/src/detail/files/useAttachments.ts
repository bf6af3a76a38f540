import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { queryKeys } from '../../lib/queries';
import { pickAttachment } from '../../platform/api';
import type { Attachment, Task } from '../../work/activities/api';
import { deleteAttachment, openAttachment, stopSyncingAttachment, uploadAttachment } from '../../work/storage/api';

const NO_ATTACHMENTS: Attachment[] = [];

/** The live attachments of an activity, shared by the files section and the feed; a failed read shows none. */
export function useAttachmentList(taskId: string): { attachments: Attachment[]; loaded: boolean } {
  const { data, isSuccess } = useQuery({
    queryKey: [...queryKeys.attachments, taskId],
    queryFn: () => invoke('listAttachments', { taskId }).catch(() => [] as Attachment[]),
    // Read afresh whenever the detail is drawn for an activity.
    refetchOnMount: 'always',
  });
  return { attachments: data ?? NO_ATTACHMENTS, loaded: isSuccess };
}

/** Marks the composer-like "add" action busy. */
export const ADDING = 'nuevo';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * The operations of the files section. Each one marks what it works on (the attachment's id,
 * or ADDING), clears the last error, runs, and re-reads the list whether it worked or not; a
 * failure leaves its message. Only one operation runs at a time.
 */
export function useAttachments(task: Pick<Task, 'id' | 'ownerId'>) {
  const { id: taskId, ownerId } = task;
  const client = useQueryClient();
  const list = useAttachmentList(taskId);
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const run = useCallback(
    async (mark: string, operation: () => Promise<unknown>) => {
      if (running.current) return;
      running.current = true;
      setBusy(mark);
      setError(null);
      try {
        await operation();
      } catch (e) {
        setError(messageOf(e));
      } finally {
        running.current = false;
        setBusy(null);
        await client.invalidateQueries({ queryKey: [...queryKeys.attachments, taskId] });
      }
    },
    [client, taskId],
  );

  const attach = useCallback(
    () =>
      run(ADDING, async () => {
        const id = crypto.randomUUID();
        const picked = await pickAttachment(id);
        if (!picked) return;
        await invoke('insertAttachment', {
          id,
          ownerId,
          taskId,
          fileName: picked.file_name,
          mimeType: picked.mime_type,
          localPath: picked.local_path,
        });
      }),
    [run, ownerId, taskId],
  );

  /** Opens the file; a cloud copy is downloaded first when this computer has none. */
  const open = useCallback((a: Attachment) => run(a.id, () => openAttachment(a.id)), [run]);

  /** Sends the file to the cloud; a failure leaves it on this computer only. */
  const upload = useCallback((a: Attachment) => run(a.id, () => uploadAttachment(a.id)), [run]);

  /** Stops syncing: the cloud copy goes, this computer's copy stays. */
  const stopSyncing = useCallback((a: Attachment) => run(a.id, () => stopSyncingAttachment(a.id)), [run]);

  /** Removes the attachment and this computer's copy of it, when there is one. */
  const remove = useCallback((a: Attachment) => run(a.id, () => deleteAttachment(a.id)), [run]);

  const clearError = useCallback(() => setError(null), []);

  return { ...list, busy, error, clearError, attach, open, upload, stopSyncing, remove };
}
