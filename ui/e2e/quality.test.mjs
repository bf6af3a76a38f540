/* global document, window, getComputedStyle */
// The faults a demanding first week finds, each checked the way a person meets it: the welcome
// card at the default window, the narrow window's way to the spaces and lists, a field typed in
// while a space loads, and where the keyboard's focus goes after each action.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';

describe('interface quality', () => {
  let server;
  let browser;
  let ws;
  let nextId = 1;
  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args });
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  const add = (text, options = {}) => call('addTask', { ownerId: '', spaceId: SEED, text, ...options });
  const focusedText = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return 'the page';
      return el.getAttribute('aria-label') || el.textContent.trim();
    });
  // The focus settles after the action's own work: it is read until it is there, or a second has passed.
  const focusSettles = async (page, expected) => {
    let seen;
    for (let i = 0; i < 20; i++) {
      seen = await focusedText(page);
      if (seen === expected) return;
      await page.waitForTimeout(50);
    }
    assert.equal(seen, expected);
  };
  const open = async (viewport = { width: 1280, height: 800 }, { guest = true } = {}) => {
    const page = await (guest ? browser : guestless).newPage({ viewport });
    await page.goto(server.url);
    return page;
  };
  let guestless;

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    browser = await launchChromium();
    guestless = await launchChromium({ guest: false });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await guestless?.close().catch(() => undefined);
    await server?.stop();
  });

  it('shows the whole welcome card in the default 800 × 600 window', { skip: SKIP_REASON }, async () => {
    for (const scheme of ['light', 'dark']) {
      const page = await open({ width: 800, height: 600 }, { guest: false });
      await page.emulateMedia({ colorScheme: scheme });
      await page.getByRole('heading', { name: 'Bienvenido a Pluro' }).waitFor({ timeout: 20_000 });
      const guest = page.getByRole('button', { name: 'Entrar sin cuenta' });
      const box = await guest.boundingBox();
      assert.ok(box.y + box.height <= 600 - 16, `"Entrar sin cuenta" ends at ${box.y + box.height}`);
      const scrolls = await page.locator('main.welcome').evaluate((el) => el.scrollHeight > el.clientHeight);
      assert.equal(scrolls, false, 'the welcome screen scrolls');
      await screenshot(page, `quality-welcome-800-${scheme}-es`);
      await page.close();
    }
  });

  it('reaches every place of the sidebar from the narrow window, by keyboard', { skip: SKIP_REASON }, async () => {
    await add('Regar las plantas', { priority: 'urgent' });
    const page = await open({ width: 640, height: 600 });
    await page.locator('article.task-row').first().waitFor({ timeout: 20_000 });
    const menu = page.getByRole('button', { name: 'Espacios y listas' });
    await menu.focus();
    await page.keyboard.press('Enter');
    const drawer = page.getByRole('region', { name: 'Espacios y listas' });
    await drawer.waitFor();
    await screenshot(page, 'quality-narrow-drawer-light-es');
    // Escape closes it and the focus goes back to the button.
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
    await focusSettles(page, 'Espacios y listas');

    // The priority list.
    await page.keyboard.press('Enter');
    await drawer.getByRole('button', { name: /^Urgente/ }).focus();
    await page.keyboard.press('Enter');
    await drawer.waitFor({ state: 'detached' });
    await page.waitForURL(/priority=urgent/);
    await page.locator('.pending-row', { hasText: 'Regar las plantas' }).waitFor();
    await focusSettles(page, 'Espacios y listas');

    // A new space, named and chosen without the pointer.
    await page.keyboard.press('Enter');
    await drawer.getByRole('button', { name: 'Crear espacio' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.type('Casa');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Casa', level: 1 }).waitFor();
    await drawer.waitFor({ state: 'detached' });
    await focusSettles(page, 'Espacios y listas');

    // And back to another space.
    await page.keyboard.press('Enter');
    await drawer.getByRole('button', { name: /^Personal/ }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Personal', level: 1 }).waitFor();
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth), true);
    await page.close();
  });

  it('keeps the text typed in the quick-add field while the space first loads', { skip: SKIP_REASON }, async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // The space's rows arrive half a second late, as with a large space on a slow disk.
    await page.addInitScript(() => {
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (typeof data === 'string' && data.includes('"listSpaceTasksCompact"'))
          setTimeout(() => send.call(this, data), 500);
        else send.call(this, data);
      };
    });
    await page.goto(server.url);
    const input = page.getByRole('textbox', { name: 'Nueva actividad' });
    await input.waitFor({ timeout: 20_000 });
    assert.equal(await page.locator('article.task-row').count(), 0, 'the rows came before the field could be used');
    await page.keyboard.press('n');
    await page.keyboard.type('Pedir cita al dentista');
    await page.locator('article.task-row').first().waitFor();
    assert.equal(await input.inputValue(), 'Pedir cita al dentista');
    assert.equal(await input.evaluate((el) => el === document.activeElement), true);
    await page.close();
  });

  it('keeps the focus on the control that acted, or the row that was open', { skip: SKIP_REASON }, async () => {
    for (const text of ['Primera', 'Segunda', 'Tercera']) await add(text);
    const page = await open();
    const row = (text) => page.locator('article.task-row', { hasText: text });
    await row('Tercera').waitFor({ timeout: 20_000 });

    // A space created from the sidebar: its row takes the focus.
    await page.getByRole('button', { name: 'Crear espacio' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.type('Trabajo');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Trabajo', level: 1 }).waitFor();
    assert.equal(
      await page.evaluate(
        () => document.activeElement?.closest('.space-row')?.querySelector('.space-name')?.textContent,
      ),
      'Trabajo',
    );
    // Escape on an empty name gives the focus back to the button.
    await page.getByRole('button', { name: 'Crear espacio' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await focusSettles(page, 'Crear espacio');
    await page.locator('.space-main', { hasText: 'Personal' }).click();
    await row('Tercera').waitFor();

    // Completed with Space: the row leaves and the next row's check has the focus.
    await row('Segunda').getByRole('checkbox', { name: 'Marcar como completada' }).focus();
    await page.keyboard.press('Space');
    await row('Segunda').waitFor({ state: 'detached' });
    const focused = await page.evaluate(() => ({
      check: document.activeElement?.classList.contains('done-check'),
      row: document.activeElement?.closest('article')?.getAttribute('aria-label'),
    }));
    assert.equal(focused.check, true);
    assert.notEqual(focused.row, 'Segunda');

    // Undone from the completed section: the activity's own check, back in the list, has the focus.
    await page.getByRole('button', { name: /Completadas hoy/ }).click();
    await page.locator('.completed-row', { hasText: 'Segunda' }).getByRole('button', { name: 'Deshacer' }).focus();
    await page.keyboard.press('Enter');
    await row('Segunda').waitFor();
    await page.waitForFunction(
      () => document.activeElement?.closest('article')?.getAttribute('aria-label') === 'Segunda',
    );

    // The detail, opened with Enter and closed with Escape, gives the focus back to its row.
    await row('Primera').locator('.row-text').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await focusSettles(page, 'Primera');
    await page.close();
  });

  it(
    'moves a kanban card by keyboard or from its menu, and the card keeps the focus',
    { skip: SKIP_REASON },
    async () => {
      await add('Mover la tarjeta');
      const page = await open();
      await page.locator('article.task-row').first().waitFor({ timeout: 20_000 });
      await page.getByRole('button', { name: 'Vista kanban' }).click();
      const column = (name) => page.getByRole('region', { name, exact: true });
      const card = (name) => column(name).locator('article.kanban-card', { hasText: 'Mover la tarjeta' });
      await card('Inicio').focus();
      assert.match(await card('Inicio').getAttribute('aria-keyshortcuts'), /Alt\+ArrowRight/);
      await page.keyboard.press('Alt+ArrowRight');
      await card('En proceso').waitFor();
      await page.waitForFunction(() => document.activeElement?.classList.contains('kanban-card'));
      assert.equal(await focusedText(page), 'Mover la tarjeta');

      // The card menu offers the status, and names the keys.
      await card('En proceso').getByRole('button', { name: 'Acciones' }).click();
      await page.getByRole('menuitem', { name: 'Estado' }).focus();
      await page.keyboard.press('ArrowRight');
      const statuses = page.getByRole('menu', { name: 'Estado', exact: true });
      await statuses.getByText('Alt + ← / →', { exact: false }).waitFor();
      await screenshot(page, 'quality-kanban-menu-light-es');
      await statuses.getByRole('menuitem', { name: 'Inicio' }).click();
      await card('Inicio').waitFor();
      await page.close();
    },
  );

  it(
    'passes through a note with Tab, and indents a list item with Tab only while writing in it',
    { skip: SKIP_REASON },
    async () => {
      const task = await add('Lista de la compra');
      await call('updateTaskDetails', { id: task.id, notes: '- uno\n- dos' });
      const page = await open();
      await page.locator('article.task-row', { hasText: 'Lista de la compra' }).locator('.row-text').click();
      const detail = page.getByRole('dialog');
      const notes = detail.getByRole('textbox', { name: 'Notas' });
      await notes.locator('li', { hasText: 'dos' }).waitFor({ timeout: 20_000 });

      // Tabbing from the frame: into the note, and on out of it, changing nothing.
      let reached = false;
      for (let i = 0; i < 30 && !reached; i++) {
        await page.keyboard.press('Tab');
        reached = await notes.evaluate((el) => el.contains(document.activeElement));
      }
      assert.equal(reached, true, 'Tab never reached the note');
      await page.keyboard.press('Tab');
      assert.equal(await notes.evaluate((el) => el.contains(document.activeElement)), false, 'Tab stayed in the note');
      assert.equal(await notes.locator('li li').count(), 0);
      await page.waitForTimeout(200);
      assert.equal((await call('getTask', { id: task.id })).notes, '- uno\n- dos');

      // Writing in the last item, Tab nests it; Escape ends the writing and the next Tab leaves.
      await notes.locator('li', { hasText: 'dos' }).locator('p').click();
      await page.keyboard.press('End');
      await page.keyboard.press('Tab');
      await notes.locator('li li', { hasText: 'dos' }).waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await detail.isVisible(), true, 'Escape in the note closed the detail');
      await page.keyboard.press('Tab');
      assert.equal(await notes.evaluate((el) => el.contains(document.activeElement)), false);
      assert.equal(await notes.locator('li li').count(), 1);
      await page.close();
    },
  );

  it(
    "shows the agenda chips' titles by whole words, and keeps an overdue date apart from its title",
    { skip: SKIP_REASON },
    async () => {
      const day = 86_400_000;
      await add('Pagar la factura del gas', { dueAt: Date.now() - 3 * day });
      await add('Medir la ventana del salón', { dueAt: Date.now() + 2 * day });
      const page = await open();
      await page.goto(new URL('/agenda', server.url).href);
      const chip = page.locator('.agenda-chip-text', { hasText: 'Pagar la factura' }).first();
      await chip.waitFor({ timeout: 20_000 });
      await screenshot(page, 'quality-agenda-month-light-es');
      // The first word of every chip's title shows whole.
      const cut = await page.locator('.agenda-chip-text').evaluateAll((chips) =>
        chips
          .filter((el) => {
            const text = el.firstChild;
            const word = text.textContent.split(' ')[0];
            const range = document.createRange();
            range.setStart(text, 0);
            range.setEnd(text, word.length);
            return range.getBoundingClientRect().right > el.getBoundingClientRect().right + 0.5;
          })
          .map((el) => el.textContent),
      );
      assert.deepEqual(cut, []);

      await page.getByRole('radio', { name: 'Lista' }).click();
      const row = page.locator('.agenda-row', { hasText: 'Pagar la factura del gas' });
      await row.waitFor();
      await screenshot(page, 'quality-agenda-list-light-es');
      const dayBox = await row.locator('.agenda-row-day').evaluate((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return range.getBoundingClientRect().right;
      });
      const titleBox = await row.locator('.agenda-row-text').boundingBox();
      assert.ok(dayBox + 4 <= titleBox.x, `the day ends at ${dayBox}, the title starts at ${titleBox.x}`);
      await page.close();
    },
  );

  it('filters the focus chooser as one types, and Enter takes the first match', { skip: SKIP_REASON }, async () => {
    for (let i = 1; i <= 30; i++) await add(`Tarea de relleno número ${i} con un título bastante largo`);
    await add('Llamar al dentista');
    const page = await open();
    await page.goto(new URL('/focus', server.url).href);
    await page.getByRole('button', { name: '¿En qué vas a trabajar?' }).click();
    const search = page.getByRole('searchbox', { name: 'Buscar actividad…' });
    await search.waitFor();
    assert.equal(await search.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.type('dentista');
    assert.deepEqual(await page.getByRole('menuitemradio').allTextContents(), ['Llamar al dentista']);
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: /Llamar al dentista/ }).waitFor();
    await page.close();
  });

  it("tells each row's controls apart by their activity", { skip: SKIP_REASON }, async () => {
    const page = await open();
    await page.locator('article.task-row').nth(3).waitFor({ timeout: 20_000 });
    const described = (name) =>
      page
        .locator('article.task-row')
        .getByRole(name === 'Marcar como completada' ? 'checkbox' : 'button', { name, exact: true })
        .evaluateAll((els) =>
          els.map((el) => document.getElementById(el.getAttribute('aria-describedby') ?? '')?.textContent ?? ''),
        );
    for (const name of ['Iniciar', 'Marcar como completada', 'Acciones']) {
      const descriptions = await described(name);
      assert.ok(descriptions.length >= 4, `${name}: ${descriptions.length} controls`);
      assert.equal(descriptions.includes(''), false, `a "${name}" names no activity`);
      assert.equal(new Set(descriptions).size, descriptions.length, `two "${name}" name the same activity`);
    }
    await page.close();
  });

  it(
    "fits the window-mode detail's feed filters and comment field in its side column",
    { skip: SKIP_REASON },
    async () => {
      await add('Ordenar el trastero');
      const page = await open();
      await page.evaluate(() => localStorage.setItem('mirel-detalle-modo', 'ventana'));
      await page.reload();
      await page.locator('article.task-row .row-text').first().click();
      const side = page.locator('.detail-side');
      await side.waitFor({ timeout: 20_000 });
      const fit = await side.evaluate((column) => {
        const box = column.getBoundingClientRect();
        const segments = [...column.querySelectorAll('.feed-filter .segment')];
        const outside = segments
          .filter((el) => el.getBoundingClientRect().right > box.right)
          .map((el) => el.textContent);
        const field = column.querySelector('.feed-composer textarea');
        const style = getComputedStyle(field);
        const lines =
          (field.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) /
          parseFloat(style.lineHeight);
        return { outside, lines: Math.round(lines) };
      });
      assert.deepEqual(fit, { outside: [], lines: 1 });
      await screenshot(page, 'quality-detail-window-light-es');
      await page.evaluate(() => localStorage.removeItem('mirel-detalle-modo'));
      await page.close();
    },
  );

  it(
    'adds an activity with a due date, starts its clock and checks in, all from the keyboard',
    { skip: SKIP_REASON },
    async () => {
      const page = await open();
      await page.getByRole('textbox', { name: 'Nueva actividad' }).waitFor({ timeout: 20_000 });
      await page.locator('body').press('n');
      await page.keyboard.type('Pagar el alquiler');
      // Tab along the option row to the date, pick tomorrow, and go back to the field to create it.
      for (let i = 0; i < 10 && (await focusedText(page)) !== 'Fecha'; i++) await page.keyboard.press('Tab');
      assert.equal(await focusedText(page), 'Fecha');
      await page.keyboard.press('Enter');
      const tomorrowItem = page.getByRole('menuitem', { name: /Mañana/ });
      await tomorrowItem.waitFor();
      // Down the menu until tomorrow's item itself holds the focus (the menu opens focused on
      // its first item or on itself, whose text holds every item's).
      const onTomorrow = () => tomorrowItem.evaluate((item) => item === document.activeElement);
      for (let i = 0; i < 6 && !(await onTomorrow()); i++) {
        await page.keyboard.press('ArrowDown');
        await page.waitForTimeout(50);
      }
      assert.equal(await onTomorrow(), true, 'the keyboard reached "Mañana"');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: /^Fecha: / }).waitFor();
      for (let i = 0; i < 10 && (await focusedText(page)) !== 'Nueva actividad'; i++)
        await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Enter');
      const row = page.locator('article.task-row', { hasText: 'Pagar el alquiler' });
      await row.waitFor();
      const tomorrow = new Date();
      tomorrow.setDate(tomorrow.getDate() + 1);
      const tasks = await call('listSpaceTasks', { spaceId: SEED });
      assert.equal(
        new Date(tasks.find((x) => x.text === 'Pagar el alquiler').dueAt).toDateString(),
        tomorrow.toDateString(),
      );

      // Its clock starts from its own button, which keeps the focus as it turns into "Pausar".
      await row.getByRole('button', { name: 'Iniciar' }).focus();
      await page.keyboard.press('Enter');
      await row.getByRole('button', { name: 'Pausar' }).waitFor();
      await focusSettles(page, 'Pausar');
      await page.keyboard.press('Enter');
      await row.getByRole('button', { name: 'Reanudar' }).waitFor();

      // Checking in from the home strip.
      await page.getByRole('button', { name: 'Marcar entrada' }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Marcar salida' }).waitFor();
      await focusSettles(page, 'Marcar salida');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Nueva sesión' }).waitFor();
      await page.close();
    },
  );
});
