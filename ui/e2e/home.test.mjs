/* global document, location */
// The space screen in Chromium against `pluro serve` on a fresh data folder: quick add,
// completing and reopening, the three views, dragging, filters, the structure panel and the
// pending list, with screenshots of each view in both modes.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';
const EN_PROCESO = '00000000-0000-4000-8000-000000000011';

describe('space screen', () => {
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
  const row = (text) => page.locator('article.task-row', { hasText: text });
  const taskNamed = async (text) => (await call('listSpaceTasks', { spaceId: SEED })).find((x) => x.text === text);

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
    await page.getByText('No hay actividades todavía.').waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it('adds activities from the quick-add bar, focused with N', { skip: SKIP_REASON }, async () => {
    await page.locator('body').click({ position: { x: 700, y: 700 } });
    await page.keyboard.press('n');
    const input = page.getByRole('textbox', { name: 'Nueva actividad' });
    assert.equal(await input.evaluate((e) => e === document.activeElement), true);
    await input.fill('Escribir el guion');
    await page.keyboard.press('Enter');
    await page.getByRole('status').filter({ hasText: 'Creada «Escribir el guion»' }).waitFor();
    for (const text of ['Revisar contrato', 'Llamar a Marta']) {
      await input.fill(text);
      await page.keyboard.press('Enter');
      await row(text).waitFor();
    }
    assert.equal(await input.inputValue(), '');
    assert.equal(await page.locator('.toolbar-summary').textContent(), '3 actividades');
  });

  it(
    'completes an activity, which drops into the completed section, and undoes it',
    { skip: SKIP_REASON },
    async () => {
      await row('Llamar a Marta').getByRole('checkbox', { name: 'Marcar como completada' }).click();
      await row('Llamar a Marta').waitFor({ state: 'detached' });
      assert.equal((await taskNamed('Llamar a Marta')).done, true);
      await page.getByRole('button', { name: /Completadas hoy/ }).click();
      await page
        .locator('.completed-row', { hasText: 'Llamar a Marta' })
        .getByRole('button', { name: 'Deshacer' })
        .click();
      await row('Llamar a Marta').waitFor();
      assert.equal((await taskNamed('Llamar a Marta')).done, false);
    },
  );

  it(
    'completes through a final status like the done check, and undoes it to the status before',
    { skip: SKIP_REASON },
    async () => {
      const status = async (text, name) => {
        await row(text)
          .getByRole('button', { name: /^Estado: / })
          .click();
        await page.getByRole('menuitemradio', { name }).click();
      };
      await status('Revisar contrato', 'En proceso');
      await row('Revisar contrato').getByRole('button', { name: 'Estado: En proceso. Cambiar' }).waitFor();
      await status('Revisar contrato', 'Finalizada');
      // Struck through in place for a moment, then into the completed section.
      await row('Revisar contrato').and(page.locator('.is-leaving')).waitFor();
      await row('Revisar contrato').waitFor({ state: 'detached' });
      await page
        .locator('.completed-row', { hasText: 'Revisar contrato' })
        .getByRole('button', { name: 'Deshacer' })
        .click();
      await row('Revisar contrato').waitFor();
      const back = await taskNamed('Revisar contrato');
      assert.equal(back.done, false);
      assert.equal(back.statusId, EN_PROCESO);
      await status('Revisar contrato', 'Inicio');
      await row('Revisar contrato').getByRole('button', { name: 'Estado: Inicio. Cambiar' }).waitFor();
    },
  );

  it(
    'takes a completion back when the check is clicked again while the row is leaving',
    { skip: SKIP_REASON },
    async () => {
      const check = row('Escribir el guion').locator('.done-check');
      await check.click();
      // Checked at once, before the core has answered.
      assert.equal(await check.getAttribute('aria-checked'), 'true');
      assert.equal(await check.getAttribute('aria-label'), 'Marcar como pendiente');
      await check.click();
      await page.waitForTimeout(1200);
      assert.equal(await check.getAttribute('aria-checked'), 'false');
      assert.equal(await row('Escribir el guion').count(), 1);
      assert.equal((await taskNamed('Escribir el guion')).done, false);
    },
  );

  it('drags a row onto a block group', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Nuevo bloque' }).click();
    await page.getByRole('textbox', { name: 'Nombre del bloque (sprint, fase, lista…)' }).fill('Sprint 12');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Contraer Sprint 12' }).waitFor();
    await row('Revisar contrato').dragTo(page.locator('.group-row', { hasText: 'Sprint 12' }));
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.group-row')].some((g) => /Sprint 12\s*1/.test(g.textContent)),
    );
    const block = (await call('listBlocks', { spaceId: SEED }))[0];
    assert.equal((await taskNamed('Revisar contrato')).blockId, block.id);
    await screenshot(page, 'home-list-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('keeps the filters of the space after a reload', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Filtros' }).click();
    await page.locator('.filter-bar').getByRole('button', { name: 'Bloques' }).click();
    await page.locator('.filter-item', { hasText: 'Sprint 12' }).getByRole('checkbox').check();
    await page.keyboard.press('Escape');
    await page.locator('.toolbar-summary', { hasText: '1 de 3' }).waitFor();
    await page.reload();
    await page.locator('.toolbar-summary', { hasText: '1 de 3' }).waitFor({ timeout: 15_000 });
    assert.equal(await row('Revisar contrato').count(), 1);
    assert.equal(await row('Escribir el guion').count(), 0);
    // With one block in the filter, quick add is at rest and files what it creates there.
    await page.locator('.quick-add-hint').waitFor();
    await page.getByRole('textbox', { name: 'Nueva actividad' }).fill('Preparar la demo');
    await page.keyboard.press('Enter');
    await row('Preparar la demo').waitFor();
    const sprint = (await call('listBlocks', { ownerId: '', spaceId: SEED })).find((b) => b.name === 'Sprint 12');
    assert.equal((await taskNamed('Preparar la demo')).blockId, sprint.id);
    await call('removeTask', { id: (await taskNamed('Preparar la demo')).id });
    await row('Preparar la demo').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Quitar filtros' }).first().click();
    await row('Escribir el guion').waitFor();
  });

  it('shows the table view and sets a countdown from a row', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Vista de tabla' }).click();
    const tableRow = page.getByRole('row', { name: 'Escribir el guion' });
    await tableRow.waitFor();
    assert.equal(await page.getByRole('columnheader', { name: 'Actividad', exact: true }).count(), 1);
    await tableRow.getByRole('button', { name: 'Acciones' }).click();
    await page.getByRole('menuitem', { name: 'Temporizador' }).click();
    await page.getByRole('button', { name: '15 min' }).click();
    await page.waitForFunction(() => true);
    assert.equal((await taskNamed('Escribir el guion')).timerMs, 15 * 60_000);
    await screenshot(page, 'home-table-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('drags a kanban card to another status, which is stored', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Vista kanban' }).click();
    const card = page.locator('article.kanban-card', { hasText: 'Escribir el guion' });
    await card.dragTo(page.locator('section.kanban-column', { hasText: 'En proceso' }));
    await page
      .locator('section.kanban-column', { hasText: 'En proceso' })
      .locator('article', { hasText: 'Escribir el guion' })
      .waitFor();
    assert.equal((await taskNamed('Escribir el guion')).statusId, EN_PROCESO);
    // Keyboard: Alt+→ moves the focused card to the next column, which is final here.
    await page.locator('article.kanban-card', { hasText: 'Escribir el guion' }).focus();
    await page.keyboard.press('Alt+ArrowRight');
    await page.waitForFunction(async () => true);
    await page
      .locator('section.kanban-column', { hasText: 'Finalizada' })
      .locator('article', { hasText: 'Escribir el guion' })
      .waitFor();
    assert.equal((await taskNamed('Escribir el guion')).done, true);
    await screenshot(page, 'home-kanban-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('edits a card in place and sets its countdown from its menu', { skip: SKIP_REASON }, async () => {
    const card = (text) => page.locator('article.kanban-card', { hasText: text });
    await card('Llamar a Marta').getByRole('button', { name: 'Acciones' }).click();
    await page.getByRole('menuitem', { name: 'Editar' }).click();
    const field = card('').getByRole('textbox', { name: 'Editar' });
    await field.fill('Llamar a Marta y a Luis');
    await page.keyboard.press('Enter');
    await card('Llamar a Marta y a Luis').waitFor();
    assert.ok(await taskNamed('Llamar a Marta y a Luis'));
    assert.equal(await page.getByRole('dialog').count(), 0, 'editing opens no detail');
    await card('Llamar a Marta y a Luis').getByRole('button', { name: 'Acciones' }).click();
    await page.getByRole('menuitem', { name: 'Temporizador' }).click();
    await card('Llamar a Marta y a Luis').getByRole('button', { name: '15 min' }).click();
    await card('Llamar a Marta y a Luis').locator('.row-timer').waitFor({ state: 'detached' });
    await card('Llamar a Marta y a Luis').getByText('00:15:00').waitFor();
    assert.equal((await taskNamed('Llamar a Marta y a Luis')).timerMs, 15 * 60_000);
    // Back to its first text, which the later checks look for.
    await call('editTask', { id: (await taskNamed('Llamar a Marta y a Luis')).id, text: 'Llamar a Marta' });
    await card('Llamar a Marta').filter({ hasNotText: 'Luis' }).waitFor();
  });

  it('creates, reorders and deletes a status in the structure panel', { skip: SKIP_REASON }, async () => {
    await page.locator('.home-header').getByRole('button', { name: 'Opciones' }).click();
    await page.getByRole('menuitem', { name: 'Gestionar espacio' }).click();
    const panel = page.getByRole('dialog');
    await panel.getByRole('textbox', { name: 'Nuevo status…' }).fill('Bloqueada');
    await page.keyboard.press('Enter');
    await panel.getByText('Bloqueada').waitFor();
    const names = async () => (await call('listStatuses', { spaceId: SEED })).map((s) => s.name);
    assert.deepEqual(await names(), ['Inicio', 'En proceso', 'Bloqueada', 'Finalizada']);
    await panel.locator('li', { hasText: 'Bloqueada' }).getByRole('button', { name: 'Subir' }).click();
    await page.waitForFunction(() => true);
    assert.deepEqual(await names(), ['Inicio', 'Bloqueada', 'En proceso', 'Finalizada']);
    await screenshot(page, 'structure-panel-light-es');
    await panel.locator('li', { hasText: 'Bloqueada' }).getByRole('button', { name: 'Eliminar' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Eliminar' }).click();
    await panel.getByText('Bloqueada').waitFor({ state: 'detached' });
    assert.deepEqual(await names(), ['Inicio', 'En proceso', 'Finalizada']);
    await page.keyboard.press('Escape');
  });

  it('lists the open activities of one priority across spaces', { skip: SKIP_REASON }, async () => {
    const other = await call('createSpace', { name: 'Casa' });
    await call('addTask', { ownerId: '', spaceId: other.id, text: 'Pagar la luz', priority: 'urgent' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Firmar', priority: 'urgent' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Ordenar fotos', priority: 'low' });
    // A space made outside this window reaches the sidebar with the next read of the spaces.
    await page.reload();
    await page.getByRole('button', { name: /^Urgente/ }).click();
    await page.waitForFunction(() => location.search === '?priority=urgent');
    await page.getByText('Pagar la luz').waitFor();
    const text = await page.locator('.content').textContent();
    assert.match(text, /Firmar/);
    assert.doesNotMatch(text, /Ordenar fotos/);
    await screenshot(page, 'pending-urgent-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('goes back to a space seen before with the changes made while away', { skip: SKIP_REASON }, async () => {
    const space = (name) => page.locator('.space-list .space-main', { hasText: name });
    const casa = (await call('listSpaces')).find((x) => x.name === 'Casa');
    await space('Casa').click();
    await page.getByRole('button', { name: 'Vista de lista' }).click();
    await row('Pagar la luz').waitFor();
    await space('Personal').click();
    await row('Firmar').waitFor();
    // Made elsewhere while Casa is not shown: one created, one deleted, one renamed.
    await call('addTask', { ownerId: '', spaceId: casa.id, text: 'Comprar pilas' });
    const [luz] = (await call('listSpaceTasks', { spaceId: casa.id })).filter((x) => x.text === 'Pagar la luz');
    const pilas = (await call('listSpaceTasks', { spaceId: casa.id })).find((x) => x.text === 'Comprar pilas');
    await call('editTask', { id: pilas.id, text: 'Comprar pilas AA' });
    await call('removeTask', { id: luz.id });
    await space('Casa').click();
    await row('Comprar pilas AA').waitFor();
    assert.equal(await row('Pagar la luz').count(), 0);
    await space('Personal').click();
    await row('Firmar').waitFor();
    // Back where the next check starts: the list of one priority.
    await page.getByRole('button', { name: /^Urgente/ }).click();
    await page.waitForFunction(() => location.search === '?priority=urgent');
  });

  it('draws the views in dark mode', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Inicio', exact: true }).click();
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).click();
    await page.getByRole('button', { name: 'Vista de lista' }).click();
    await row('Firmar').waitFor();
    await screenshot(page, 'home-list-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Vista de tabla' }).click();
    await page.getByRole('table', { name: 'Actividades' }).first().waitFor();
    await screenshot(page, 'home-table-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Vista kanban' }).click();
    await screenshot(page, 'home-kanban-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.locator('.home-header').getByRole('button', { name: 'Opciones' }).click();
    await page.getByRole('menuitem', { name: 'Gestionar espacio' }).click();
    await page.getByRole('dialog').getByText('Bloques').first().waitFor();
    // Once the panel has finished sliding in.
    await page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    );
    await screenshot(page, 'structure-panel-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: /^Pendientes/ }).click();
    await page.waitForFunction(() => location.search === '?pending=1');
    await page.getByText('Pagar la luz').or(page.getByText('Firmar')).first().waitFor();
    await screenshot(page, 'pending-all-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Inicio', exact: true }).click();
  });

  it('puts sort and details in one view menu on a narrow window', { skip: SKIP_REASON }, async () => {
    await page.setViewportSize({ width: 640, height: 800 });
    await page.getByRole('button', { name: 'Vista de lista' }).click();
    await row('Firmar').waitFor();
    assert.equal(await page.getByRole('button', { name: /^Ordenar por/ }).count(), 0);
    await page.getByRole('button', { name: 'Opciones de vista' }).click();
    await page.getByRole('menuitem', { name: 'Ordenar: Más recientes' }).click();
    await page
      .getByRole('menuitemradio', { name: 'Nombre' })
      .or(page.getByRole('menuitem', { name: 'Nombre' }))
      .click();
    const labels = () =>
      page.evaluate(() => [...document.querySelectorAll('article.task-row')].map((r) => r.getAttribute('aria-label')));
    await page.waitForFunction(
      () => document.querySelector('article.task-row')?.getAttribute('aria-label') === 'Revisar contrato',
    );
    // The block's group first, then "Sin bloque", each by name.
    assert.deepEqual(await labels(), ['Revisar contrato', 'Firmar', 'Llamar a Marta', 'Ordenar fotos']);
    await screenshot(page, 'home-list-narrow-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Opciones de vista' }).click();
    await page.getByRole('menuitem', { name: 'Ordenar: Nombre' }).click();
    await page
      .getByRole('menuitemradio', { name: 'Más recientes' })
      .or(page.getByRole('menuitem', { name: 'Más recientes' }))
      .click();
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('speaks English in every view', { skip: SKIP_REASON }, async () => {
    await page.goto(new URL('/configuracion/idioma', server.url).href);
    await page.getByRole('button', { name: /English/ }).click();
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Switch to light mode' }).click();
    for (const [view, name] of [
      ['List view', 'home-list-light-en'],
      ['Table view', 'home-table-light-en'],
      ['Kanban view', 'home-kanban-light-en'],
    ]) {
      await page.getByRole('button', { name: view }).click();
      await page.getByRole('button', { name: view, pressed: true }).waitFor();
      await page.getByRole('heading', { name: 'Activities' }).or(page.getByText('No status')).first().waitFor();
      await page.waitForFunction(() =>
        document
          .getAnimations()
          .every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
      );
      await screenshot(page, name);
    }
    await page.getByRole('button', { name: 'List view' }).click();
  });

  it('logged no error in the page', { skip: SKIP_REASON }, () => {
    assert.deepEqual(errors, []);
  });
});
