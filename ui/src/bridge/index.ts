// The interface's single way to reach the core. The transport is chosen once, on first
// use: the host's WebChannel inside the desktop window, a WebSocket to the serving process
// otherwise. Every call and every event is typed by the contract (contract.ts), so a
// wrong command name, a missing argument or a misread answer fails the type check.

import { createChannelTransport, hasHostChannel, openHostChannel } from './channelTransport';
import type { ArgsOf, CommandName, EventName, PayloadOf, ResultOf } from './contract';
import type { Transport } from './protocol';
import type { NoArgs } from './types';
import { browserSocket, bridgeSocketUrl, createSocketTransport } from './socketTransport';

export { CONNECTION_LOST_MESSAGE } from './protocol';
export { BridgeError, codigoDe, statusDe, type CodigoDeFallo, type Fallo } from './failure';
export type { ArgsOf, CommandName, EventName, PayloadOf, ResultOf } from './contract';

let transport: Transport | null = null;

function current(): Transport {
  if (!transport) {
    transport = hasHostChannel(window)
      ? createChannelTransport(openHostChannel(window))
      : createSocketTransport(browserSocket(bridgeSocketUrl(window.location)));
  }
  return transport;
}

/** The argument list of a command: the object may be left out when every member is optional. */
export type ArgList<K extends CommandName> = NoArgs extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/**
 * Runs a core command. Resolves with its value; rejects with a BridgeError whose message is
 * the core's text, ready to be shown to the user (through `textoDeError` or `t`), and whose
 * code (with `status` and `data` when sent) is what the interface decides on.
 */
export function invoke<K extends CommandName>(name: K, ...[args]: ArgList<K>): Promise<ResultOf<K>> {
  return current().invoke(name, args ?? {}) as Promise<ResultOf<K>>;
}

/** Subscribes to a core event; returns the function that unsubscribes. */
export function listen<E extends EventName>(event: E, cb: (payload: PayloadOf<E>) => void): () => void {
  return current().listen(event, (payload) => cb(payload as PayloadOf<E>));
}
