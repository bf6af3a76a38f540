/* global document, OfflineAudioContext */
// The focus page in Chromium against `pluro serve` on a fresh data folder: a pomodoro run and
// paused with Space, a break and the no-distractions mode (screenshots in light and dark), an
// activity's stopwatch page, the redirect of an unknown mode, and an ambient sound fetched
// and decoded when chosen.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';

describe('focus page', () => {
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
  const taskNamed = async (text) => (await call('listSpaceTasks', { spaceId: SEED })).find((x) => x.text === text);
  const time = () => page.locator('.focus-scene .focus-time').textContent();
  const shot = async (name) => {
    await page.mouse.move(4, 4);
    await page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    );
    await screenshot(page, name);
  };
  const go = async (path) => {
    await page.goto(new URL(path, server.url).href);
    await page.locator('.focus-page').waitFor({ timeout: 20_000 });
  };

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Escribir el informe trimestral' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Revisar las cuentas' });
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    await page.goto(server.url);
    await page.locator('.home').waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it('runs a pomodoro for the chosen activity, and Space pauses it', { skip: SKIP_REASON }, async () => {
    await go('/focus');
    assert.equal(await time(), '25:00');
    await page.getByRole('button', { name: '¿En qué vas a trabajar?' }).click();
    await page.getByRole('menuitemradio', { name: 'Escribir el informe trimestral' }).click();
    await page.getByRole('button', { name: 'Iniciar', exact: true }).click();
    await page.locator('.focus-pill', { hasText: 'Enfocado' }).waitFor();
    await page.waitForFunction(
      () => document.querySelector('.focus-scene .focus-time')?.textContent === '24:58',
      null,
      {
        timeout: 5000,
      },
    );
    const arc = await page.locator('.focus-ring-arc').getAttribute('stroke-dasharray');
    assert.ok(Number(arc.split(' ')[0]) > 0, 'the ring fills as the phase runs');
    await shot('focus-pomodoro-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    await page.mouse.click(4, 400); // the focus leaves the button, so Space is the page's
    await page.keyboard.press('Space');
    await page.locator('.focus-pill', { hasText: 'En pausa' }).waitFor();
    const paused = await time();
    await page.waitForTimeout(1200);
    assert.equal(await time(), paused);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('mirel-pomodoro')));
    assert.equal(stored.runningSince, null);
    assert.ok(stored.elapsedMs >= 2000);
    assert.equal(stored.taskId, (await taskNamed('Escribir el informe trimestral')).id);
  });

  it('skips to a break with S, and shows it in the no-distractions mode', { skip: SKIP_REASON }, async () => {
    await page.keyboard.press('Space');
    await page.locator('.focus-pill', { hasText: 'Enfocado' }).waitFor();
    await page.keyboard.press('s');
    await page.locator('.focus-pill', { hasText: 'Descanso corto' }).waitFor();
    assert.equal(await time(), '05:00');
    await shot('focus-break-light-es');

    await page.getByRole('button', { name: 'Sin distracciones' }).click();
    const calm = page.getByRole('dialog', { name: 'Sin distracciones' });
    await calm.waitFor();
    await calm.getByText('Levántate, estira, mira lejos.').waitFor();
    await shot('focus-calm-break-light-es');
    await page.keyboard.press('s'); // skips the break: focus again, running
    await calm.locator('.focus-calm-task', { hasText: 'Escribir el informe trimestral' }).waitFor();
    await shot('focus-calm-light-es');
    await page.keyboard.press('Escape');
    await calm.waitFor({ state: 'detached' });
  });

  it('draws the pomodoro, the break and the no-distractions mode in dark', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).click();
    await shot('focus-pomodoro-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.mouse.click(4, 400);
    await page.keyboard.press('s');
    await page.locator('.focus-pill', { hasText: 'Descanso corto' }).waitFor();
    await shot('focus-break-dark-es');
    await page.getByRole('button', { name: 'Sin distracciones' }).click();
    await page.getByRole('dialog', { name: 'Sin distracciones' }).waitFor();
    await shot('focus-calm-break-dark-es');
    await page.keyboard.press('Escape');
  });

  it("shows an activity's running stopwatch on its own page", { skip: SKIP_REASON }, async () => {
    const task = await taskNamed('Revisar las cuentas');
    await call('startTask', { id: task.id });
    await go(`/focus/cronometro/${task.id}`);
    await page.getByRole('heading', { name: 'Cronómetro' }).waitFor();
    await page.waitForFunction(
      () => /^00:00:0[1-9]$/.test(document.querySelector('.focus-time')?.textContent ?? ''),
      null,
      {
        timeout: 5000,
      },
    );
    const first = await time();
    await page.waitForFunction((was) => document.querySelector('.focus-time')?.textContent !== was, first, {
      timeout: 3000,
    });
    assert.match(await time(), /^\d\d:\d\d:\d\d$/);
    assert.equal(await page.locator('.focus-chosen').textContent(), 'Revisar las cuentas');
  });

  it('sends an unknown mode back to the focus page', { skip: SKIP_REASON }, async () => {
    await go(`/focus/reloj/${SEED}`);
    assert.equal(new URL(page.url()).pathname, '/focus');
  });

  it('stores a chosen ambient sound, and fetches and decodes its recording', { skip: SKIP_REASON }, async () => {
    const response = page.waitForResponse((r) => r.url().includes('lluvia') && r.url().endsWith('.mp3'));
    await page.locator('.focus-scene .focus-ambient-option', { hasText: 'Lluvia' }).click();
    const mp3 = await response;
    assert.equal(mp3.status(), 200);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('mirel-sound'))).ambience, 'lluvia');
    await page.locator('.focus-ambient[data-sonando="lluvia"]').first().waitFor({ timeout: 10_000 });
    const seconds = await page.evaluate(async (url) => {
      const bytes = await (await fetch(url)).arrayBuffer();
      return (await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes)).duration;
    }, mp3.url());
    assert.ok(seconds > 10, `the recording lasts ${seconds} s`);
  });

  it(
    'marks a clock running for 9 hours as forgotten and stops it where the user says',
    { skip: SKIP_REASON },
    async () => {
      const before = await taskNamed('Escribir el informe trimestral');
      const since = Date.now() - 9 * 3_600_000;
      await call('saveWithSessions', { before, after: { ...before, startedAt: since, runningSince: since } });
      await go('/focus');
      const row = page.locator('.focus-row', { hasText: 'Escribir el informe trimestral' });
      await row.getByText('Lleva 9 h corriendo: ¿se te olvidó pararlo?').waitFor();
      assert.equal(await row.getByText('en marcha').count(), 0);
      await row.getByRole('button', { name: 'Ajustar' }).click();
      await page.getByRole('spinbutton', { name: 'Horas' }).fill('1');
      await page.getByRole('button', { name: 'Parar y ajustar' }).click();
      await page.getByRole('status').filter({ hasText: 'Ajustado: se paró donde dijiste' }).waitFor();
      const after = await taskNamed('Escribir el informe trimestral');
      assert.equal(after.runningSince, null);
      assert.equal(after.elapsedMs, 3_600_000);
    },
  );

  it(
    "shows the cycle in the home strip, and the detail's button starts it for an activity",
    { skip: SKIP_REASON },
    async () => {
      await page.goto(server.url);
      const strip = page.getByRole('region', { name: 'Pomodoro' });
      await strip.waitFor({ timeout: 20_000 });
      await shot('focus-home-strip-dark-es');
      await page.locator('article.task-row', { hasText: 'Revisar las cuentas' }).locator('.row-text').click();
      const footer = page.locator('.detail-footer');
      // During a break the button takes the activity and opens Focus for the break.
      await footer.getByRole('button', { name: 'Iniciar pomodoro' }).click();
      await page.locator('.focus-page').waitFor();
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('mirel-pomodoro')));
      assert.equal(stored.taskId, (await taskNamed('Revisar las cuentas')).id);
      assert.deepEqual(errors, []);
    },
  );
});
