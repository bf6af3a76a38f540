// The bridge WebSocket spoken directly: answers, failures and who may connect.

import assert from 'node:assert/strict';
import http from 'node:http';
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
    assert.equal(unknown.code, 'unknown_command');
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
    assert.equal(refused.code, 'invalid_arguments');
  });

  it(
    'answers a frame holding a lone surrogate, reading it as the replacement character',
    { skip: SKIP_REASON },
    async () => {
      const ws = await open();
      // A title cut in the middle of an emoji: JSON.stringify writes the half as an escape.
      const frame = { id: 21, command: 'createSpace', args: { name: 'roto \ud83d' } };
      assert.match(JSON.stringify(frame), /\\ud83d/);
      const created = await request(ws, frame);
      assert.equal(created.ok, true, created.error);
      assert.equal(created.value.name, 'roto \ufffd');
      const spaces = await request(ws, { id: 22, command: 'listSpaces', args: {} });
      assert.ok(spaces.value.some((space) => space.name === 'roto \ufffd'));
      await request(ws, { id: 23, command: 'deleteSpace', args: { ownerId: '', spaceId: created.value.id } });
    },
  );

  it('answers frames nested too deep with a refusal and stays up', { skip: SKIP_REASON }, async () => {
    const ws = await open();
    const answers = [];
    ws.on('message', (data) => answers.push(JSON.parse(data.toString())));
    // These two frames once brought the server down while it echoed the id or copied the arguments.
    const deepId = `{"id":${'['.repeat(58_500)}${']'.repeat(58_500)},"command":"listSpaces","args":{}}`;
    const deepArgs = `{"id":7,"command":"noSuchCommand","args":{"a":${'['.repeat(87_000)}${']'.repeat(87_000)}}}`;
    ws.send(deepId);
    ws.send(deepArgs);
    const next = await request(ws, { id: 8, command: 'listSpaces', args: {} });
    assert.deepEqual(next, { id: 8, ok: true, value: [PERSONAL] });
    const refusals = answers.filter((a) => a.id === null);
    assert.equal(refusals.length, 2, JSON.stringify(answers).slice(0, 300));
    for (const refusal of refusals) {
      assert.equal(refusal.ok, false);
      assert.match(refusal.error, /niveles/);
      assert.equal(refusal.code, 'invalid_arguments');
    }
  });

  it(
    'refuses pages and the bridge asked for under a host name that is not loopback',
    { skip: SKIP_REASON },
    async () => {
      const status = (host) =>
        new Promise((resolve, reject) => {
          const req = http.get({ host: '127.0.0.1', port: server.port, path: '/', headers: { Host: host } }, (res) => {
            res.resume();
            resolve(res.statusCode);
          });
          req.on('error', reject);
        });
      assert.equal(await status(`127.0.0.1:${server.port}`), 200);
      assert.equal(await status(`localhost:${server.port}`), 200);
      assert.equal(await status(`rebound.example:${server.port}`), 421);
      assert.equal(await status(`127.0.0.1:${server.port + 1}`), 421);
    },
  );

  for (const [what, token, options] of [
    ['a wrong token', 'not-the-token', {}],
    ['no token', '', {}],
    ['the right token from a foreign origin', null, { headers: { Origin: 'http://evil.example' } }],
    ['the right token under a foreign host name', null, { headers: { Host: 'rebound.example' } }],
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
