// Times the desktop window from launch to its first screen being drawn (the welcome screen
// of a computer without a session, or the sidebar once one exists), on a fresh data folder
// each run, and prints each run and the median. Run under a display, e.g.:
//   xvfb-run -a node bench/window_launch.mjs build/host/pluro 5
// It watches the page through the web engine's remote-debugging port.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const WebSocket = require('ws');

const [bin = 'build/host/pluro', runsText = '5'] = process.argv.slice(2);
const PORT = 9333;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** The page's debugging socket address, once the window offers it. */
async function pageOnPort(deadline) {
  while (Date.now() < deadline) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${PORT}/json/list`)).json();
      const page = list.find((t) => t.type === 'page');
      if (page) return page.webSocketDebuggerUrl;
    } catch {
      /* not listening yet */
    }
    await pause(10);
  }
  throw new Error('the window never offered its page');
}

/** Polls an expression in the page until it is true. */
async function waitInPage(address, expression, deadline) {
  const ws = new WebSocket(address);
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let id = 0;
  const evaluate = () =>
    new Promise((resolve) => {
      const mine = ++id;
      const onMessage = (data) => {
        const message = JSON.parse(String(data));
        if (message.id !== mine) return;
        ws.off('message', onMessage);
        resolve(message.result?.result?.value === true);
      };
      ws.on('message', onMessage);
      ws.send(JSON.stringify({ id: mine, method: 'Runtime.evaluate', params: { expression } }));
    });
  try {
    while (Date.now() < deadline) {
      if (await evaluate()) return;
      await pause(10);
    }
    throw new Error(`never true: ${expression}`);
  } finally {
    ws.close();
  }
}

async function once() {
  const dataDir = mkdtempSync(join(tmpdir(), 'pluro-launch-'));
  const started = performance.now();
  const child = spawn(bin, ['--data-dir', dataDir], {
    env: { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: String(PORT) },
    stdio: 'ignore',
  });
  try {
    const address = await pageOnPort(Date.now() + 60_000);
    if (process.env.VERBOSE) console.log(`  page offered after ${(performance.now() - started).toFixed(0)} ms`);
    await waitInPage(
      address,
      "!!document.querySelector('aside.sidebar .space-name, .welcome-card')",
      Date.now() + 60_000,
    );
    return performance.now() - started;
  } finally {
    child.kill('SIGKILL');
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const times = [];
for (let i = 0; i < Number(runsText); i += 1) {
  const ms = await once();
  times.push(ms);
  console.log(`run ${i + 1}: ${ms.toFixed(0)} ms`);
  await new Promise((r) => setTimeout(r, 500));
}
times.sort((a, b) => a - b);
console.log(`median: ${times[Math.floor(times.length / 2)].toFixed(0)} ms`);
