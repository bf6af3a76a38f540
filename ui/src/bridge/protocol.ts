// Pieces shared by every transport: the table of calls waiting for their
// answer and the table of event listeners. A transport only has to move
// frames; matching answers to callers and fanning out events happens here,
// so both transports behave the same way towards the rest of the interface.

import { BridgeError, falloDeRespuesta } from './failure';

/**
 * What the core sends back for one call, on either transport: `{ok: true, value}` or
 * `{ok: false, error: text, code, status?, data?}`.
 */
export interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
  code?: unknown;
  status?: unknown;
  data?: unknown;
}

/** Message of the error every unanswered call gets when the core goes away. */
export const CONNECTION_LOST_MESSAGE = 'Se perdió la conexión con el núcleo de Pluro.';

/** The failure of every call the core can no longer answer (code `connection_lost`). */
export function connectionLost(message = CONNECTION_LOST_MESSAGE): BridgeError {
  return new BridgeError(message, 'connection_lost');
}

/** Message of the error a call gets when the core has not answered it in time. */
export const TIMED_OUT_MESSAGE = 'El núcleo de Pluro no respondió a tiempo.';

/**
 * How long a call may wait for its answer. Generous: the core answers ordinary calls in
 * milliseconds, and this only keeps a call the core never answers (a frame it could not
 * read, a lost answer) from waiting, and keeping its screen waiting, forever.
 */
export const CALL_TIMEOUT_MS = 120_000;

/**
 * Calls that wait for a person (a file dialog, the browser's sign-in) or move whole files and
 * backups: they take as long as they take, and get no time-out.
 */
const UNTIMED = new Set([
  'attachments_pick',
  'attachments_upload',
  'attachments_download',
  'google_sign_in',
  'signInWithGoogle',
  'export_tasks_xlsx',
  'export_text',
  'exportBackup',
  'importBackup',
  'restoreAccount',
  'syncNow',
  // These answer after a sync, or after moving a whole file or the whole database.
  'signIn',
  'signUp',
  'acceptInvite',
  'leaveSpace',
  'deleteAccount',
  'leaveAfterRemoteDeletion',
  'uploadAttachment',
  'openAttachment',
  'exportCalendar',
]);

/** The time-out of a call to `command`, or null for none. */
export function timeoutFor(command: string): number | null {
  return UNTIMED.has(command) ? null : CALL_TIMEOUT_MS;
}

interface Waiter {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  timer?: ReturnType<typeof setTimeout>;
}

/**
 * Calls that have been sent (or are about to be) and still wait for their
 * answer. Ids are small positive integers so they survive the trip through
 * Qt's int-typed slot unchanged.
 */
export class PendingCalls {
  private nextId = 1;
  private readonly waiters = new Map<number, Waiter>();

  /**
   * Reserves an id and returns it with the promise its answer settles. With a time-out, a call
   * still unanswered after it rejects with TIMED_OUT_MESSAGE (code `timed_out`); an answer
   * that arrives later is ignored.
   */
  open(timeoutMs: number | null = null): { id: number; answer: Promise<unknown> } {
    const id = this.nextId++;
    const answer = new Promise<unknown>((resolve, reject) => {
      const waiter: Waiter = { resolve, reject };
      if (timeoutMs !== null) {
        waiter.timer = setTimeout(() => this.fail(id, new BridgeError(TIMED_OUT_MESSAGE, 'timed_out')), timeoutMs);
      }
      this.waiters.set(id, waiter);
    });
    return { id, answer };
  }

  private take(id: number): Waiter | undefined {
    const waiter = this.waiters.get(id);
    if (!waiter) return undefined;
    this.waiters.delete(id);
    clearTimeout(waiter.timer);
    return waiter;
  }

  /**
   * Settles the call with this id. A failed answer rejects with a BridgeError whose
   * message is exactly the core's text, because the interface shows it to the
   * user as is, and whose code (with status and data when sent) is what the
   * interface decides on. Answers for unknown ids are ignored.
   */
  settle(id: number, answer: Answer): void {
    const waiter = this.take(id);
    if (!waiter) return;
    if (answer.ok) {
      waiter.resolve(answer.value);
    } else {
      waiter.reject(falloDeRespuesta(answer));
    }
  }

  /** Rejects one call without an answer (e.g. it could not be sent). */
  fail(id: number, error: Error): void {
    this.take(id)?.reject(error);
  }

  /** Rejects every call still waiting. */
  failAll(error: Error): void {
    for (const id of [...this.waiters.keys()]) this.fail(id, error);
  }

  get size(): number {
    return this.waiters.size;
  }
}

export type Listener = (payload: unknown) => void;

/** Event listeners by event name. */
export class EventHub {
  private readonly listeners = new Map<string, Set<Listener>>();

  /** Adds a listener; the returned function removes exactly that one. */
  add(event: string, cb: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    // Wrap so the same callback registered twice is two registrations and
    // each unlisten removes only its own.
    const entry: Listener = (payload) => cb(payload);
    set.add(entry);
    return () => {
      set?.delete(entry);
    };
  }

  /** Delivers a payload; a throwing listener does not keep the others from it. */
  emit(event: string, payload: unknown): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const cb of [...set]) {
      try {
        cb(payload);
      } catch (err) {
        console.error(`Error en un oyente de «${event}»:`, err);
      }
    }
  }
}

/** Parses a JSON text coming from the core; an empty text means "no payload". */
export function parseJson(text: string): unknown {
  return text === '' ? undefined : JSON.parse(text);
}

/** The two operations the rest of the interface uses, whatever the transport. */
export interface Transport {
  invoke(name: string, args: object): Promise<unknown>;
  listen(event: string, cb: Listener): () => void;
}
