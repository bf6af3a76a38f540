// The bridge WebSocket spoken directly: answers, failures and who may connect.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const PERSONAL = {
  id: '00000000-0000-4000-8000-000000000001',
  ownerId: '',
  name: 'Personal',
  icon: null,
  color: null,
};

describe('bridge WebSocket', () => {
  let server;
  let bridgeUrl;
  const sockets = [];

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    bridgeUrl = (token) => `ws://127.0.0.1:${server.port}/bridge?token=${encodeURIComponent(token)}`;
  });

  after(async () => {
    for (const ws of sockets) ws.terminate();
    await server?.stop();
  });

  async function open(options) {
    const result = await connect(bridgeUrl(server.token), options);
    assert.ok(result.ws, `the bridge refused a valid connection: ${result.refused}`);
    sockets.push(result.ws);
    return result.ws;
  }

  it('answers commands by id, and refuses an unknown name with a message', { skip: SKIP_REASON }, async () => {
    const ws = await open();

    const spaces = await request(ws, { id: 1, command: 'listSpaces', args: {} });
    assert.deepEqual(spaces, { id: 1, ok: true, value: [PERSONAL] });

    // Differs only in case: command names are matched exactly.
    const unknown = await request(ws, { id: 2, command: 'ListSpaces', args: {} });
    assert.equal(unknown.ok, false);
    assert.equal(typeof unknown.error, 'string');
    assert.notEqual(unknown.error.trim(), '');
  });

  it('delivers activity changes to every connected client', { skip: SKIP_REASON }, async () => {
    const writer = await open();
    const watcher = await open();
    const heard = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no activity-change event within 10 s')), 10_000);
      watcher.on('message', (data) => {
        const msg = JSON.parse(data.toString());
        if (msg.event === 'activity-change' && msg.payload?.tipo === 'creada') {
          clearTimeout(timer);
          resolve(msg.payload);
        }
      });
    });

    const added = await request(writer, {
      id: 10,
      command: 'addTask',
      args: { ownerId: '', spaceId: PERSONAL.id, text: '  Buy bread  ' },
    });
    assert.equal(added.ok, true, added.error);
    assert.equal(added.value.text, 'Buy bread');

    const payload = await heard;
    assert.equal(payload.tarea.id, added.value.id);

    const listed = await request(writer, { id: 11, command: 'listSpaceTasks', args: { spaceId: PERSONAL.id } });
    assert.deepEqual(
      listed.value.map((t) => t.text),
      ['Buy bread'],
    );

    const refused = await request(writer, { id: 12, command: 'toggleTaskDone', args: { id: 42 } });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /id/);
  });

  for (const [what, token, options] of [
    ['a wrong token', 'not-the-token', {}],
    ['no token', '', {}],
    ['the right token from a foreign origin', null, { headers: { Origin: 'http://evil.example' } }],
  ]) {
    it(`refuses ${what}`, { skip: SKIP_REASON }, async () => {
      const result = await connect(bridgeUrl(token ?? server.token), options);
      if (result.ws) {
        sockets.push(result.ws);
        assert.fail(`the bridge accepted ${what}`);
      }
    });
  }
});
