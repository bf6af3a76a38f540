/* global document */
// The command palette in Chromium against `pluro serve`, by keyboard only: Ctrl+K and "/"
// open it, an accent-less word finds an activity of another space and Enter opens its detail,
// a settings section and an action are reached by name, Escape gives the focus back; in both
// modes and both languages, wide and narrow, with screenshots for people to judge.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';

describe('command palette', () => {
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
  const palette = () => page.getByRole('dialog', { name: /Paleta de comandos|Command palette/ });
  const field = () => palette().getByRole('combobox');
  const selectedText = () => palette().locator('[role="option"][aria-selected="true"] .palette-label').textContent();
  const openWithKeys = async (query) => {
    // A palette that is still closing is gone first, so the keys reach the new one's field.
    await palette().waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await field().waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    await page.keyboard.type(query);
    assert.equal(await field().inputValue(), query);
  };
  const shot = async (name) => {
    await page.waitForFunction(() => document.querySelector('.palette')?.getAnimations().length === 0);
    await screenshot(page, name);
  };

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    browser = await launchChromium();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    const work = await call('createSpace', { name: 'Trabajo' });
    const song = await call('addTask', { ownerId: '', spaceId: work.id, text: 'Canción para la boda' });
    await call('updateTaskDetails', { id: song.id, notes: 'Ensayar con el coro el jueves' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Comprar pan' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Ñandú del zoo' });
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
    await page.locator('.space-list .space-name').first().waitFor();
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it(
    'finds an activity of another space by a word without accents and opens its detail on Enter',
    {
      skip: SKIP_REASON,
    },
    async () => {
      await openWithKeys('cancion');
      await palette()
        .getByRole('option', { name: /Canción para la boda/ })
        .waitFor();
      assert.equal(await selectedText(), 'Canción para la boda');
      assert.equal(
        await field().getAttribute('aria-activedescendant'),
        await palette().locator('[role="option"][aria-selected="true"]').getAttribute('id'),
      );
      await shot('palette-light-es');
      assert.deepEqual(await seriousViolations(page, '.palette'), []);

      await page.keyboard.press('Enter');
      const title = page.locator('.detail').getByRole('textbox', { name: 'Título de la actividad' });
      await title.waitFor();
      assert.equal(await title.inputValue(), 'Canción para la boda');
      assert.equal(await palette().count(), 0);
      assert.match(await page.locator('.space-list .is-active .space-name').textContent(), /Trabajo/);
      await page.keyboard.press('Escape');
      await page.locator('.detail').waitFor({ state: 'detached' });
    },
  );

  it(
    'finds words of the notes, shows them, and moves the selection with the arrow keys',
    {
      skip: SKIP_REASON,
    },
    async () => {
      await openWithKeys('coro');
      await palette().locator('.palette-snippet mark', { hasText: 'coro' }).waitFor();
      await page.keyboard.press('Escape');
      await openWithKeys('a');
      await palette().getByRole('option').nth(2).waitFor();
      const first = await selectedText();
      await page.keyboard.press('ArrowDown');
      const second = await selectedText();
      assert.notEqual(second, first);
      await page.keyboard.press('ArrowUp');
      assert.equal(await selectedText(), first);
      await page.keyboard.press('Escape');
    },
  );

  it(
    'reaches a settings section by its name from "/" and gives the focus back on Escape',
    {
      skip: SKIP_REASON,
    },
    async () => {
      const agenda = page.getByRole('button', { name: 'Agenda', exact: true });
      await agenda.evaluate((element) => element.setAttribute('data-opener', ''));
      await agenda.focus();
      await page.keyboard.press('/');
      await field().waitFor();
      await page.keyboard.press('Escape');
      await palette().waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.hasAttribute('data-opener'));

      await page.keyboard.press('/');
      await page.keyboard.type('idioma');
      await palette()
        .getByRole('option', { name: /Idioma/ })
        .waitFor();
      await page.keyboard.press('Enter');
      await page.waitForURL(/\/configuracion\/idioma$/);

      // In a text field "/" is a character.
      await page.keyboard.press('Control+k');
      await page.keyboard.type('a/b');
      assert.equal(await field().inputValue(), 'a/b');
      await page.keyboard.press('Escape');
    },
  );

  it(
    'switches to dark mode as an action and looks right in both languages, wide and narrow',
    {
      skip: SKIP_REASON,
    },
    async () => {
      await openWithKeys('oscuro');
      await palette().getByRole('option', { name: 'Cambiar a modo oscuro' }).waitFor();
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('html').getAttribute('data-mode'), 'dark');
      await openWithKeys('nandu');
      await palette()
        .getByRole('option', { name: /Ñandú del zoo/ })
        .waitFor();
      await shot('palette-dark-es');
      assert.deepEqual(await seriousViolations(page, '.palette'), []);
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: /English/ }).click();
      await page.getByRole('button', { name: 'Home', exact: true }).waitFor();
      await openWithKeys('c');
      await palette()
        .getByRole('option', { name: /Canción para la boda/ })
        .waitFor();
      await shot('palette-dark-en');
      await page.keyboard.press('Escape');

      await openWithKeys('light mode');
      await palette().getByRole('option', { name: 'Switch to light mode' }).waitFor();
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('html').getAttribute('data-mode'), 'light');
      await openWithKeys('');
      await palette().getByRole('option', { name: 'Home' }).waitFor();
      assert.equal(await palette().locator('.palette-group').first().textContent(), 'Go to');
      await shot('palette-light-en');
      await page.keyboard.press('Escape');

      await page.setViewportSize({ width: 640, height: 600 });
      await openWithKeys('pan');
      await palette()
        .getByRole('option', { name: /Comprar pan/ })
        .waitFor();
      const { scroll, client } = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth,
        client: document.documentElement.clientWidth,
      }));
      assert.ok(scroll <= client, `no horizontal scroll at 640 px (${scroll} > ${client})`);
      await shot('palette-narrow-light-en');
      await page.keyboard.press('Escape');
      assert.deepEqual(errors, []);
    },
  );
});
