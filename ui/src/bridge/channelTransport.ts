// Desktop mode: the interface runs inside the host's web view and talks to
// the core through Qt WebChannel. The host publishes one object, "pluro":
//   slot   call(requestId, name, argsJson)
//   signal answered(requestId, answerJson)  answerJson = {"ok":true,"value":…}
//                                                       | {"ok":false,"error":"text","code":"…",
//                                                          "status"?:n,"data"?:{…}}
//   signal event(name, payloadJson)

import {
  connectionLost,
  EventHub,
  PendingCalls,
  timeoutFor,
  parseJson,
  type Answer,
  type Listener,
  type Transport,
} from './protocol';

export interface QtSignal<Args extends unknown[]> {
  connect(cb: (...args: Args) => void): void;
}

/** The host object as WebChannel presents it to JavaScript. */
export interface PluroHostObject {
  call(requestId: number, name: string, argsJson: string): void;
  answered: QtSignal<[number, string]>;
  event: QtSignal<[string, string]>;
}

/**
 * Builds the transport over the host object, which becomes available once
 * the channel has finished its handshake. Calls made before then wait for
 * it; if the object never arrives they all reject with the given reason
 * (code `connection_lost`).
 */
export function createChannelTransport(host: Promise<PluroHostObject>): Transport {
  const pending = new PendingCalls();
  const events = new EventHub();

  const ready = host.then((obj) => {
    obj.answered.connect((id, json) => {
      let answer: Answer;
      try {
        answer = parseJson(json) as Answer;
      } catch {
        answer = { ok: false, error: `Respuesta ilegible del núcleo: ${json}`, code: 'internal' };
      }
      pending.settle(Number(id), answer ?? { ok: false, error: '' });
    });
    obj.event.connect((name, json) => {
      let payload: unknown;
      try {
        payload = parseJson(json);
      } catch {
        console.error(`Evento «${name}» con datos ilegibles:`, json);
        return;
      }
      events.emit(name, payload);
    });
    return obj;
  });
  // Keep an early failure from surfacing as an unhandled rejection; each
  // call reports it on its own promise.
  ready.catch(() => undefined);

  return {
    invoke(name, args) {
      const { id, answer } = pending.open(timeoutFor(name));
      const argsJson = JSON.stringify(args);
      ready.then(
        (obj) => {
          try {
            obj.call(id, name, argsJson);
          } catch (err) {
            pending.fail(id, connectionLost(err instanceof Error ? err.message : String(err)));
          }
        },
        (err: unknown) => pending.fail(id, connectionLost(err instanceof Error ? err.message : String(err))),
      );
      return answer;
    },
    listen(event: string, cb: Listener) {
      return events.add(event, cb);
    },
  };
}

interface QtWebChannel {
  objects: Record<string, unknown>;
}

type QWebChannelCtor = new (transport: unknown, init: (channel: QtWebChannel) => void) => unknown;

interface HostGlobals {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: QWebChannelCtor;
}

/** True when the page runs inside the desktop host with qwebchannel.js loaded. */
export function hasHostChannel(win: unknown): boolean {
  const g = win as HostGlobals;
  return g.qt?.webChannelTransport !== undefined && typeof g.QWebChannel === 'function';
}

/** Opens the channel the host injected and resolves with its "pluro" object. */
export function openHostChannel(win: unknown): Promise<PluroHostObject> {
  const g = win as HostGlobals;
  return new Promise((resolve, reject) => {
    const Ctor = g.QWebChannel;
    if (!Ctor || g.qt?.webChannelTransport === undefined) {
      reject(new Error('El canal con el núcleo de Pluro no está disponible.'));
      return;
    }
    new Ctor(g.qt.webChannelTransport, (channel) => {
      const obj = channel.objects.pluro as PluroHostObject | undefined;
      if (obj) resolve(obj);
      else reject(new Error('El núcleo de Pluro no publicó su objeto en el canal.'));
    });
  });
}
