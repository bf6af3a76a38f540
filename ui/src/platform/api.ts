// The desktop host's own commands: launch addresses, notifications and alarms, the
// credential store, external pages, the browser sign-in, save dialogs and attachment files.
// Host commands run outside the store, so none takes `now`.

import { invoke } from '../bridge';
import type { NoArgs } from '../bridge/types';

/** One native alarm: shown as a notification at `at` (epoch ms). */
export interface Alarm {
  at: number;
  title: string;
  body: string;
}

/** The maker's web pages the host opens by key. */
export type PluroLink =
  | 'terms'
  | 'terms-es'
  | 'privacy'
  | 'privacy-es'
  | 'licenses'
  | 'licenses-es'
  | 'download'
  | 'download-es'
  | 'instagram'
  | 'tiktok';

/** A file copied into the attachments folder by `pickAttachment`. */
export interface AdjuntoLocal {
  file_name: string;
  mime_type: string;
  size_bytes: number;
  local_path: string;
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

/** What the browser sign-in hands to the service to finish signing in. */
export interface GoogleCallback {
  code: string;
  codeVerifier: string;
  redirectUri: string;
}

export interface PlatformCommands {
  /** The `pluro:` addresses that launched this run, or null. */
  get_current: { args: NoArgs; result: string[] | null };
  is_permission_granted: { args: NoArgs; result: boolean };
  /** Arming replaces the channel's alarms with this list. */
  pomodoro_arm: { args: { alarms: Alarm[] }; result: null };
  pomodoro_disarm: { args: NoArgs; result: null };
  reminders_arm: { args: { alarms: Alarm[] }; result: null };
  reminders_disarm: { args: NoArgs; result: null };
  /** How many alarms of each channel's current list are still to be shown. */
  alarms_pending: { args: NoArgs; result: { pomodoro: number; reminders: number } };
  /** Shows one notification now; whether the desktop took it. */
  notification_show: { args: { title: string; body: string }; result: boolean };
  keychain_get: { args: { key: string }; result: string | null };
  keychain_set: { args: { key: string; value: string }; result: null };
  keychain_delete: { args: { key: string }; result: null };
  open_pluro_link: { args: { link: PluroLink }; result: null };
  /** The latest desktop version the maker's web site publishes. */
  latest_desktop_version: { args: NoArgs; result: string };
  open_system_notification_settings: { args: NoArgs; result: null };
  google_sign_in: { args: { clientId: string }; result: GoogleCallback };
  /** The saved file's path; null when the user cancels. */
  export_text: { args: { contents: string; name: string }; result: string | null };
  export_tasks_xlsx: { args: { tasks: ExportRow[] }; result: string | null };
  attachments_pick: { args: { attachmentId: string }; result: AdjuntoLocal | null };
  attachments_open: { args: { path: string }; result: null };
  attachments_size: { args: { path: string }; result: number };
  attachments_delete: { args: { path: string }; result: null };
  attachments_disk_usage: { args: NoArgs; result: number };
  attachments_upload: { args: { path: string; url: string; mimeType: string }; result: null };
  /** The saved file's path. */
  attachments_download: { args: { attachmentId: string; extension: string; url: string }; result: string };
}

/** The `pluro:` addresses that launched this run, or null. */
export function currentDeepLinks(): Promise<string[] | null> {
  return invoke('get_current');
}

/** Whether the host can show desktop notifications. */
export function isNotificationPermissionGranted(): Promise<boolean> {
  return invoke('is_permission_granted');
}

/** Asks the user for a file and copies it in under `attachmentId`; null when cancelled. */
export function pickAttachment(attachmentId: string): Promise<AdjuntoLocal | null> {
  return invoke('attachments_pick', { attachmentId });
}

export async function openAttachment(path: string): Promise<void> {
  await invoke('attachments_open', { path });
}

export function attachmentSize(path: string): Promise<number> {
  return invoke('attachments_size', { path });
}

export async function deleteAttachmentFile(path: string): Promise<void> {
  await invoke('attachments_delete', { path });
}

/** Total bytes in the attachments folder. */
export function attachmentsDiskUsage(): Promise<number> {
  return invoke('attachments_disk_usage');
}

/** PUTs a stored file to a transfer address obtained from the service. */
export async function uploadAttachment(path: string, url: string, mimeType: string): Promise<void> {
  await invoke('attachments_upload', { path, url, mimeType });
}

/** GETs an attachment's bytes into the folder; answers the saved file's path. */
export function downloadAttachment(attachmentId: string, extension: string, url: string): Promise<string> {
  return invoke('attachments_download', { attachmentId, extension, url });
}

/** Saves the activities workbook where the user chooses; null when cancelled. */
export function exportTasksXlsx(tasks: ExportRow[]): Promise<string | null> {
  return invoke('export_tasks_xlsx', { tasks });
}

/** Saves a text (the JSON backup) where the user chooses; null when cancelled. */
export function exportText(contents: string, name: string): Promise<string | null> {
  return invoke('export_text', { contents, name });
}

/** Opens one of the maker's pages, by its exact key, in the system's browser. */
export async function openPluroLink(link: PluroLink): Promise<void> {
  await invoke('open_pluro_link', { link });
}

/** The latest desktop version the maker's web site publishes; fails with the host's text. */
export function latestDesktopVersion(): Promise<string> {
  return invoke('latest_desktop_version');
}

export function googleSignIn(clientId: string): Promise<GoogleCallback> {
  return invoke('google_sign_in', { clientId });
}
