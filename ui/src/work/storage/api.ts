// Cloud attachments and the account's cloud space. Each user action is one core command that
// runs the whole sequence (store steps, the host's file transfers, the service calls).

import { invoke } from '../../bridge';
import type { NoArgs } from '../../bridge/types';
import type { Attachment } from '../activities/api';

/** The account's cloud space; both 0 without a session. */
export interface StorageUsage {
  cloud_used_bytes: number;
  cloud_quota_bytes: number;
}

export interface StorageCommands {
  /** Sends the file to the cloud; on any failure the row is back to `local` and the step's error is thrown. */
  uploadAttachment: { args: { id: string }; result: Attachment | null };
  /** Back to `local`: the cloud copy goes, this computer's copy stays. */
  stopSyncingAttachment: { args: { id: string }; result: Attachment | null };
  /** Opens the file, downloading the cloud copy first when this computer has none. */
  openAttachment: { args: { id: string }; result: Attachment | null };
  /** "Quitar adjunto": the row's tombstone, and this computer's copy deleted when there is one. */
  deleteAttachment: { args: { id: string }; result: Attachment | null };
  storageUsage: { args: NoArgs; result: StorageUsage };
}

export function deleteAttachment(id: string): Promise<Attachment | null> {
  return invoke('deleteAttachment', { id });
}

export function uploadAttachment(id: string): Promise<Attachment | null> {
  return invoke('uploadAttachment', { id });
}

export function stopSyncingAttachment(id: string): Promise<Attachment | null> {
  return invoke('stopSyncingAttachment', { id });
}

export function openAttachment(id: string): Promise<Attachment | null> {
  return invoke('openAttachment', { id });
}

export function storageUsage(): Promise<StorageUsage> {
  return invoke('storageUsage');
}
