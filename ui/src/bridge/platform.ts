import { invoke } from './index';

/** The `pluro:` addresses that launched this run, or null. */
export function currentDeepLinks(): Promise<string[] | null> {
  return invoke<string[] | null>('get_current', {});
}

/** Whether the host can show desktop notifications. */
export function isNotificationPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('is_permission_granted', {});
}

/** A file copied into the attachments folder by `pickAttachment`. */
export interface AdjuntoLocal {
  file_name: string;
  mime_type: string;
  size_bytes: number;
  local_path: string;
}

/** Asks the user for a file and copies it in under `attachmentId`; null when cancelled. */
export function pickAttachment(attachmentId: string): Promise<AdjuntoLocal | null> {
  return invoke<AdjuntoLocal | null>('attachments_pick', { attachmentId });
}

export function openAttachment(path: string): Promise<void> {
  return invoke<void>('attachments_open', { path });
}

export function attachmentSize(path: string): Promise<number> {
  return invoke<number>('attachments_size', { path });
}

export function deleteAttachmentFile(path: string): Promise<void> {
  return invoke<void>('attachments_delete', { path });
}

/** Total bytes in the attachments folder. */
export function attachmentsDiskUsage(): Promise<number> {
  return invoke<number>('attachments_disk_usage', {});
}

/** PUTs a stored file to a transfer address obtained from the service. */
export function uploadAttachment(path: string, url: string, mimeType: string): Promise<void> {
  return invoke<void>('attachments_upload', { path, url, mimeType });
}

/** GETs an attachment's bytes into the folder; answers the saved file's path. */
export function downloadAttachment(attachmentId: string, extension: string, url: string): Promise<string> {
  return invoke<string>('attachments_download', { attachmentId, extension, url });
}

/** One spreadsheet row, already formatted in the interface's language. */
export interface ExportRow {
  actividad: string;
  status: string;
  progreso: string;
  tags: string;
  inicio: string;
  fin: string;
  tiempo: string;
}

/** Saves the activities workbook where the user chooses; null when cancelled. */
export function exportTasksXlsx(tasks: ExportRow[]): Promise<string | null> {
  return invoke<string | null>('export_tasks_xlsx', { tasks });
}

/** Saves a text (the JSON backup) where the user chooses; null when cancelled. */
export function exportText(contents: string, name: string): Promise<string | null> {
  return invoke<string | null>('export_text', { contents, name });
}

/** What the browser sign-in hands to the service to finish signing in. */
export interface GoogleCallback {
  code: string;
  codeVerifier: string;
  redirectUri: string;
}

export function googleSignIn(clientId: string): Promise<GoogleCallback> {
  return invoke<GoogleCallback>('google_sign_in', { clientId });
}
