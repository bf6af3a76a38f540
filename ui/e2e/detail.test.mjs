/* global document, window */
// The activity detail in Chromium against `pluro serve` on a fresh data folder: opening it
// from the list, the title, the due-date, reminder and repeat pickers, subtasks, the window
// mode, closing, with screenshots of both modes in light and dark and one in English.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';
const TITLE = 'Preparar la demo del viernes';
// The folder the scripted file dialog answers from: its list names one prepared file.
const PREPARED = mkdtempSync(join(tmpdir(), 'pluro-e2e-files-'));
const PLAN = 'plano de planta.pdf';
const PLAN_BYTES = 2_345;

describe('activity detail', () => {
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
  const detail = () => page.locator('.detail');
  const title = () => detail().getByRole('textbox', { name: 'Título de la actividad' });
  const picker = (name) => page.locator('.picker', { has: page.locator('.picker-title', { hasText: name }) });
  /** Waits until the stored activity passes `check`. */
  const stored = async (text, check) => {
    for (let i = 0; i < 50; i++) {
      const task = await taskNamed(text);
      if (task && check(task)) return task;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`${text} never reached the expected state`);
  };
  /** Screenshots once the pop-ups and the frame have finished moving in. */
  const shot = async (name) => {
    await page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    );
    await screenshot(page, name);
  };
  /** Escape with the pointer resting outside the frame, so no tooltip is up to take the key first. */
  const escape = async () => {
    await page.mouse.move(4, 4);
    await page.keyboard.press('Escape');
  };
  const addProperty = async (name) => {
    await detail().getByRole('button', { name: 'Añadir propiedad' }).click();
    await page.getByRole('menuitem', { name: new RegExp(`^${name}`) }).click();
  };

  before(async () => {
    if (SKIP_REASON) return;
    writeFileSync(join(PREPARED, PLAN), Buffer.alloc(PLAN_BYTES, 7));
    writeFileSync(join(PREPARED, 'answers.txt'), `${PLAN}\n`);
    server = await startServe({ env: { PLURO_TEST_DIALOG_ANSWERS: join(PREPARED, 'answers.txt') } });
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    await call('createBlock', { ownerId: '', spaceId: SEED, name: 'Sprint 12' });
    await call('createTag', { ownerId: '', spaceId: SEED, name: 'cliente' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Preparar la demo' });
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Pedir presupuesto' });
    // Files attached on another computer: listed here without a local copy.
    const demo = await taskNamed('Preparar la demo');
    for (const [n, fileName, mimeType] of [
      [1, 'informe.pdf', 'application/pdf'],
      [2, 'boceto.png', 'image/png'],
    ]) {
      const id = `00000000-0000-4000-8000-0000000000a${n}`;
      await call('insertAttachment', { id, ownerId: '', taskId: demo.id, fileName, mimeType, localPath: null });
    }
    // Someone else added "Pedir presupuesto" and commented on it; the people directory (filled
    // by the service's member lists) knows her name. Written straight into the store, as a
    // sync would leave it.
    const budget = await taskNamed('Pedir presupuesto');
    execFileSync('sqlite3', [
      join(server.dataDir, 'mirel.db'),
      `PRAGMA busy_timeout = 5000;
       UPDATE tasks SET created_by = 'u-ana' WHERE id = '${budget.id}';
       INSERT INTO people (user_id, email, display_name, avatar, seen_at)
         VALUES ('u-ana', 'ana@example.com', 'Ana Ruiz', NULL, 1);
       INSERT INTO task_comments (id, owner_id, task_id, created_by, body, created_at, updated_at, sync_dirty, server_seq)
         VALUES ('c-ana', '', '${budget.id}', 'u-ana', 'Ya pedí dos presupuestos',
           CAST(strftime('%s','now') AS INTEGER) * 1000, CAST(strftime('%s','now') AS INTEGER) * 1000, 0, 7);`,
    ]);
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    await page.goto(server.url);
    await page.locator('article.task-row', { hasText: 'Preparar la demo' }).waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
    rmSync(PREPARED, { recursive: true, force: true });
  });

  it('opens from the list and saves the title when leaving it', { skip: SKIP_REASON }, async () => {
    await page.locator('article.task-row', { hasText: 'Preparar la demo' }).locator('.row-text').click();
    await detail().waitFor();
    assert.equal(await detail().evaluate((e) => e.classList.contains('is-panel')), true);
    await title().fill(TITLE);
    await page.keyboard.press('Enter');
    assert.equal(await title().evaluate((e) => e === document.activeElement), false);
    await stored(TITLE, () => true);
    // A title of only spaces goes back to the stored one and saves nothing.
    await title().fill('   ');
    await page.keyboard.press('Tab');
    assert.equal(await title().inputValue(), TITLE);
    assert.ok(await taskNamed(TITLE));
  });

  it(
    'sets the due date with the picker, from the grid and the keyboard, and adds a time',
    {
      skip: SKIP_REASON,
    },
    async () => {
      await addProperty('Fecha límite');
      await picker('Fecha límite').getByRole('button', { name: 'Mañana' }).click();
      const tomorrow = new Date();
      tomorrow.setDate(tomorrow.getDate() + 1);
      const due = await stored(TITLE, (x) => x.dueAt !== null);
      assert.equal(new Date(due.dueAt).toDateString(), tomorrow.toDateString());
      await detail()
        .getByRole('button', { name: /^Fecha límite: / })
        .waitFor();

      // The chosen day holds the grid's focus: → then Enter moves the date one day on.
      await picker('Fecha límite').locator('.calendar-day[aria-pressed="true"]').focus();
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Enter');
      const later = await stored(TITLE, (x) => x.dueAt !== due.dueAt);
      assert.equal(later.dueAt - due.dueAt >= 23 * 3_600_000, true);
      assert.equal(new Date(later.dueAt).getHours(), 0);

      await picker('Fecha límite').getByRole('button', { name: 'Añadir hora' }).click();
      const field = picker('Fecha límite').getByLabel('Hora de la fecha límite');
      await page.waitForFunction(
        () => document.activeElement?.getAttribute('aria-label') === 'Hora de la fecha límite',
      );
      // Typed on either clock, the time reads on the Spanish one.
      await field.fill('3:45 pm');
      await stored(TITLE, (x) => new Date(x.dueAt).getHours() === 15);
      await field.evaluate((el) => el.blur());
      assert.equal(await field.inputValue(), '15:45');
      await field.fill('09:30');
      const timed = await stored(TITLE, (x) => new Date(x.dueAt).getHours() === 9);
      assert.equal(new Date(timed.dueAt).getMinutes(), 30);
      await shot('detail-due-picker-light-es');
      await page.keyboard.press('Escape');
      await picker('Fecha límite').waitFor({ state: 'detached' });
      assert.equal(await detail().isVisible(), true, 'Escape closes the picker, not the detail');
    },
  );

  it('adds a reminder and a weekly repeat rule', { skip: SKIP_REASON }, async () => {
    await addProperty('Recordatorio');
    const reminders = picker('Recordatorios');
    // Signed out, e-mail reminders are not available and the editor says why.
    assert.equal(await reminders.getByRole('radio', { name: 'Correo' }).getAttribute('aria-disabled'), 'true');
    await reminders.getByText(/necesitan una cuenta/).waitFor();
    await reminders.getByRole('button', { name: '15 minutos antes' }).click();
    await reminders.getByRole('button', { name: 'Quitar recordatorio 15 minutos antes por notificación' }).waitFor();
    // A preset already present is not offered again.
    assert.equal(await reminders.getByRole('button', { name: '15 minutos antes', exact: true }).count(), 0);
    const task = await taskNamed(TITLE);
    const list = (await call('listReminders'))[task.id];
    assert.deepEqual(
      list.map((r) => [r.leadAmount, r.leadUnit, r.channel]),
      [[15, 'minute', 'native']],
    );
    await shot('detail-reminders-light-es');
    await page.keyboard.press('Escape');
    await detail().getByRole('button', { name: 'Recordatorios: 15 minutos antes' }).waitFor();

    await addProperty('Repetir');
    await shot('detail-repeat-light-es');
    await picker('Repetir')
      .getByRole('menuitemradio', { name: /^Cada semana/ })
      .click();
    await picker('Repetir').waitFor({ state: 'detached' });
    await stored(TITLE, (x) => x.repeat === 'week:1');
    await detail().getByRole('button', { name: 'Repetir: Cada semana' }).waitFor();
  });

  it('adds and completes a subtask, opens it and goes back to its parent', { skip: SKIP_REASON }, async () => {
    const input = detail().getByRole('textbox', { name: 'Nueva subtarea' });
    await input.fill('  Revisar diapositivas  ');
    await page.keyboard.press('Enter');
    assert.equal(await input.inputValue(), '');
    await detail().getByRole('checkbox', { name: 'Marcar «Revisar diapositivas» como hecha' }).click();
    await stored('Revisar diapositivas', (x) => x.done);
    await detail().locator('.subtasks-count', { hasText: '1/1' }).waitFor();
    await detail().locator('.detail-index-item', { hasText: 'Subtareas1/1' }).waitFor();

    await detail().getByRole('button', { name: 'Revisar diapositivas' }).click();
    await title().and(page.locator('textarea')).waitFor();
    assert.equal(await title().inputValue(), 'Revisar diapositivas');
    // A subtask has no subtasks of its own and no repeat rule.
    assert.equal(await detail().getByRole('heading', { name: 'Subtareas' }).count(), 0);
    await detail().getByRole('button', { name: 'Añadir propiedad' }).click();
    assert.equal(await page.getByRole('menuitem', { name: /^Repetir/ }).count(), 0);
    await shot('detail-subtask-light-es');
    await page.keyboard.press('Escape');
    await detail().getByRole('button', { name: TITLE }).click();
    await page.waitForFunction((text) => document.querySelector('.detail-title')?.value === text, TITLE);
  });

  it('lists the attached files and removes one', { skip: SKIP_REASON }, async () => {
    const files = detail().locator('#detalle-files');
    const report = files.locator('.file', { hasText: 'informe.pdf' });
    await report.getByText('No está en este equipo').waitFor();
    // Without a copy here the name cannot open the file.
    assert.equal(await report.getByRole('button', { name: 'informe.pdf' }).isDisabled(), true);
    await detail().locator('.detail-index-item', { hasText: 'Archivos2' }).waitFor();
    await files.locator('.file', { hasText: 'boceto.png' }).getByRole('button', { name: 'Quitar adjunto' }).click();
    await files.locator('.file', { hasText: 'boceto.png' }).waitFor({ state: 'detached' });
    const task = await taskNamed(TITLE);
    assert.deepEqual(
      (await call('listAttachments', { taskId: task.id })).map((a) => a.fileName),
      ['informe.pdf'],
    );
    await detail().locator('#detalle-activity .feed-archivo', { hasText: 'informe.pdf' }).waitFor();
  });

  it('attaches a file picked through the dialog and keeps a copy here', { skip: SKIP_REASON }, async () => {
    const files = detail().locator('#detalle-files');
    await files.getByRole('button', { name: 'Adjuntar archivo' }).click();
    const row = files.locator('.file', { hasText: PLAN });
    await row.getByText('Solo en este equipo').waitFor();
    // A copy is here, so the name opens it.
    assert.equal(await row.getByRole('button', { name: PLAN }).isEnabled(), true);
    await detail().locator('.detail-index-item', { hasText: 'Archivos2' }).waitFor();
    const task = await taskNamed(TITLE);
    const stored = (await call('listAttachments', { taskId: task.id })).find((a) => a.fileName === PLAN);
    assert.equal(stored.mimeType, 'application/pdf');
    assert.equal(stored.storage, 'local');
    assert.ok(stored.localPath.startsWith(server.dataDir), stored.localPath);
    assert.equal(await call('attachments_size', { path: stored.localPath }), PLAN_BYTES);
    assert.equal(statSync(join(PREPARED, PLAN)).size, PLAN_BYTES, 'the picked file is left as it was');
    await detail().locator('#detalle-activity .feed-archivo', { hasText: PLAN }).waitFor();
    await shot('detail-files-light-es');
    // The list is used up: the next dialog is a cancel, and nothing is added.
    await files.getByRole('button', { name: 'Adjuntar archivo' }).click();
    await files.getByRole('button', { name: 'Adjuntar archivo' }).and(page.locator(':enabled')).waitFor();
    assert.equal((await call('listAttachments', { taskId: task.id })).length, 2);
  });

  it('posts a comment with Ctrl+Enter and edits it the same way', { skip: SKIP_REASON }, async () => {
    const feed = detail().locator('#detalle-activity');
    const composer = feed.getByRole('textbox', { name: 'Escribe un comentario…' });
    const send = feed.getByRole('button', { name: 'Comentar' });
    assert.equal(await send.isDisabled(), true);
    await composer.fill('  Probé con el proyector de la sala 2.\nFalta el adaptador.  ');
    await composer.press('Control+Enter');
    const comment = feed.locator('.feed-comentario');
    await comment.locator('.feed-comment-text', { hasText: 'Falta el adaptador.' }).waitFor();
    assert.equal(await composer.inputValue(), '');
    const task = await taskNamed(TITLE);
    const [written] = await call('listComments', { taskId: task.id });
    assert.equal(written.body, 'Probé con el proyector de la sala 2.\nFalta el adaptador.');

    await comment.hover();
    await comment.getByRole('button', { name: 'Editar' }).click();
    const editor = comment.getByRole('textbox', { name: 'Editar' });
    await editor.fill('Adaptador pedido a soporte.');
    await editor.press('Control+Enter');
    await editor.waitFor({ state: 'detached' });
    await comment.locator('.feed-comment-text', { hasText: 'Adaptador pedido a soporte.' }).waitFor();
    const [edited] = await call('listComments', { taskId: task.id });
    assert.equal(edited.body, 'Adaptador pedido a soporte.');

    // Escape leaves the editor without saving, and without closing the detail.
    await comment.hover();
    await comment.getByRole('button', { name: 'Editar' }).click();
    await comment.getByRole('textbox', { name: 'Editar' }).fill('No se guarda');
    await page.keyboard.press('Escape');
    await comment.getByRole('textbox', { name: 'Editar' }).waitFor({ state: 'detached' });
    assert.equal(await detail().isVisible(), true);
    assert.equal((await call('listComments', { taskId: task.id }))[0].body, 'Adaptador pedido a soporte.');

    // A run of the clock becomes the day's sessions in the feed, with each session listed.
    await detail().getByRole('button', { name: 'Poner en marcha el cronómetro' }).click();
    await new Promise((resolve) => setTimeout(resolve, 1_100));
    await detail().getByRole('button', { name: 'Pausar cronómetro' }).click();
    const day = feed.locator('.feed-sesiones');
    await day.getByRole('button', { name: /Registrado/ }).click();
    await day.locator('.feed-sessions li').waitFor();
    // Under a filter only its kind shows; creation only unfiltered.
    await feed.getByRole('radio', { name: 'Sesiones' }).click();
    assert.equal(await feed.locator('.feed-event').count(), 1);
    await feed.getByRole('radio', { name: 'Todo' }).click();
    await feed.locator('.feed-creada').waitFor();

    await feed.scrollIntoViewIfNeeded();
    await page.mouse.move(4, 4);
    await shot('detail-feed-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('shows markup in notes and comments as text, never as elements', { skip: SKIP_REASON }, async () => {
    const hostile = [
      '<img src=x onerror="window.__pwned=1">',
      '<script>window.__pwned=1</script>',
      '[x](javascript:window.__pwned=1)',
    ].join('\n');
    const task = await taskNamed(TITLE);
    await call('updateTaskDetails', { id: task.id, notes: hostile });
    await call('addComment', { taskId: task.id, body: hostile });
    // Reopened, the detail reads the comments again.
    await escape();
    await detail().waitFor({ state: 'detached' });
    await page.locator('article.task-row', { hasText: TITLE }).locator('.row-text').click();
    const feed = detail().locator('#detalle-activity');
    await feed.locator('.feed-comment-text', { hasText: '<script>window.__pwned=1</script>' }).waitFor();
    await detail().locator('#detalle-notes', { hasText: 'onerror' }).waitFor();
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await detail().locator('img, script').count(), 0);
    assert.equal(await page.locator('a[href^="javascript:"]').count(), 0);

    // Deleting asks first.
    const hostileComment = feed.locator('.feed-comentario', { hasText: 'onerror' });
    await hostileComment.hover();
    await hostileComment.getByRole('button', { name: 'Borrar' }).click();
    const confirm = page.getByRole('alertdialog', { name: '¿Borrar este comentario?' });
    await confirm.getByRole('button', { name: 'Borrar' }).click();
    await hostileComment.waitFor({ state: 'detached' });
    assert.equal((await call('listComments', { taskId: task.id })).length, 1);
  });

  it('names the person who added an activity and wrote its comment', { skip: SKIP_REASON }, async () => {
    await escape();
    await detail().waitFor({ state: 'detached' });
    await page.locator('article.task-row', { hasText: 'Pedir presupuesto' }).locator('.row-text').click();
    await detail().locator('.detail-author', { hasText: 'Agregada por Ana Ruiz' }).waitFor();
    const comment = detail().locator('.feed-comentario', { hasText: 'Ya pedí dos presupuestos' });
    assert.equal(await comment.locator('.feed-author').textContent(), 'Ana Ruiz');
    // Someone else's comment: no editing; in the user's own space it may still be deleted.
    await comment.hover();
    assert.equal(await comment.getByRole('button', { name: 'Editar' }).count(), 0);
    assert.equal(await comment.getByRole('button', { name: 'Borrar' }).count(), 1);
    await shot('detail-author-light-es');
    await escape();
    await detail().waitFor({ state: 'detached' });
    await page.locator('article.task-row', { hasText: TITLE }).locator('.row-text').click();
    await title().waitFor();
  });

  it('draws the open panel accessibly', { skip: SKIP_REASON }, async () => {
    await detail().evaluate((e) => e.querySelector('.detail-main').scrollTo(0, 0));
    await shot('detail-panel-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('switches to a window and remembers it', { skip: SKIP_REASON }, async () => {
    await detail().getByRole('button', { name: 'Abrir como ventana' }).click();
    await page.locator('.detail.is-ventana').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('mirel-detalle-modo')), 'ventana');
    await detail().getByRole('button', { name: 'Volver al panel lateral' }).waitFor();
    await shot('detail-window-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('closes with Escape and with a press on the dimmed page', { skip: SKIP_REASON }, async () => {
    await escape();
    await detail().waitFor({ state: 'detached' });
    await page.locator('article.task-row', { hasText: TITLE }).locator('.row-text').click();
    await page.locator('.detail.is-ventana').waitFor();
    await page.mouse.click(8, 400);
    await detail().waitFor({ state: 'detached' });
  });

  it('closes when the open activity is removed elsewhere', { skip: SKIP_REASON }, async () => {
    await page.locator('article.task-row', { hasText: 'Pedir presupuesto' }).locator('.row-text').click();
    await detail().waitFor();
    await call('removeTask', { id: (await taskNamed('Pedir presupuesto')).id });
    await detail().waitFor({ state: 'detached' });
  });

  it('draws both modes in dark', { skip: SKIP_REASON }, async () => {
    await page.getByRole('button', { name: 'Cambiar a modo oscuro' }).click();
    await page.locator('article.task-row', { hasText: TITLE }).locator('.row-text').click();
    await page.locator('.detail.is-ventana').waitFor();
    await shot('detail-window-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await detail().getByRole('button', { name: 'Volver al panel lateral' }).click();
    await page.locator('.detail.is-panel').waitFor();
    await shot('detail-panel-dark-es');
    assert.deepEqual(await seriousViolations(page), []);
    await detail()
      .getByRole('button', { name: /^Fecha límite: / })
      .click();
    await shot('detail-due-picker-dark-es');
    await escape();
    await picker('Fecha límite').waitFor({ state: 'detached' });
    await detail().locator('#detalle-activity').scrollIntoViewIfNeeded();
    await shot('detail-feed-dark-es');
    await escape();
    await detail().waitFor({ state: 'detached' });
  });

  it('speaks English', { skip: SKIP_REASON }, async () => {
    await page.goto(new URL('/configuracion/idioma', server.url).href);
    await page.getByRole('button', { name: /English/ }).click();
    await page.goto(server.url);
    await page.locator('article.task-row', { hasText: TITLE }).locator('.row-text').click();
    await detail().getByRole('button', { name: 'Open as a window' }).waitFor();
    await detail().getByRole('button', { name: 'Repeat: Every week' }).waitFor();
    await detail()
      .getByRole('button', { name: /^Due date: / })
      .click();
    await picker('Due date').getByText('T', { exact: true }).first().waitFor();
    await shot('detail-panel-dark-en');
    await page.keyboard.press('Escape');
  });

  it('logged no error in the page', { skip: SKIP_REASON }, () => {
    assert.deepEqual(errors, []);
  });
});
