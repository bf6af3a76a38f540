/* global document, location, getComputedStyle */
// The application shell in Chromium against `pluro serve` on a fresh data folder: the
// sidebar's space management, the shortcuts, language and mode, the running-activity card,
// accessibility in both modes, and screenshots of each look for people to judge.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';

describe('application shell', () => {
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
  const sidebar = () => page.locator('aside.sidebar');
  const spaceRows = () => sidebar().locator('.space-list .space-name');

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    browser = await launchChromium();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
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
    'opens on a complete sidebar in Spanish and light mode, with no serious accessibility fault',
    { skip: SKIP_REASON },
    async () => {
      assert.equal(await page.title(), 'Pluro');
      assert.equal(await page.locator('html').getAttribute('lang'), 'es');
      assert.equal(await page.locator('html').getAttribute('data-mode'), 'light');
      for (const name of [
        'Inicio',
        'Focus',
        'Agenda',
        'Jornada',
        'Crear espacio',
        'Abrir tu perfil',
        'Configuración',
      ]) {
        assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
      }
      assert.equal(await page.getByRole('button', { name: /^Pendientes/ }).count(), 1);
      assert.deepEqual(await spaceRows().allTextContents(), ['Personal']);
      assert.equal(
        await page.getByRole('button', { name: 'Inicio', exact: true }).getAttribute('aria-current'),
        'page',
      );
      await screenshot(page, 'shell-light-es');
      assert.deepEqual(await seriousViolations(page), []);
    },
  );

  it('creates, renames, recolours, moves and deletes spaces from the sidebar', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Crear espacio' }).click();
    await page.getByRole('textbox', { name: 'Nombre del espacio nuevo' }).fill('  Trabajo  ');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.space-list .space-name').length === 2);
    assert.deepEqual(await spaceRows().allTextContents(), ['Personal', 'Trabajo']);
    assert.equal(await sidebar().locator('.space-row.is-active .space-name').textContent(), 'Trabajo');

    // An empty name creates nothing; Escape discards.
    await page.getByRole('button', { name: 'Crear espacio' }).click();
    await page.keyboard.press('Escape');
    assert.equal(await spaceRows().count(), 2);

    await page.getByRole('button', { name: 'Opciones de Trabajo' }).click();
    await page.getByRole('menuitem', { name: 'Renombrar' }).click();
    const rename = page.getByRole('textbox', { name: 'Nuevo nombre del espacio' });
    await rename.fill('Oficina');
    await rename.press('Enter');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.space-name')].some((e) => e.textContent === 'Oficina'),
    );

    await page.getByRole('button', { name: 'Opciones de Oficina' }).click();
    await page.getByRole('menuitem', { name: 'Icono y color' }).click();
    await page.getByRole('button', { name: '#16a34a' }).click();
    await page.getByRole('button', { name: 'rocket-launch' }).click();
    await screenshot(page, 'space-icon-and-colour');
    await page.keyboard.press('Escape');
    const stored = (await call('listSpaces')).find((s) => s.name === 'Oficina');
    assert.deepEqual([stored.color, stored.icon], ['#16a34a', 'rocket-launch']);

    await page.getByRole('button', { name: 'Opciones de Oficina' }).click();
    await page.getByRole('menuitem', { name: 'Subir' }).click();
    await page.waitForFunction(() => document.querySelector('.space-name')?.textContent === 'Oficina');
    assert.deepEqual(await spaceRows().allTextContents(), ['Oficina', 'Personal']);

    await call('addTask', { ownerId: '', spaceId: stored.id, text: 'Informe' });
    await page.getByRole('button', { name: 'Opciones de Oficina' }).click();
    await page.getByRole('menuitem', { name: 'Eliminar' }).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('heading').textContent(), '¿Eliminar el espacio "Oficina"?');
    assert.match(await dialog.textContent(), /Se borrará 1 actividad y sus bloques\.Esto no se puede deshacer\./);
    await screenshot(page, 'delete-space-dialog');
    assert.deepEqual(await seriousViolations(page), []);
    await dialog.getByRole('button', { name: 'Eliminar' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.space-list .space-name').length === 1);
    assert.equal(await sidebar().locator('.space-row.is-active .space-name').textContent(), 'Personal');

    // With one space left there is nothing to delete.
    await page.getByRole('button', { name: 'Opciones de Personal' }).click();
    assert.equal(await page.getByRole('menuitem', { name: 'Eliminar' }).count(), 0);
    await page.keyboard.press('Escape');
  });

  it('moves between pages with Ctrl+1…4 and ignores other combinations', { skip: SKIP_REASON }, async () => {
    const path = () => page.evaluate(() => location.pathname);
    await page.keyboard.press('Control+3');
    assert.equal(await path(), '/agenda');
    assert.equal(await page.getByRole('button', { name: 'Agenda' }).getAttribute('aria-current'), 'page');
    await page.getByRole('heading', { level: 1, name: 'Agenda' }).waitFor();
    for (const keys of ['Control+Shift+1', 'Control+5', 'Control+Alt+2']) {
      await page.keyboard.press(keys);
      assert.equal(await path(), '/agenda', keys);
    }
    await page.keyboard.press('Control+2');
    assert.equal(await path(), '/focus');
    await page.keyboard.press('Control+1');
    assert.equal(await path(), '/');
    // A reload on a page's own address lands on that page.
    await page.goto(new URL('/jornada', server.url).href);
    await page.getByRole('button', { name: 'Jornada', exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Jornada', exact: true }).getAttribute('aria-current'), 'page');
    await page.goto(new URL('/calendario', server.url).href);
    await page.waitForFunction(() => location.pathname === '/jornada');
    await page.keyboard.press('Control+1');
  });

  it('follows a clock started through the bridge, and pauses it from the card', { skip: SKIP_REASON }, async () => {
    const task = await call('addTask', { ownerId: '', spaceId: SEED, text: 'Escribir el informe trimestral' });
    await call('startTask', { id: task.id });
    const card = page.locator('.running-card');
    await card.waitFor();
    assert.match(await card.textContent(), /En marcha.*Personal.*Escribir el informe trimestral.*00:00:0\d/);
    await screenshot(page, 'running-card');
    await card.getByRole('button', { name: 'Pausar' }).click();
    await card.getByText('En pausa').waitFor();
    assert.equal((await call('getTask', { id: task.id })).runningSince, null);
    await call('toggleTaskDone', { id: task.id });
    await card.waitFor({ state: 'detached' });
  });

  it('collapses the sidebar and keeps it collapsed after a reload', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Comprimir barra lateral' }).click();
    await page.waitForFunction(() => document.querySelector('aside.sidebar').getBoundingClientRect().width === 72);
    await page.reload();
    await page.getByRole('button', { name: 'Expandir barra lateral' }).waitFor();
    await screenshot(page, 'shell-collapsed');
    await page.getByRole('button', { name: 'Expandir barra lateral' }).click();
    await page.waitForFunction(() => document.querySelector('aside.sidebar').getBoundingClientRect().width === 264);
  });

  it(
    'shows a tooltip on hover after a moment and at once on keyboard focus, and names it',
    { skip: SKIP_REASON },
    async () => {
      const button = page.getByRole('button', { name: 'Comprimir barra lateral' });
      const tooltip = page.getByRole('tooltip');
      await button.hover();
      await tooltip.waitFor();
      assert.equal(await tooltip.textContent(), 'Comprimir barra');
      assert.equal(await button.getAttribute('aria-describedby'), await tooltip.getAttribute('id'));
      await page.mouse.move(640, 400);
      await tooltip.waitFor({ state: 'detached' });
      assert.equal(await button.getAttribute('aria-describedby'), null);

      await button.focus();
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      await tooltip.waitFor({ timeout: 2000 });
      await page.keyboard.press('Escape');
      await tooltip.waitFor({ state: 'detached' });
    },
  );

  it('switches to dark mode with no wrong-colour first frame after a reload', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).click();
    assert.equal(await page.locator('html').getAttribute('data-mode'), 'dark');
    await screenshot(page, 'shell-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    // The mode is on the root before any module runs: stop the page's scripts and look.
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, javaScriptEnabled: true });
    const fresh = await context.newPage();
    await fresh.route('**/assets/*.js', (route) => route.abort());
    const storage = await page.evaluate(() => JSON.stringify(localStorage));
    await fresh.goto(new URL('/', server.url).href);
    await fresh.evaluate((s) => {
      for (const [k, v] of Object.entries(JSON.parse(s))) localStorage.setItem(k, v);
    }, storage);
    await fresh.reload();
    assert.equal(await fresh.locator('html').getAttribute('data-mode'), 'dark');
    const background = await fresh.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(10, 13, 18)');
    await context.close();
  });

  it('speaks English after the language changes, at once and after a reload', { skip: SKIP_REASON }, async () => {
    await page.goto(new URL('/configuracion/idioma', server.url).href);
    await page.getByRole('button', { name: /English/ }).click();
    await page.getByRole('button', { name: 'Home', exact: true }).waitFor();
    assert.equal(await page.locator('html').getAttribute('lang'), 'en');
    assert.equal(await call('getLanguage'), 'en');
    await page.goto(new URL('/', server.url).href);
    await page.getByRole('button', { name: 'Home', exact: true }).waitFor();
    await screenshot(page, 'shell-dark-en');
    for (const name of ['Create space', 'Open your profile', 'Settings', 'Switch to light mode']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, name);
    }
    await screenshot(page, 'shell-dark-en');
  });

  it('changes accent, background and pattern from the appearance settings at once', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('link', { name: 'Appearance' }).click();
    await page.getByRole('radio', { name: 'Green' }).click();
    await page.getByRole('tab', { name: 'Gradients' }).click();
    await page.getByRole('button', { name: 'Cosmos' }).click();
    await page.getByRole('button', { name: 'Dots' }).click();
    const root = page.locator('html');
    assert.deepEqual(
      await Promise.all(['data-accent', 'data-bg', 'data-bg-family', 'data-pattern'].map((a) => root.getAttribute(a))),
      ['green', 'cosmos', 'gradient', 'dots'],
    );
    await screenshot(page, 'settings-appearance-dark-en');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('radio', { name: 'Light' }).click();
    assert.equal(await root.getAttribute('data-mode'), 'light');
    await page.evaluate(() => document.querySelector('.content').scrollTo(0, 0));
    await screenshot(page, 'settings-appearance-light-en');
    await page.getByRole('button', { name: 'Midnight' }).click();
    assert.deepEqual(await Promise.all(['data-accent', 'data-bg', 'data-pattern'].map((a) => root.getAttribute(a))), [
      'indigo',
      'oceano',
      'none',
    ]);
  });

  it('becomes a top bar at 640 px', { skip: SKIP_REASON }, async () => {
    await page.setViewportSize({ width: 640, height: 720 });
    await screenshot(page, 'shell-narrow-640');
    const box = await sidebar().boundingBox();
    assert.equal(Math.round(box.width), 640);
    assert.ok(box.height < 80, `top bar height ${box.height}`);
    await screenshot(page, 'shell-narrow-640');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('logged no error in the page', { skip: SKIP_REASON }, () => {
    assert.deepEqual(errors, []);
  });
});
