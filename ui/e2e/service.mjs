// The sync service for the end-to-end tests that sign in: `pluro-server` on a free loopback
// port over a database of the test's own, and the computers that use it (each a serving
// process with a keyring of its own).

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { connect, request } from './bridge.mjs';
import { PLURO_BIN, SKIP_REASON as NO_PLURO, startServe } from './serve.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const SERVER_BIN =
  process.env.PLURO_SERVER_BIN || (PLURO_BIN && resolve(dirname(PLURO_BIN), '../server/pluro-server'));
/** Runs a computer's serving process inside a D-Bus session with an unlocked keyring of its own. */
export const KEYRING = join(ROOT, 'host/tests/with-keyring.sh');
export const KEYRING_WRAPPER = ['dbus-run-session', '--', 'sh', KEYRING];

const hasTool = (name) => spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
/** Why the tests that need the service cannot run here, or false. */
export const SERVICE_SKIP_REASON =
  NO_PLURO ||
  (!existsSync(SERVER_BIN) && `the sync service is not built at ${SERVER_BIN}`) ||
  (!hasTool('dbus-run-session') && 'dbus-run-session is missing') ||
  (!hasTool('gnome-keyring-daemon') && 'gnome-keyring-daemon is missing');

/**
 * The service on `port` (0: any free one) over `folder`'s database (a new folder, removed at
 * stop, when none is given: a given one outlives the service, so it can start again on it),
 * with `args` added to its command line.
 */
export async function startService({ folder, port = 0, args = [], quiet = false } = {}) {
  const owned = !folder;
  const home = folder ?? mkdtempSync(join(tmpdir(), 'pluro-service-'));
  const db = join(home, 'service.db');
  const child = spawn(SERVER_BIN, ['--port', String(port), '--db', db, ...(quiet ? ['--quiet'] : []), ...args], {
    stdio: ['ignore', 'pipe', quiet ? 'ignore' : 'inherit'],
  });
  const url = await new Promise((done, fail) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith('PLURO_SERVER_URL=')) done(line.slice('PLURO_SERVER_URL='.length).trim());
    });
    child.once('exit', (code) => fail(new Error(`pluro-server exited (${code}) before it was ready`)));
  });
  const exited = new Promise((done) => child.once('exit', done));
  process.once('exit', () => child.kill('SIGKILL'));
  return {
    url,
    folder: home,
    db,
    /** Stops the service (at once: nothing it holds matters to the tests) and waits for it. */
    stop: async () => {
      child.kill('SIGKILL');
      await exited;
      if (owned) rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * One computer signed in against `serviceUrl`: its serving process with a keyring of its own,
 * a bridge socket (`call` asserts each command succeeded) and a page of `browser`, whose
 * errors `errors` collects (console errors too, with `consoleErrors`).
 */
export async function startComputer(serviceUrl, browser, { env = {}, consoleErrors = false } = {}) {
  const server = await startServe({ wrapper: KEYRING_WRAPPER, env: { PLURO_SERVER_URL: serviceUrl, ...env } });
  const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
  assert.ok(opened.ws, opened.refused);
  let nextId = 1;
  const call = async (command, args = {}) => {
    const answer = await request(opened.ws, { id: nextId++, command, args }, 30_000);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  if (consoleErrors) page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
  // Every address carries the bridge's token, so the first page of each computer has it.
  const url = (path = '/') => {
    const address = new URL(path, server.url);
    address.search = new URL(server.url).search;
    return address.href;
  };
  return { server, ws: opened.ws, call, page, errors, url };
}
