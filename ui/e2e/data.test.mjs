/* global document, window */
// The data and trash sections of the settings in Chromium against `pluro serve`: the
// spreadsheet written through an answered save dialog and read back by a real spreadsheet
// reader, a refused export that leaves the earlier file alone, texts a workbook cannot hold,
// the JSON backup exported and imported into a fresh data folder, the trash restoring an
// activity with its subtasks and deleting for good, and expired trash gone once the program
// starts a month later. Screenshots of both sections, light and dark, Spanish and English.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';
import { KEYRING_WRAPPER, SERVICE_SKIP_REASON, startService } from './service.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';
const DAY = 86_400_000;
// Where the scripted save dialogs answer: one line per dialog, in the order the tests open them.
const PREPARED = mkdtempSync(join(tmpdir(), 'pluro-e2e-data-'));
const SHEET = join(PREPARED, 'actividades.xlsx');
const ODD_SHEET = join(PREPARED, 'raros.xlsx');
const BACKUP = join(PREPARED, 'pluro-datos.json');
const CALENDAR = join(PREPARED, 'pluro-calendario.ics');
// Debian's Python, where Debian's spreadsheet reader (python3-openpyxl) is installed.
const PYTHON = process.env.PLURO_PYTHON || '/usr/bin/python3';

/** The workbook as a spreadsheet reader sees it: sheet names, header style, widths, rows. */
function readWorkbook(path) {
  const script = `
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
head = sheet['A1']
print(json.dumps({
  'sheets': book.sheetnames,
  'bold': head.font.bold,
  'fill': head.fill.fgColor.rgb,
  'color': head.font.color.rgb,
  'widthA': sheet.column_dimensions['A'].width,
  'widthG': sheet.column_dimensions['G'].width,
  'types': sorted({c.data_type for row in sheet.iter_rows() for c in row if c.value is not None}),
  'rows': [[c.value if c.value is not None else '' for c in row] for row in sheet.iter_rows()],
}))
`;
  return JSON.parse(execFileSync(PYTHON, ['-c', script, path], { encoding: 'utf8' }));
}

async function openBridge(server) {
  const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
  assert.ok(opened.ws, opened.refused);
  let nextId = 1;
  const ws = opened.ws;
  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args });
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  return { ws, call };
}

const at = (hours, minutes) => {
  const d = new Date();
  d.setHours(hours, minutes, 0, 0);
  return d.getTime();
};

describe('data and trash settings', () => {
  let server;
  let browser;
  let page;
  let ws;
  let call;
  const errors = [];
  const pageAt = (path) => {
    const address = new URL(path, server.url);
    address.search = new URL(server.url).search;
    return address.href;
  };
  const taskNamed = async (text) => (await call('listTasks')).find((x) => x.text === text);
  const button = (name) => page.getByRole('button', { name, exact: true });
  const result = () => page.locator('.settings-result');
  /** Shows a section in a language, colour scheme and width, and keeps its picture. */
  const look = async (slug, name, { language = 'es', scheme = 'light', width = 1280 } = {}) => {
    await call('setLanguage', { language });
    await page.setViewportSize({ width, height: 800 });
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(pageAt(`/configuracion/${slug}`));
    await page.locator('.settings-section').waitFor({ timeout: 20_000 });
    await page.locator('.trash-loading').waitFor({ state: 'detached' });
    if (slug === 'datos') await page.locator('.storage-figure', { hasNotText: '—' }).last().waitFor();
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    const scrolls = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    assert.equal(scrolls, false, `${name} scrolls sideways`);
    await screenshot(page, name);
  };

  before(async () => {
    if (SKIP_REASON) return;
    writeFileSync(join(PREPARED, 'answers.txt'), [SHEET, SHEET, ODD_SHEET, BACKUP, CALENDAR, ''].join('\n'));
    server = await startServe({ env: { PLURO_TEST_DIALOG_ANSWERS: join(PREPARED, 'answers.txt') } });
    ({ ws, call } = await openBridge(server));
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
    rmSync(PREPARED, { recursive: true, force: true });
  });

  it('shows an empty trash and refuses to export nothing', { skip: SKIP_REASON }, async () => {
    await look('papelera', 'trash-empty-light-es');
    await page.getByText('La papelera está vacía.').waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    await look('papelera', 'trash-empty-dark-en', { language: 'en', scheme: 'dark' });
    await page.getByText('The trash is empty.').waitFor();
    await look('papelera', 'trash-empty-light-en-860', { language: 'en', width: 860 });
    await look('papelera', 'trash-empty-dark-es-860', { scheme: 'dark', width: 860 });

    await look('datos', 'data-empty-light-es');
    await button('Exportar').first().click();
    await result().getByText('No hay actividades para exportar.').waitFor();
  });

  it(
    'writes the spreadsheet a reader opens with the rows as the interface says them',
    { skip: SKIP_REASON },
    async () => {
      const tag = await call('createTag', { ownerId: '', spaceId: SEED, name: 'cliente' });
      await call('addTask', { ownerId: '', spaceId: SEED, text: 'Sin empezar' });
      await call('addTask', { ownerId: '', spaceId: SEED, text: 'Informe trimestral' });
      const report = await taskNamed('Informe trimestral');
      // Started at 09:05 and paused after 1 h 2 min 3 s, never finished.
      await call('insertTask', {
        task: {
          ...report,
          id: crypto.randomUUID(),
          text: 'Informe pausado',
          startedAt: at(9, 5),
          elapsedMs: 3_723_000,
        },
      });
      await call('setTaskTags', { taskId: report.id, tagIds: [tag.id] });
      const statuses = await call('listStatuses', { spaceId: SEED });
      await call('setTaskStatus', { id: report.id, statusId: statuses[1].id });

      await look('datos', 'data-light-es');
      assert.deepEqual(await seriousViolations(page), []);
      await button('Exportar').first().click();
      await result().getByText(`Exportado a ${SHEET}`).waitFor();
      // The focus stays where the person left it when the dialog closed.
      assert.equal(
        await button('Exportar')
          .first()
          .evaluate((e) => e === document.activeElement),
        true,
      );
      await screenshot(page, 'data-exported-light-es');

      const book = readWorkbook(SHEET);
      assert.deepEqual(book.sheets, ['Actividades']);
      assert.deepEqual(book.rows[0], ['Actividad', 'Status', 'Progreso', 'Tags', 'Inicio', 'Fin', 'Tiempo']);
      assert.equal(book.bold, true);
      assert.equal(book.fill, 'FF2563EB');
      assert.equal(book.color, 'FFFFFFFF');
      assert.ok(Math.round(book.widthA) === 45 || Math.round(book.widthA) === 44, `width A ${book.widthA}`);
      assert.deepEqual(book.types, ['s']); // every cell a text, times included
      const byText = new Map(book.rows.slice(1).map((row) => [row[0], row]));
      const paused = byText.get('Informe pausado');
      assert.equal(paused[2], 'Pausada');
      assert.match(paused[4], /^0?9.05/);
      assert.equal(paused[5], '');
      assert.equal(paused[6], '01:02:03');
      assert.deepEqual(byText.get('Sin empezar').slice(2), ['Sin iniciar', '', '', '', '']);
      assert.deepEqual(byText.get('Informe trimestral').slice(1, 4), [statuses[1].name, 'Sin iniciar', 'cliente']);
      assert.equal(book.rows.length, 4);
    },
  );

  it('leaves the earlier file alone when the workbook refuses a text', { skip: SKIP_REASON }, async () => {
    const before = readFileSync(SHEET);
    // Four tags of 9,000 characters: their names together are more than a cell holds.
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Demasiadas etiquetas' });
    const heavy = await taskNamed('Demasiadas etiquetas');
    const tagIds = [];
    for (const letter of 'abcd') {
      tagIds.push((await call('createTag', { ownerId: '', spaceId: SEED, name: letter.repeat(9_000) })).id);
    }
    await call('setTaskTags', { taskId: heavy.id, tagIds });

    await page.reload();
    await button('Exportar').first().click();
    await result().and(page.locator('.is-error')).waitFor();
    await screenshot(page, 'data-refused-light-es');
    assert.ok(readFileSync(SHEET).equals(before), 'the chosen file was overwritten');
    assert.equal(readWorkbook(SHEET).rows.length, 4);

    await call('deleteTask', { id: heavy.id });
    await call('purgeTask', { id: heavy.id });
  });

  it('leaves out the characters a workbook cannot hold', { skip: SKIP_REASON }, async () => {
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Raro\uFFFF\uFFFE\u0001\u001f fin' });
    await page.reload();
    await button('Exportar').first().click();
    await result().getByText(`Exportado a ${ODD_SHEET}`).waitFor();
    const texts = readWorkbook(ODD_SHEET).rows.map((row) => row[0]);
    assert.ok(texts.includes('Raro fin'), texts.join(' | '));
    await call('deleteTask', { id: (await taskNamed('Raro\uFFFF\uFFFE\u0001\u001f fin')).id });
  });

  it('restores a deleted activity from the trash with its subtasks', { skip: SKIP_REASON }, async () => {
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Mudanza' });
    const move = await taskNamed('Mudanza');
    await call('addSubtask', { parentId: move.id, text: 'Cajas' });
    await call('addSubtask', { parentId: move.id, text: 'Camión' });
    await call('deleteTask', { id: move.id });
    assert.equal(await taskNamed('Cajas'), undefined);

    await look('papelera', 'trash-light-es');
    const row = page.locator('.trash-row', { hasText: 'Mudanza' });
    await row.getByText(/con 2 subtareas · Quedan 30 días$/).waitFor();
    await page.locator('.card-title', { hasText: '2 actividades borradas' }).waitFor();
    assert.deepEqual(await seriousViolations(page), []);
    await look('papelera', 'trash-dark-en', { language: 'en', scheme: 'dark' });
    await look('papelera', 'trash-light-en-860', { language: 'en', width: 860 });
    await look('papelera', 'trash-dark-es-860', { scheme: 'dark', width: 860 });
    await look('papelera', 'trash-light-es-640', { width: 640 });
    await look('papelera', 'trash-light-es');

    await row.getByRole('button', { name: 'Restaurar' }).click();
    await row.waitFor({ state: 'detached' });
    for (const text of ['Mudanza', 'Cajas', 'Camión']) assert.ok(await taskNamed(text), `${text} is back`);
    assert.equal((await taskNamed('Cajas')).parentId, move.id);
  });

  it('deletes for good only after asking once more', { skip: SKIP_REASON }, async () => {
    const remaining = page.locator('.trash-row', { hasText: 'Raro' });
    await remaining.getByRole('button', { name: 'Eliminar del todo' }).click();
    const sure = remaining.getByRole('button', { name: '¿Seguro?' });
    await sure.waitFor();
    assert.equal(await sure.evaluate((e) => e === document.activeElement), true);
    // Leaving it cancels.
    await page.keyboard.press('Tab');
    await remaining.getByRole('button', { name: 'Eliminar del todo' }).waitFor();

    await remaining.getByRole('button', { name: 'Eliminar del todo' }).click();
    await sure.click();
    await page.getByText('La papelera está vacía.').waitFor();
    assert.deepEqual(await call('listTrash', { cutoff: 0 }), []);
  });

  it(
    'exports the JSON backup that a fresh data folder imports with the same activities',
    {
      skip: SKIP_REASON,
    },
    async () => {
      await look('datos', 'data-dark-en', { language: 'en', scheme: 'dark' });
      await look('datos', 'data-light-en-860', { language: 'en', width: 860 });
      await look('datos', 'data-dark-es-860', { scheme: 'dark', width: 860 });
      await look('datos', 'data-light-es-640', { width: 640 });
      await look('datos', 'data-light-es');
      await button('Exportar').nth(1).click();
      await result().getByText('Datos exportados en JSON.').waitFor();
      const backup = JSON.parse(readFileSync(BACKUP, 'utf8'));
      assert.equal(backup.app, 'pluro');
      assert.equal(backup.version, 2);
      const mine = (await call('listTasks')).map((t) => t.text).sort();
      assert.deepEqual(backup.tasks.map((t) => t.text).sort(), mine);

      const fresh = await startServe();
      const other = await openBridge(fresh);
      const freshPage = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      try {
        const address = new URL('/configuracion/datos', fresh.url);
        address.search = new URL(fresh.url).search;
        await freshPage.goto(address.href);
        const chooser = freshPage.locator('input[type=file]');
        for (let time = 0; time < 2; time++) {
          // The same file twice: the second import adds nothing and says the same count.
          await chooser.setInputFiles(BACKUP);
          await freshPage.getByText(`Importadas ${mine.length} actividades. Recargando la app…`).waitFor();
          await freshPage.waitForEvent('load', { timeout: 5_000 });
          await freshPage.locator('.settings-section').waitFor();
        }
        const imported = (await other.call('listTasks')).map((t) => t.text).sort();
        assert.deepEqual(imported, mine);
        const subtask = (await other.call('listTasks')).find((t) => t.text === 'Cajas');
        assert.equal(subtask.parentId, backup.tasks.find((t) => t.text === 'Mudanza').id);
      } finally {
        other.ws.terminate();
        await freshPage.close();
        await fresh.stop();
      }
    },
  );

  it('saves the calendar file of the open activities that have a date', { skip: SKIP_REASON }, async () => {
    const dated = await call('addTask', { ownerId: '', spaceId: SEED, text: 'Dentista, revisión' });
    await call('updateTaskDetails', { id: dated.id, dueAt: at(10, 30) + DAY });
    await look('datos', 'data-calendar-light-es');
    await page.getByRole('heading', { name: 'Calendario' }).waitFor();
    await button('Exportar').nth(2).click();
    await result().getByText('Calendario exportado.').waitFor();
    const file = readFileSync(CALENDAR, 'utf8');
    assert.match(file, /^BEGIN:VCALENDAR\r\n/);
    assert.ok(file.includes(`UID:${dated.id}@pluro\r\n`), file);
    assert.ok(file.includes('SUMMARY:Dentista\\, revisión\r\n'), file);
    assert.ok(!file.includes('SUMMARY:Sin empezar'), 'an activity without a date is left out');
    // Signed out, the card offers no feed address.
    assert.equal(await page.getByText('Suscribirse desde tu calendario').count(), 0);
  });

  it('finishes without errors in the page', { skip: SKIP_REASON }, () => {
    assert.deepEqual(errors, []);
  });
});

describe('trash expiry', () => {
  it('removes trash older than 30 days when the program starts', { skip: SKIP_REASON }, async () => {
    const first = await startServe();
    let second;
    try {
      const a = await openBridge(first);
      await a.call('addTask', { ownerId: '', spaceId: SEED, text: 'Vieja' });
      await a.call('addTask', { ownerId: '', spaceId: SEED, text: 'Reciente' });
      const tasks = await a.call('listTasks');
      const old = tasks.find((t) => t.text === 'Vieja');
      const recent = tasks.find((t) => t.text === 'Reciente');
      await a.call('deleteTask', { id: old.id });
      await a.call('deleteTask', { id: recent.id, now: Date.now() + 5 * DAY });
      a.ws.terminate();
      await first.stop({ keepData: true });

      // The same data folder, started as if a month and a day had passed; nothing opens the trash page.
      second = await startServe({ dataDir: first.dataDir, env: { PLURO_TEST_CLOCK_SHIFT_MS: String(31 * DAY) } });
      const b = await openBridge(second);
      const everything = await b.call('listTrash', { cutoff: 0 });
      assert.deepEqual(
        everything.map((item) => item.task.text),
        ['Reciente'],
      );
      assert.equal(await b.call('restoreTask', { id: old.id }), false);
      b.ws.terminate();
    } finally {
      await second?.stop();
      await first.stop();
    }
  });
});

const NO_SERVICE = SERVICE_SKIP_REASON;

describe('deleting for good while signed in', () => {
  it('purges only deletions that reached the service, syncing them first', { skip: NO_SERVICE }, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'pluro-service-'));
    let service = await startService({ folder });
    const port = new URL(service.url).port;
    const computer = await startServe({
      wrapper: KEYRING_WRAPPER,
      env: { PLURO_SERVER_URL: service.url },
    });
    const { ws, call } = await openBridge(computer);
    const browser = await launchChromium();
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    try {
      await call('signUp', { email: 'ana@example.com', password: 'una clave larga' });
      await call('addTask', { ownerId: '', spaceId: SEED, text: 'Borrador viejo' });
      const draft = (await call('listTasks')).find((t) => t.text === 'Borrador viejo');
      await call('syncNow');

      // Without the service the deletion cannot reach it, so it stays in the trash.
      await service.stop();
      await call('deleteTask', { id: draft.id });
      const address = new URL('/configuracion/papelera', computer.url);
      address.search = new URL(computer.url).search;
      await page.goto(address.href);
      const row = page.locator('.trash-row', { hasText: 'Borrador viejo' });
      await row.getByRole('button', { name: 'Eliminar del todo' }).click();
      await row.getByRole('button', { name: '¿Seguro?' }).click();
      await page
        .getByText('Hace falta conexión para borrarlas del todo: su borrado todavía no ha llegado al servidor.')
        .waitFor();
      await row.waitFor();
      assert.equal((await call('listTrash')).length, 1);

      // Back online: deleting for good sends the deletion first, then removes it here.
      service = await startService({ folder, port });
      await row.getByRole('button', { name: 'Eliminar del todo' }).click();
      await row.getByRole('button', { name: '¿Seguro?' }).click();
      await page.getByText('La papelera está vacía.').waitFor();
      assert.deepEqual(await call('listTrash', { cutoff: 0 }), []);
      assert.equal((await call('sessionState')).pending, 0);

      // The calendar feed: an address made here serves the synchronised due dates to any
      // calendar program, without signing in, until it is turned off.
      const dentist = await call('addTask', { ownerId: '', spaceId: SEED, text: 'Dentista' });
      await call('updateTaskDetails', { id: dentist.id, dueAt: Date.now() + DAY });
      await call('syncNow');
      const data = new URL('/configuracion/datos', computer.url);
      data.search = new URL(computer.url).search;
      await page.goto(data.href);
      await page.getByRole('button', { name: 'Crear dirección', exact: true }).click();
      const field = page.getByRole('textbox', { name: 'Dirección del calendario' });
      await field.waitFor();
      const feed = await field.inputValue();
      assert.ok(feed.startsWith(`${service.url}/feeds/`), feed);
      const served = await fetch(feed);
      assert.equal(served.status, 200);
      assert.match(served.headers.get('content-type'), /^text\/calendar/);
      assert.ok((await served.text()).includes('SUMMARY:Dentista\r\n'));
      await field.scrollIntoViewIfNeeded();
      await screenshot(page, 'data-calendar-feed-light-es');
      await page.getByRole('button', { name: 'Desactivar', exact: true }).click();
      await field.waitFor({ state: 'detached' });
      assert.equal((await fetch(feed)).status, 404);
    } finally {
      ws.terminate();
      await browser.close().catch(() => undefined);
      await computer.stop();
      await service.stop().catch(() => undefined);
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
