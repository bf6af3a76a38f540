// The interface's single way to reach the core. The transport is chosen
// once, on first use: the host's WebChannel inside the desktop window, a
// WebSocket to the serving process otherwise.

import { createChannelTransport, hasHostChannel, openHostChannel } from './channelTransport';
import { type Listener, type Transport } from './protocol';
import { browserSocket, bridgeSocketUrl, createSocketTransport } from './socketTransport';

export { CONNECTION_LOST_MESSAGE } from './protocol';

let transport: Transport | null = null;

function current(): Transport {
  if (!transport) {
    transport = hasHostChannel(window)
      ? createChannelTransport(openHostChannel(window))
      : createSocketTransport(browserSocket(bridgeSocketUrl(window.location)));
  }
  return transport;
}

/**
 * Runs a core command. Resolves with its value; rejects with an Error whose
 * message is the core's text, ready to be shown to the user.
 */
export function invoke<T>(name: string, args: object = {}): Promise<T> {
  return current().invoke(name, args) as Promise<T>;
}

/** Subscribes to a core event; returns the function that unsubscribes. */
export function listen(event: string, cb: Listener): () => void {
  return current().listen(event, cb);
}
