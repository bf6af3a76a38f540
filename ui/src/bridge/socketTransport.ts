// Serve mode: the interface runs in an ordinary browser and talks to the core
// over a WebSocket on the same host as the page.
//
// Frames:
//   request  {"id":n,"command":"name","args":{…}}
//   answer   {"id":n,"ok":true,"value":…}
//            | {"id":n,"ok":false,"error":"text","code":"…","status"?:n,"data"?:{…}}
//   event    {"event":"name","payload":…}

import { connectionLost, EventHub, PendingCalls, timeoutFor, type Listener, type Transport } from './protocol';

/** Callbacks a socket feeds; kept minimal so tests can drive a fake one. */
export interface SocketHandlers {
  onOpen(): void;
  onMessage(text: string): void;
  onClose(): void;
}

/** The one thing the transport needs from an open socket. */
export interface SocketSender {
  send(text: string): void;
}

export type SocketConnector = (handlers: SocketHandlers) => SocketSender;

type State = 'connecting' | 'open' | 'closed';

/**
 * Builds the transport over a socket. Calls made while the socket is still
 * connecting are held and sent, in order, once it opens. When the socket
 * closes, every unanswered call and every later call rejects with
 * CONNECTION_LOST_MESSAGE (code `connection_lost`).
 */
export function createSocketTransport(connect: SocketConnector): Transport {
  const pending = new PendingCalls();
  const events = new EventHub();
  let state: State = 'connecting';
  let queued: string[] = [];

  const lost = () => connectionLost();

  const socket = connect({
    onOpen() {
      if (state !== 'connecting') return;
      state = 'open';
      const frames = queued;
      queued = [];
      for (const frame of frames) socket.send(frame);
    },
    onMessage(text) {
      let frame: unknown;
      try {
        frame = JSON.parse(text);
      } catch {
        console.error('Trama ilegible del núcleo:', text);
        return;
      }
      if (typeof frame !== 'object' || frame === null) return;
      const f = frame as Record<string, unknown>;
      if (typeof f.id === 'number') {
        pending.settle(f.id, {
          ok: f.ok === true,
          value: f.value,
          error: f.error,
          code: f.code,
          status: f.status,
          data: f.data,
        });
      } else if (typeof f.event === 'string') {
        events.emit(f.event, f.payload);
      }
    },
    onClose() {
      state = 'closed';
      queued = [];
      pending.failAll(lost());
    },
  });

  return {
    invoke(name, args) {
      if (state === 'closed') return Promise.reject(lost());
      const { id, answer } = pending.open(timeoutFor(name));
      const frame = JSON.stringify({ id, command: name, args });
      if (state === 'open') {
        try {
          socket.send(frame);
        } catch {
          pending.fail(id, lost());
        }
      } else {
        queued.push(frame);
      }
      return answer;
    },
    listen(event: string, cb: Listener) {
      return events.add(event, cb);
    },
  };
}

/** Where the tab keeps the serving process's token once the address no longer shows it. */
const TOKEN_KEY = 'pluro.token';

/** The tab's storage, or nothing when the page may not use it. */
function tabStorage(): Pick<Storage, 'getItem' | 'setItem'> | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

/**
 * Where the bridge socket lives for a page served at this location. The token arrives in
 * the first address only; the tab remembers it, so moving between pages and reloading any
 * page of the interface keeps the connection.
 */
export function bridgeSocketUrl(
  loc: { protocol: string; host: string; search: string },
  storage: Pick<Storage, 'getItem' | 'setItem'> | null = tabStorage(),
): string {
  const scheme = loc.protocol === 'https:' ? 'wss:' : 'ws:';
  let token = new URLSearchParams(loc.search).get('token');
  try {
    if (token) storage?.setItem(TOKEN_KEY, token);
    else token = storage?.getItem(TOKEN_KEY) ?? null;
  } catch {
    /* without storage the address must carry the token */
  }
  return `${scheme}//${loc.host}/bridge?token=${encodeURIComponent(token ?? '')}`;
}

/** Connector over the browser's WebSocket. */
export function browserSocket(url: string): SocketConnector {
  return (handlers) => {
    const ws = new WebSocket(url);
    ws.onopen = () => handlers.onOpen();
    ws.onmessage = (ev) => {
      if (typeof ev.data === 'string') handlers.onMessage(ev.data);
    };
    // A failed handshake fires error then close; close alone is enough.
    ws.onclose = () => handlers.onClose();
    return { send: (text) => ws.send(text) };
  };
}
