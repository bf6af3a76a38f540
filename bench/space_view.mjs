// Measures the space screen with 10,000 activities (three tags each) in one space, in
// headless Chromium against `pluro serve`, and prints the median of 5 runs of:
//   - selecting the space until its first row is drawn,
//   - the longest main-thread task while scrolling the list from top to bottom,
//   - clicking a done check until the row has left,
//   - typing in quick add + Enter until the new row is drawn.
// Run: PLURO_BIN=build/host/pluro QTWEBENGINE_DISABLE_SANDBOX=1 node bench/space_view.mjs

import { createRequire } from 'node:module';
import { randomUUID } from 'node:crypto';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const { launchChromium } = await import('../ui/e2e/browser.mjs');
const { startServe } = await import('../ui/e2e/serve.mjs');
const { connect, request } = await import('../ui/e2e/bridge.mjs');
void require;

const COUNT = Number(process.env.COUNT ?? 10_000);
const RUNS = Number(process.env.RUNS ?? 5);

const server = await startServe({ timeoutMs: 60_000 });
const { ws } = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
let nextId = 1;
const call = async (command, args = {}) => {
  const answer = await request(ws, { id: nextId++, command, args }, 600_000);
  if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
  return answer.value;
};

// One backup import seeds the big space.
const spaceId = randomUUID();
const now = Date.now();
const tags = ['diseño', 'cliente', 'urgente', 'revisión', 'backend', 'ux'].map((name, i) => ({
  id: randomUUID(),
  ownerId: '',
  spaceId,
  name,
  color: ['#2563eb', '#7c3aed', '#db2777', '#ea580c', '#16a34a', '#0891b2'][i],
}));
const tasks = Array.from({ length: COUNT }, (_, i) => ({
  id: randomUUID(),
  ownerId: '',
  text: `Actividad ${i + 1} del proyecto grande`,
  done: false,
  startedAt: null,
  finishedAt: null,
  elapsedMs: 0,
  runningSince: null,
  statusId: null,
  spaceId,
  blockId: null,
  parentId: null,
  dueAt: null,
  repeat: null,
  notes: '',
  priority: ['low', 'medium', 'high', 'urgent', null][i % 5],
  pinned: false,
  position: now - i,
  timerMs: 0,
  createdBy: null,
  tags: [tags[i % 6], tags[(i + 1) % 6], tags[(i + 2) % 6]],
  createdAt: now - i * 1000,
  updatedAt: now - i * 1000,
}));
const backup = {
  app: 'pluro',
  version: 2,
  exportedAt: now,
  spaces: [{ id: spaceId, ownerId: '', name: 'Proyecto grande', icon: null, color: null }],
  blocks: [],
  statuses: [],
  tags,
  tasks,
};
await call('importBackup', { text: JSON.stringify(backup) });
if (process.env.VERBOSE) console.log('imported');

const browser = await launchChromium();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { firstRow: [], longestScrollTask: [], completeToGone: [], quickAddToRow: [] };

for (let run = 0; run < RUNS; run += 1) {
  if (process.env.VERBOSE) console.log('run', run);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(server.url);
  await page.locator('.space-list .space-name', { hasText: 'Personal' }).first().click();
  await page.locator('.space-list .space-name', { hasText: 'Proyecto grande' }).waitFor();

  // Selecting the space until the first row is drawn.
  results.firstRow.push(
    await page.evaluate(async () => {
      const start = performance.now();
      const button = [...document.querySelectorAll('.space-list .space-main')].find((b) =>
        b.textContent.includes('Proyecto grande'),
      );
      button.click();
      await new Promise((resolve) => {
        const check = () =>
          document.querySelector('article.task-row')?.textContent.includes('Actividad')
            ? resolve()
            : requestAnimationFrame(check);
        check();
      });
      await new Promise((r) => requestAnimationFrame(() => r()));
      return performance.now() - start;
    }),
  );

  if (process.env.VERBOSE) console.log('first row', results.firstRow.at(-1));
  // The longest task while scrolling from top to bottom.
  results.longestScrollTask.push(
    await page.evaluate(async () => {
      let longest = 0;
      const observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
      });
      observer.observe({ type: 'longtask', buffered: false });
      const scroller = document.querySelector('.list-scroller');
      let frameMax = 0;
      let last = performance.now();
      while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 2) {
        scroller.scrollTop += scroller.clientHeight * 0.9;
        await new Promise((r) => requestAnimationFrame(() => r()));
        const t = performance.now();
        frameMax = Math.max(frameMax, t - last);
        last = t;
      }
      await new Promise((r) => setTimeout(r, 100));
      observer.disconnect();
      return Math.max(longest, 0) || frameMax;
    }),
  );

  // Clicking a done check until the row has left the list (600 ms of it is the animation).
  await page.evaluate(() => {
    document.querySelector('.list-scroller').scrollTop = 0;
  });
  await page.waitForTimeout(200);
  results.completeToGone.push(
    await page.evaluate(async () => {
      const row = document.querySelector('article.task-row');
      const text = row.getAttribute('aria-label');
      const start = performance.now();
      row.querySelector('.done-check').click();
      await new Promise((resolve) => {
        const check = () =>
          [...document.querySelectorAll('article.task-row')].some((r) => r.getAttribute('aria-label') === text)
            ? requestAnimationFrame(check)
            : resolve();
        check();
      });
      return performance.now() - start;
    }),
  );

  // Quick add: Enter until the new row is drawn.
  const label = `Nueva ${run}`;
  await page.getByRole('textbox', { name: 'Nueva actividad' }).fill(label);
  results.quickAddToRow.push(
    await page.evaluate(async (text) => {
      const input = document.querySelector('.quick-add-input');
      const start = performance.now();
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      await new Promise((resolve) => {
        const check = () =>
          [...document.querySelectorAll('article.task-row')].some((r) => r.getAttribute('aria-label') === text)
            ? resolve()
            : requestAnimationFrame(check);
        check();
      });
      return performance.now() - start;
    }, label),
  );
  await page.close();
}

console.log(`${COUNT} activities with three tags each, median of ${RUNS} runs:`);
for (const [name, values] of Object.entries(results)) {
  console.log(`  ${name}: ${median(values).toFixed(0)} ms   (runs: ${values.map((v) => v.toFixed(0)).join(', ')})`);
}
await browser.close();
ws.terminate();
await server.stop();
