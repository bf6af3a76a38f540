// Starts the app in serve mode on a fresh, throw-away database and reports
// where it listens. Whatever happens to the test, the child process is killed
// and the data folder removed: stop() does it, and so does process exit.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const PLURO_BIN = process.env.PLURO_BIN || '';

/** Reason to give when the end-to-end tests cannot run, or false. */
export const SKIP_REASON = PLURO_BIN
  ? false
  : 'PLURO_BIN is not set: point it at the built pluro binary to run the end-to-end tests';

const URL_PREFIX = 'PLURO_SERVE_URL=';
const STDERR_KEEP = 16 * 1024;

const running = new Set();
/** A wrapped child leads a process group of its own: the signal goes to all of it. */
function signal(child, name) {
  try {
    if (child.spawnargs[0] !== PLURO_BIN) process.kill(-child.pid, name);
    else child.kill(name);
  } catch {
    // already gone
  }
}
function killAll() {
  for (const child of running) signal(child, 'SIGKILL');
}
process.on('exit', killAll);
// The test runner stops a file that overruns with a signal; 'exit' does not
// fire then, so kill the children here and keep the usual exit status.
for (const [signal, number] of [
  ['SIGINT', 2],
  ['SIGTERM', 15],
]) {
  process.once(signal, () => {
    killAll();
    process.exit(128 + number);
  });
}

/**
 * `wrapper` is a command line that runs the program, given as its last arguments (a private
 * D-Bus session with a keyring of its own, for instance); `env` adds to the environment;
 * `dataDir` opens the data folder an earlier run left (stop({keepData: true})) instead of a new one.
 * @param {{ timeoutMs?: number, wrapper?: string[], env?: Record<string, string>, dataDir?: string }} [options]
 * @returns {Promise<{url: string, port: number, token: string, dataDir: string, stop: (options?: {keepData?: boolean}) => Promise<void>}>}
 */
export async function startServe({ timeoutMs = 30_000, wrapper = [], env = {}, dataDir: given } = {}) {
  if (!PLURO_BIN) throw new Error(SKIP_REASON || 'PLURO_BIN is not set');
  const dataDir = given ?? mkdtempSync(join(tmpdir(), 'pluro-e2e-'));
  const [command, ...args] = [...wrapper, PLURO_BIN, 'serve', '--data-dir', dataDir];
  const child = spawn(command, args, {
    // The update check asks a closed port on this computer, never the maker's web site,
    // unless a test serves a site of its own.
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', PLURO_SITE_URL: 'http://127.0.0.1:9', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: wrapper.length > 0,
  });
  running.add(child);

  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-STDERR_KEEP);
  });
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal });
    });
    child.once('error', (err) => {
      running.delete(child);
      resolve({ error: err });
    });
  });

  let stopped = false;
  let removed = false;
  // `keepData` leaves the data folder for another process to open; a later stop() removes it.
  const stop = async ({ keepData = false } = {}) => {
    if (!stopped) {
      stopped = true;
      if (child.exitCode === null && child.signalCode === null && child.pid !== undefined) {
        signal(child, 'SIGTERM');
        const timer = setTimeout(() => signal(child, 'SIGKILL'), 5_000);
        await exited;
        clearTimeout(timer);
      }
    }
    if (keepData || removed) return;
    removed = true;
    rmSync(dataDir, { recursive: true, force: true });
  };

  // Keep reading stdout for the whole life of the child so it never blocks
  // on a full pipe.
  const lines = createInterface({ input: child.stdout });
  const found = new Promise((resolve) => {
    lines.on('line', (line) => {
      if (line.startsWith(URL_PREFIX)) resolve(line.slice(URL_PREFIX.length).trim());
    });
  });

  let timer;
  const timedOut = new Promise((resolve) => {
    timer = setTimeout(() => resolve('timeout'), timeoutMs);
  });

  try {
    const first = await Promise.race([
      found.then((url) => ({ url })),
      exited.then((how) => ({ exited: how })),
      timedOut.then(() => ({ timeout: true })),
    ]);
    if ('url' in first) {
      const parsed = new URL(first.url);
      const token = parsed.searchParams.get('token') ?? '';
      return { url: first.url, port: Number(parsed.port), token, dataDir, stop };
    }
    const what =
      'timeout' in first
        ? `printed no ${URL_PREFIX} line within ${timeoutMs / 1000} s`
        : first.exited.error
          ? `could not be started: ${first.exited.error.message}`
          : `exited (code ${first.exited.code}, signal ${first.exited.signal}) before printing ${URL_PREFIX}`;
    throw new Error(`${PLURO_BIN} serve ${what}\n--- stderr ---\n${stderr || '(empty)'}`);
  } catch (err) {
    await stop();
    throw err;
  } finally {
    clearTimeout(timer);
  }
}
