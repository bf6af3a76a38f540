// Speaking the bridge WebSocket from a test: opening a socket and one request at a time.

import WebSocket from 'ws';

/**
 * Tries to open a bridge socket. Resolves with {ws} once open, or with
 * {refused: reason} if the handshake fails or the socket closes first.
 */
export function connect(url, options = {}, timeoutMs = 10_000) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url, options);
    const timer = setTimeout(() => {
      ws.terminate();
      resolve({ refused: 'timed out' });
    }, timeoutMs);
    const done = (result) => {
      clearTimeout(timer);
      resolve(result);
    };
    ws.once('open', () => done({ ws }));
    ws.once('unexpected-response', (_req, res) => {
      ws.terminate();
      done({ refused: `HTTP ${res.statusCode}` });
    });
    ws.once('error', (err) => done({ refused: err.message }));
    ws.once('close', (code) => done({ refused: `closed (${code})` }));
  });
}

/** Sends one request frame and waits for the answer with the same id. */
export function request(ws, frame, timeoutMs = 10_000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      cleanup();
      reject(new Error(`no answer to ${JSON.stringify(frame)} within ${timeoutMs} ms`));
    }, timeoutMs);
    const onMessage = (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.id === frame.id) {
        cleanup();
        resolve(msg);
      }
    };
    const onClose = () => {
      cleanup();
      reject(new Error(`socket closed before answering ${JSON.stringify(frame)}`));
    };
    const cleanup = () => {
      clearTimeout(timer);
      ws.off('message', onMessage);
      ws.off('close', onClose);
    };
    ws.on('message', onMessage);
    ws.on('close', onClose);
    ws.send(JSON.stringify(frame));
  });
}

/** Waits for the first event of that name whose payload passes `accept`. */
export function nextEvent(ws, name, accept = () => true, timeoutMs = 10_000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      ws.off('message', onMessage);
      reject(new Error(`no ${name} event within ${timeoutMs} ms`));
    }, timeoutMs);
    const onMessage = (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.event === name && accept(msg.payload)) {
        clearTimeout(timer);
        ws.off('message', onMessage);
        resolve(msg.payload);
      }
    };
    ws.on('message', onMessage);
  });
}
