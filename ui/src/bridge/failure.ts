// The failure every call to the core rejects with: the text shown to the user (a Spanish
// source text, translated where it is drawn) and a machine-readable code the interface
// decides on, with the HTTP status of a failed service answer and any details. The codes
// are the core's (core/base/errors.h, listed in testdata/failure_codes.json) plus the
// transports' own.

/** Codes of the core's failures. */
export const CODIGOS_DEL_NUCLEO = [
  /** The bridge refused the call before it ran: its arguments (or the frame) do not fit. */
  'invalid_arguments',
  /** No command has that name. */
  'unknown_command',
  /** A rule of the core refused the operation; the text says why. */
  'refused',
  /** The record the call names does not exist (any more). */
  'not_found',
  /** The service could not be reached, or its address may not be used; no status. */
  'service_unreachable',
  /** There is no session the service accepts: sign in (again). */
  'session_expired',
  /** The service failed without a message: "Error del servidor ({codigo})." with `status`. */
  'service_error',
  /** The service refused with a message of its own, or its answer cannot be used. */
  'service_refused',
  /** A sign-up refused because that account is scheduled for deletion: sign in to restore it. */
  'signup_pending_deletion',
  /** The service's own code: the account is pending deletion (`data.purgeAt`, epoch ms). */
  'account_pending_deletion',
  /** The disk is full: nothing of the operation was stored. */
  'disk_full',
  /** The database could not be read or written on the disk. */
  'io_error',
  /** Any other fault; the text is its own message. */
  'internal',
] as const;

/** Codes the transports give on their own. */
export const CODIGOS_DEL_PUENTE = [
  /** The link to the core is gone (or never came up): the call got no answer. */
  'connection_lost',
  /** The core did not answer the call within its time-out. */
  'timed_out',
] as const;

/**
 * A failure's code: one of the lists above, or another code the service sent with its
 * message (passed through by the core); the interface acts only on the codes it knows.
 */
export type CodigoDeFallo =
  (typeof CODIGOS_DEL_NUCLEO)[number] | (typeof CODIGOS_DEL_PUENTE)[number] | (string & Record<never, never>);

/** What a failed answer carries beside its text. */
export interface Fallo {
  message: string;
  code: CodigoDeFallo;
  /** HTTP status of a failed service answer; absent when the service could not be reached. */
  status?: number;
  /** Details the interface needs (for `account_pending_deletion`, `purgeAt`). */
  data?: Record<string, unknown>;
}

/** What `invoke` rejects with. `message` is the core's text, exactly as it sent it. */
export class BridgeError extends Error implements Fallo {
  readonly code: CodigoDeFallo;
  readonly status?: number;
  readonly data?: Record<string, unknown>;

  constructor(message: string, code: CodigoDeFallo, status?: number, data?: Record<string, unknown>) {
    super(message);
    this.name = 'BridgeError';
    this.code = code;
    if (status !== undefined) this.status = status;
    if (data !== undefined) this.data = data;
  }
}

/**
 * The failure of an answer `{ok: false, error, code?, status?, data?}`. The core always sends
 * a text and a code; an answer without them is still readable: a text that is not one is
 * shown as its JSON, and a missing code is `internal`.
 */
export function falloDeRespuesta(answer: { error?: unknown; code?: unknown; status?: unknown; data?: unknown }) {
  const error = answer.error ?? '';
  const text = typeof error === 'string' ? error : JSON.stringify(error);
  const code = typeof answer.code === 'string' && answer.code !== '' ? answer.code : 'internal';
  const status = typeof answer.status === 'number' ? answer.status : undefined;
  const data =
    answer.data !== null && typeof answer.data === 'object' && !Array.isArray(answer.data)
      ? (answer.data as Record<string, unknown>)
      : undefined;
  return new BridgeError(text, code, status, data);
}

/** The code of any failure value, or null when it carries none (a plain text, say). */
export function codigoDe(fallo: unknown): string | null {
  if (fallo === null || typeof fallo !== 'object') return null;
  const code = (fallo as { code?: unknown }).code;
  return typeof code === 'string' && code !== '' ? code : null;
}

/** The HTTP status of any failure value, or null when it carries none. */
export function statusDe(fallo: unknown): number | null {
  if (fallo === null || typeof fallo !== 'object') return null;
  const status = (fallo as { status?: unknown }).status;
  return typeof status === 'number' ? status : null;
}
