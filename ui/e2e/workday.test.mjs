/* global document */
// The workday page and the schedule section in Chromium against `pluro serve` on a fresh data
// folder: checking in and out from the page, a day's total, a schedule block with two slots
// made in the editor, and screenshots of both screens in light and dark.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const MINUTE = 60_000;

describe('workday and schedule', () => {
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
  const todayCard = () => page.locator('section.attendance-card', { has: page.locator('#today-title') });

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
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it('checks in and out on the attendance page and shows the day', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Jornada' }).first().click();
    await page.getByRole('heading', { name: 'Jornada', level: 1 }).waitFor();
    await todayCard().getByText('Todavía no registras nada hoy.').waitFor();
    assert.equal(await page.getByText('Sin registros esta semana.').count(), 1);

    await page.getByRole('button', { name: 'Iniciar jornada' }).click();
    await todayCard().getByText('En jornada', { exact: true }).waitFor();
    await todayCard()
      .getByText(/^Desde las .* · sesión 1 de hoy$/)
      .waitFor();
    const [open] = await call('listAttendance');
    assert.equal(open.checkOut, null);
    await page.getByRole('button', { name: 'Terminar jornada' }).click();
    await todayCard().getByText('Fuera de jornada', { exact: true }).waitFor();
    const [closed] = await call('listAttendance');
    assert.equal(closed.id, open.id);
    assert.ok(closed.checkOut >= closed.checkIn);
    // Seconds long: set apart as a slip, not counted.
    await page.getByText(/^1 sesión de menos de 1 min descartada/).waitFor();

    // A session of 75 minutes earlier today, through the bridge, shows as the day's total.
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const start = Math.max(midnight.getTime() + MINUTE, Date.now() - 3 * 60 * MINUTE);
    await call('checkIn', { now: start });
    await call('checkOut', { now: start + 75 * MINUTE });
    await todayCard().locator('.attendance-total', { hasText: '1 h 15 min' }).waitFor();
    await page.locator('.week-total', { hasText: '1 h 15 min' }).waitFor();
    await page.getByText('Primera semana registrada').waitFor();
    await page.getByRole('button', { name: 'Reanudar jornada' }).waitFor();
    await screenshot(page, 'workday-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('creates a schedule block with two slots from the editor', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Horario' }).click();
    await page.getByRole('heading', { name: 'Tu semana' }).waitFor();
    await page.getByText(/^Todavía no hay bloques/).waitFor();
    await page.getByRole('button', { name: 'Nuevo bloque' }).click();
    const editor = page.getByRole('dialog', { name: 'Nuevo bloque' });
    await editor.getByRole('textbox', { name: 'Nombre' }).fill('Trabajo');
    await editor.getByRole('button', { name: 'Añadir franja' }).click();
    const days = editor.getByRole('combobox', { name: 'Día' });
    assert.equal(await days.count(), 2);
    assert.equal(await days.nth(1).inputValue(), '1');
    await editor.locator('.slot-row').nth(1).getByLabel('Hasta').fill('15:30');
    await editor.getByText('10h 30m a la semana').waitFor();
    await screenshot(page, 'schedule-editor-light-es');
    await editor.getByRole('button', { name: 'Crear bloque' }).click();
    await editor.waitFor({ state: 'detached' });

    const [block] = await call('listSchedule');
    assert.equal(block.name, 'Trabajo');
    assert.deepEqual(
      block.slots.map((s) => [s.day, s.startMinute, s.endMinute]),
      [
        [0, 540, 780],
        [1, 540, 930],
      ],
    );
    // The grid reads the schedule again when the core announces the change.
    await page.locator('.week-grid-slot').nth(1).waitFor();
    assert.equal(await page.locator('.week-grid-slot').count(), 2);
    await page
      .locator('.compare-row', { hasText: 'Trabajo' })
      .getByText(/\/ 10h 30m$/)
      .waitFor();
    await screenshot(page, 'schedule-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('draws both screens in dark mode', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).click();
    await page.locator('html[data-mode="dark"]').waitFor();
    await screenshot(page, 'schedule-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Jornada' }).first().click();
    await page.getByRole('heading', { name: 'Horario de hoy' }).waitFor();
    await screenshot(page, 'workday-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Inicio', exact: true }).click();
    // The slip made on the page and the 75 minutes: two sessions today.
    await page.locator('.attendance-strip').getByText('2 sesiones hoy').waitFor();
    await screenshot(page, 'home-strip-dark-es');
    assert.equal(await page.evaluate(() => document.querySelectorAll('[role="alertdialog"], .stale-dialog').length), 0);
    assert.deepEqual(errors, []);
  });

  it('speaks English', { skip: SKIP_REASON }, async () => {
    await page.goto(new URL('/configuracion/idioma', server.url).href);
    await page.getByRole('button', { name: /English/ }).click();
    await page.goto(new URL('/jornada', server.url).href);
    await page.getByRole('heading', { name: "Today's schedule" }).waitFor();
    await page.getByText('First week logged').waitFor();
    await screenshot(page, 'workday-dark-en');
    await page.goto(new URL('/configuracion/horario', server.url).href);
    await page.getByRole('heading', { name: 'This week · planned vs logged' }).waitFor();
    await screenshot(page, 'schedule-dark-en');
  });

  it('repairs a forgotten clock-out and closes a workday left open', { skip: SKIP_REASON }, async () => {
    const HOUR = 60 * MINUTE;
    const today = new Date();
    today.setHours(0, 0, 0, 0);
    const day = (offset, hours, minutes = 0) =>
      new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset, hours, minutes).getTime();
    const local = (ms) => {
      const d = new Date(ms);
      const two = (n) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
    };

    // Seventeen hours from 07:00 two days ago: a clock-out forgotten until midnight.
    const checkIn = day(-2, 7);
    const long = await call('checkIn', { now: checkIn });
    await call('checkOut', { now: checkIn + 17 * HOUR });
    await page.goto(new URL('/jornada', server.url).href);
    const monday = new Date(today);
    monday.setDate(today.getDate() - ((today.getDay() + 6) % 7));
    if (checkIn < monday.getTime()) await page.getByRole('button', { name: 'Previous week' }).click();
    await page.getByText('It lasted 17 h. Did you forget to clock out?').waitFor();
    await page.getByRole('button', { name: 'Adjust clock-out' }).click();
    const adjust = page.getByRole('dialog', { name: 'Adjust clock-out' });
    await adjust.getByLabel('Out').fill(local(checkIn + 9 * HOUR + 30 * MINUTE));
    await adjust.getByRole('button', { name: 'Save' }).click();
    await adjust.waitFor({ state: 'detached' });
    const repaired = (await call('listAttendance')).find((s) => s.id === long.id);
    assert.equal(repaired.checkOut, checkIn + 9 * HOUR + 30 * MINUTE);
    await page.getByText('Did you forget to clock out?').waitFor({ state: 'detached' });

    // Clocked in yesterday and never out: the dialog that cannot be dismissed asks when.
    const stale = await call('checkIn', { now: day(-1, 9) });
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'You left a workday open' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), true);
    await screenshot(page, 'stale-workday-dark-en');
    await dialog.getByLabel('Clock-out time').fill('18:15');
    await dialog.getByRole('button', { name: 'Close workday' }).click();
    await dialog.waitFor({ state: 'detached' });
    const closed = (await call('listAttendance')).find((s) => s.id === stale.id);
    assert.equal(closed.checkOut, day(-1, 18, 15));
  });
});
