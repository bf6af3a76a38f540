// Host commands over `pluro serve`: attachment transfers against a small bucket served by
// this test, and pluro: addresses from a second launch reaching the running instance.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { connect, nextEvent, request } from './bridge.mjs';
import { PLURO_BIN, SKIP_REASON, startServe } from './serve.mjs';

const run = promisify(execFile);

/** A bucket on 127.0.0.1 that keeps what is PUT and serves it back by GET. */
async function startBucket() {
  const objects = new Map();
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      if (req.method === 'PUT') {
        objects.set(req.url, { body: Buffer.concat(chunks), type: req.headers['content-type'] });
        res.writeHead(200).end();
      } else if (req.method === 'GET' && objects.has(req.url)) {
        const { body, type } = objects.get(req.url);
        res.writeHead(200, { 'content-type': type }).end(body);
      } else {
        res.writeHead(404).end('missing');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { objects, base, close: () => new Promise((resolve) => server.close(resolve)) };
}

describe('host commands over serve', () => {
  let server;
  let bucket;
  let ws;
  let nextId = 1;
  const call = async (command, args = {}) => request(ws, { id: nextId++, command, args });

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    bucket = await startBucket();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
  });

  after(async () => {
    ws?.terminate();
    await bucket?.close();
    await server?.stop();
  });

  it('moves an attachment down, measures it, sends it up and deletes it', { skip: SKIP_REASON }, async () => {
    const bytes = Buffer.from([0x25, 0x50, 0x44, 0x46, 0x00, 0xff, 0x0a]);
    bucket.objects.set('/in/a', { body: bytes, type: 'application/pdf' });

    const empty = await call('attachments_disk_usage');
    assert.deepEqual([empty.ok, empty.value], [true, 0]);

    const saved = await call('attachments_download', {
      attachmentId: 'a1',
      extension: 'PDF',
      url: `${bucket.base}/in/a`,
    });
    assert.equal(saved.ok, true, saved.error);
    assert.ok(saved.value.endsWith('/attachments/a1.PDF'), saved.value);
    assert.equal((await call('attachments_size', { path: saved.value })).value, bytes.length);
    assert.equal((await call('attachments_disk_usage')).value, bytes.length);

    const sent = await call('attachments_upload', {
      path: saved.value,
      url: `${bucket.base}/out/a`,
      mimeType: 'application/pdf',
    });
    assert.equal(sent.ok, true, sent.error);
    assert.deepEqual(bucket.objects.get('/out/a'), { body: bytes, type: 'application/pdf' });

    const missing = await call('attachments_download', {
      attachmentId: 'a2',
      extension: '',
      url: `${bucket.base}/nothing`,
    });
    assert.deepEqual([missing.ok, missing.error], [false, 'No se pudo bajar el archivo (404).']);

    const escaping = await call('attachments_download', {
      attachmentId: '../a3',
      extension: '',
      url: `${bucket.base}/in/a`,
    });
    assert.equal(escaping.ok, false);

    assert.equal((await call('attachments_delete', { path: saved.value })).ok, true);
    assert.equal((await call('attachments_delete', { path: saved.value })).ok, true);
    assert.equal((await call('attachments_disk_usage')).value, 0);
  });

  it('refuses a blank Google client id before opening anything', { skip: SKIP_REASON }, async () => {
    const answer = await call('google_sign_in', { clientId: '   ' });
    assert.deepEqual([answer.ok, answer.error], [false, 'Falta el ID de cliente de Google.']);
  });

  it('hears pluro: addresses from a second launch on the same data folder', { skip: SKIP_REASON }, async () => {
    const heard = nextEvent(ws, 'deep-link://new-url');
    // The second launch hands the address over and leaves without a display of its own.
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    await run(PLURO_BIN, ['--data-dir', server.dataDir, 'pluro://task/abc-123'], { env, timeout: 20_000 });
    assert.deepEqual(await heard, ['pluro://task/abc-123']);
  });
});
