// The account session and sync, as the core runs them: tokens never reach this side. Every
// failure arrives as the user's text (Spanish source, translated when drawn) with its code.

import { invoke } from '../../bridge';
import type { NoArgs } from '../../bridge/types';

export type SyncStatus = 'signed-out' | 'authenticating' | 'syncing' | 'idle' | 'error';

/** The session and sync state; also the payload of the `sync-status` event. */
export interface SessionState {
  status: SyncStatus;
  isSignedIn: boolean;
  /** The start-up resume has not finished. */
  booting: boolean;
  email: string | null;
  userId: string | null;
  /** End of the last successful sync, epoch ms. */
  lastSyncedAt: number | null;
  /** Rows waiting for upload, tombstones included. */
  pending: number;
  /** The last failure's text (Spanish source text), or null. */
  error: string | null;
  /** Its code (bridge/failure.ts), null without a failure. */
  errorCode: string | null;
  /** Its HTTP status when the service answered, else null. */
  errorStatus: number | null;
  /** An account pending deletion that can be restored: when it will be erased, epoch ms. */
  pendingRestore: number | null;
  /** Another computer deleted the account: when it will be erased, epoch ms; else null. */
  remoteDeletion: number | null;
  /** Own spaces the user shares with others, as last refreshed (every 2 minutes at most). */
  sharedByMe: string[];
  /** Whether live sync is on: in `sessionState`'s answer, never in the event. */
  liveSync?: boolean;
}

export interface SignedIn {
  userId: string;
  deviceId: string | null;
  email: string | null;
  displayName: string | null;
}

export interface SyncOutcome {
  pushed: number;
  applied: number;
  /** End of the run, epoch ms. */
  at: number;
}

export interface SyncCommands {
  /** The first call also starts the start-up resume and the sync timers. */
  sessionState: { args: NoArgs; result: SessionState & { liveSync: boolean } };
  /** Answers after the first sync; succeeds even when that sync failed. */
  signUp: { args: { email: string; password: string }; result: SignedIn };
  signIn: { args: { email: string; password: string }; result: SignedIn };
  signInWithGoogle: { args: NoArgs; result: SignedIn };
  restoreAccount: { args: NoArgs; result: SignedIn };
  cancelRestore: { args: NoArgs; result: null };
  /** Answers once the logout and the local wipe or release are done. */
  signOut: { args: { wipeData?: boolean | null }; result: null };
  syncNow: { args: NoArgs; result: SyncOutcome };
  setLiveSync: { args: { on: boolean }; result: null };
  passwordStatus: { args: NoArgs; result: { hasPassword: boolean } };
  /** The service's answer about e-mail reminders (signed in only). */
  emailCapability: { args: NoArgs; result: EmailCapability };
  changePassword: { args: { newPassword: string; currentPassword?: string | null }; result: null };
  /** Deletes the account on the service, then leaves it here with the data choice. */
  deleteAccount: { args: { wipeData: boolean }; result: LeftAccount };
  /** Leaves an account another computer deleted (only while `remoteDeletion` is set). */
  leaveAfterRemoteDeletion: { args: { wipeData: boolean }; result: LeftAccount };
  sendFeedback: { args: { kind: FeedbackKind; body: string; appVersion?: string | null }; result: null };
  /** Whether this build and run can sign in with Google (it has a client id). */
  googleSignInAvailable: { args: NoArgs; result: boolean };
}

/** What leaving a deleted account answers. */
export interface LeftAccount {
  /** When the service erases the account, epoch ms. */
  purgeAt: number;
  /** Attachment files on disk that the erased rows named; empty when the data stay. */
  localFiles: string[];
}

export type FeedbackKind = 'bug' | 'suggestion';

export function sendFeedback(kind: FeedbackKind, body: string, appVersion: string | null): Promise<null> {
  return invoke('sendFeedback', { kind, body, ...(appVersion ? { appVersion } : {}) });
}

export function googleSignInAvailable(): Promise<boolean> {
  return invoke('googleSignInAvailable');
}

export function sessionState(): Promise<SessionState> {
  return invoke('sessionState');
}

export function syncNow(): Promise<SyncOutcome> {
  return invoke('syncNow');
}

/** The service's answer about e-mail reminders, as this computer sees it. */
export interface EmailCapability {
  allowed: boolean;
  /** `ok`, `ACCOUNT_REQUIRED_FOR_EMAIL_REMINDERS`, `SMTP_NOT_VERIFIED` or another code. */
  reason: string;
  /** The sender the service would use: the user's mail server or its own sending. */
  transport: 'smtp' | 'managed' | null;
  /** The user's mail server passed a test. */
  hasVerifiedSmtp: boolean;
  /** The service's own sending is available to the account. */
  managedAvailable: boolean;
  /** The user chose the service's own sending. */
  preferManaged: boolean;
  /** Both senders are possible, so the user may choose. */
  canChoose: boolean;
  /** E-mail reminders are switched on. */
  reminderEmailEnabled: boolean;
}
