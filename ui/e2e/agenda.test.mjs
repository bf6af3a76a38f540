/* global document */
// The agenda and the reports in Chromium against `pluro serve` on a fresh data folder:
// dragging an activity to another day stores the new day with its time of day kept, a weekly
// activity shows its ghosts, and the 30-day report shows the numbers of a small fixture
// counted by hand; screenshots of both pages in light and dark.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';

/** A local day as YYYY-MM-DD, as the grid's cells name themselves. */
function dayKey(date) {
  const mm = String(date.getMonth() + 1).padStart(2, '0');
  const dd = String(date.getDate()).padStart(2, '0');
  return `${date.getFullYear()}-${mm}-${dd}`;
}

describe('agenda and reports', () => {
  let server;
  let browser;
  let page;
  let ws;
  let nextId = 1;
  const errors = [];
  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args });
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  const add = async (text, options = {}) =>
    call('addTask', { ownerId: '', spaceId: SEED, text, ...options }).then((task) => task.id);
  const focused = (locator) => locator.evaluate((el) => el === document.activeElement);
  // Opens a row's menu from its focused button and takes "Mover a otro día…" with the keys.
  const openMoveDialog = async (row) => {
    // The pointer rests outside the page's content: a menu item opened under it would take
    // the highlight back from the arrow keys.
    await page.mouse.move(4, 4);
    await row.getByRole('button', { name: 'Acciones' }).focus();
    await page.keyboard.press('Enter');
    const item = page.getByRole('menuitem', { name: 'Mover a otro día…' });
    await item.waitFor();
    // Keys sent before the open menu holds the focus would go to the page instead.
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
    // Each arrow moves the focus a moment later: wait for it, or a quick check would press once too often.
    for (let i = 0; i < 6 && !(await focused(item)); i++) {
      const was = await page.evaluate(() => document.activeElement?.textContent);
      await page.keyboard.press('ArrowDown');
      await page
        .waitForFunction((text) => document.activeElement?.textContent !== text, was, { timeout: 2000 })
        .catch(() => undefined);
    }
    assert.ok(await focused(item), 'the move entry never took the focus');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Mover a otro día' });
    await dialog.waitFor();
    return dialog;
  };
  const shot = async (name) => {
    await page.mouse.move(2, 2);
    await page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    );
    await screenshot(page, name);
  };

  // Next month's 10th at 16:45 and its 12th: always ahead, whatever today is.
  const now = new Date();
  const from = new Date(now.getFullYear(), now.getMonth() + 1, 10, 16, 45);
  const to = new Date(now.getFullYear(), now.getMonth() + 1, 12);
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const daysAgo = (n, hour = 0, minute = 0) =>
    new Date(today.getFullYear(), today.getMonth(), today.getDate() - n, hour, minute).getTime();

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    // The first load carries the bridge's token; the pages visited later find it kept.
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Abrir tu perfil' }).waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it('moves a dragged activity to the day it is dropped on, keeping its time', { skip: SKIP_REASON }, async () => {
    const id = await add('Revisión del dentista', { dueAt: from.getTime() });
    const weekly = await add('Reunión semanal', { dueAt: daysAgo(-1, 9, 30) });
    await call('setTaskRepeat', { id: weekly, rule: 'week:1' });
    await add('Ordenar el trastero');

    await page.goto(new URL('/agenda', server.url).href);
    await page.locator('.agenda-grid').waitFor({ timeout: 20_000 });
    await page.locator('.agenda-tray', { hasText: 'Ordenar el trastero' }).waitFor();
    await shot('agenda-month-light-es');

    // Next month: the weekly activity (due tomorrow) repeats there on every week.
    await page.getByRole('button', { name: 'Mes siguiente' }).click();
    await page.locator('.agenda-chip.is-ghost', { hasText: 'Reunión semanal' }).nth(3).waitFor();
    const chip = page.locator(`[data-day="${dayKey(from)}"] .agenda-chip`, { hasText: 'Revisión del dentista' });
    await chip.waitFor();
    await chip.dragTo(page.locator(`[data-day="${dayKey(to)}"]`));

    let stored;
    for (let i = 0; i < 50; i++) {
      stored = await call('getTask', { id });
      if (stored.dueAt !== from.getTime()) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const due = new Date(stored.dueAt);
    assert.equal(dayKey(due), dayKey(to));
    assert.deepEqual([due.getHours(), due.getMinutes()], [16, 45]);
    await page.locator(`[data-day="${dayKey(to)}"] .agenda-chip`, { hasText: 'Revisión del dentista' }).waitFor();
    // The drop selected that day: its panel lists the activity.
    await page.locator('.agenda-day .agenda-row', { hasText: 'Revisión del dentista' }).waitFor();
  });

  it('moves an activity to any day with only the keyboard, keeping its time', { skip: SKIP_REASON }, async () => {
    const row = page.locator('.agenda-day .agenda-row', { hasText: 'Revisión del dentista' });
    const id = await row.getAttribute('data-task-id');
    const dialog = await openMoveDialog(row);
    // The focus starts on the activity's day; the arrows move in the dialog's calendar, not
    // the page's month. A week later, picked with Enter, then Tab on to "Mover".
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-pressed')), 'true');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await shot('agenda-move-light-es');
    assert.deepEqual(await seriousViolations(page), []);
    const confirm = dialog.getByRole('button', { name: 'Mover', exact: true });
    for (let i = 0; i < 8 && !(await focused(confirm)); i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });

    const week = new Date(to.getFullYear(), to.getMonth(), to.getDate() + 7);
    let stored;
    for (let i = 0; i < 50; i++) {
      stored = await call('getTask', { id });
      if (dayKey(new Date(stored.dueAt)) === dayKey(week)) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const due = new Date(stored.dueAt);
    assert.equal(dayKey(due), dayKey(week));
    assert.deepEqual([due.getHours(), due.getMinutes()], [16, 45]);
    // The day it went to is selected, and the keyboard follows the activity to its row there.
    await page.locator(`[data-day="${dayKey(week)}"] .agenda-chip`, { hasText: 'Revisión del dentista' }).waitFor();
    await page.waitForFunction(
      (taskId) => document.activeElement?.closest('.agenda-day .agenda-row')?.getAttribute('data-task-id') === taskId,
      id,
    );
  });

  it('lists the dated activities by how soon they are due', { skip: SKIP_REASON }, async () => {
    await page.keyboard.press('l');
    await page.locator('.agenda-list').waitFor();
    await page.locator('.agenda-group.is-manana', { hasText: 'Reunión semanal' }).waitFor();
    await page.locator('.agenda-group.is-despues', { hasText: 'Revisión del dentista' }).waitFor();
    await shot('agenda-list-light-es');
    await page.keyboard.press('m');
    await page.locator('.agenda-grid').waitFor();
  });

  it('reports the hand-counted numbers of the last 30 days', { skip: SKIP_REASON }, async () => {
    // A: created yesterday 10:00, due yesterday (no time), done yesterday 18:00 → on time; timed 08:00–09:30
    // B: created 3 days ago, due 2 days ago (no time), done yesterday 09:00 → late
    // C: created 2 days ago, due yesterday 15:00, open → overdue and still open
    // plus the three activities of the agenda test, created now (one repeating, one undated, one far ahead)
    const a = await add('A', { dueAt: daysAgo(1), now: daysAgo(1, 10) });
    const b = await add('B', { dueAt: daysAgo(2), now: daysAgo(3, 9) });
    await add('C', { dueAt: daysAgo(1, 15), priority: 'high', now: daysAgo(2, 9) });
    await call('toggleTaskDone', { id: a, now: daysAgo(1, 18) });
    await call('toggleTaskDone', { id: b, now: daysAgo(1, 9) });
    await call('openSession', { taskId: a, ownerId: '', start: daysAgo(1, 8), now: daysAgo(1, 8) });
    await call('closeSessions', { taskId: a, end: daysAgo(1, 9, 30), now: daysAgo(1, 9, 30) });

    await page.goto(new URL('/perfil', server.url).href);
    const stat = (title) => page.locator('.report-stat', { hasText: title }).locator('.report-stat-value');
    await stat('Completadas').waitFor({ timeout: 20_000 });
    assert.equal(await stat('Completadas').textContent(), '2');
    assert.equal(await stat('Creadas').textContent(), '6');
    assert.equal(await stat('Saldo').textContent(), '-4');
    assert.equal(await stat('Tiempo registrado').textContent(), '1 h 30');
    const legend = (part) => page.locator(`.report-legend-item[data-part="${part}"]`);
    assert.equal(await legend('is-good').locator('.report-value').textContent(), '1');
    assert.equal(await legend('is-warning').locator('.report-value').textContent(), '1');
    assert.equal(await legend('is-bad').locator('.report-value').textContent(), '1');
    assert.equal(await legend('is-good').locator('.report-share').textContent(), '33 %');
    // Open now: C (high), the weekly one, the undated one and the far one.
    const priority = page.locator('.report-ranked[aria-label="Por prioridad"] .report-ranked-row');
    assert.deepEqual(await priority.locator('.report-value').allTextContents(), ['3', '1']);
    assert.deepEqual(await priority.locator('.report-label').allTextContents(), ['Sin prioridad', 'Alta']);
    // Each chart's numbers are in its table: 30 rows, one per day.
    assert.equal(await page.locator('table.visually-hidden').first().locator('tbody tr').count(), 30);
    await shot('reports-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('draws both pages in dark', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).click();
    await page.locator('.report-stat').first().waitFor();
    await shot('reports-dark-es');
    await page.goto(new URL('/agenda', server.url).href);
    await page.locator('.agenda-grid').waitFor();
    await shot('agenda-month-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    // The day dialog in dark; Escape closes it without moving and gives the focus back to the row.
    await page.keyboard.press('l');
    const row = page.locator('.agenda-group.is-manana .agenda-row', { hasText: 'Reunión semanal' });
    const before = (await call('getTask', { id: await row.getAttribute('data-task-id') })).dueAt;
    await openMoveDialog(row);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await shot('agenda-move-dark-es');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.ok(await focused(row.getByRole('button', { name: 'Acciones' })));
    assert.equal((await call('getTask', { id: await row.getAttribute('data-task-id') })).dueAt, before);
    await page.keyboard.press('m');
    assert.deepEqual(errors, []);
  });
});
