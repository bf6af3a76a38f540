/* global document, window */
// Deleting an account against the reference sync service on 127.0.0.1, with two computers of
// one account. A deletes it keeping the data: it reloads into the application without an
// account, with its own rows waiting for upload and the space someone shared with it gone, and
// the notice shows once. Signing in within the 30 days offers the restore. B, signed in to the
// same account, learns of a second deletion (erasing this time) at its next renewal and
// answers the remote-deletion dialog; A's erase empties its attachments folder. The feedback
// section sends a message that reaches the service's store. Screenshots of the deletion dialog,
// the remote-deletion dialog and the feedback section, light and dark, Spanish and English.

import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { request } from './bridge.mjs';
import { spawnSync } from 'node:child_process';
import { startComputer, SERVER_BIN, SERVICE_SKIP_REASON, startService } from './service.mjs';

const SKIP_REASON = SERVICE_SKIP_REASON;

const EMAIL = 'ana@example.com';
const PASSWORD = 'una clave larga';
const SEED = '00000000-0000-4000-8000-000000000001';
const SHARED_SPACE = '0000000c-0000-4000-8000-00000000cafe';

/** The service, with a way to call it as another program would and the operator's feedback reading. */
async function startDeletionService() {
  const service = await startService({ quiet: true });
  /** One call to the service, as another program would make it. */
  const http = async (method, path, body, token) => {
    const answer = await fetch(service.url + path, {
      method,
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await answer.text();
    return { status: answer.status, body: text ? JSON.parse(text) : null };
  };
  /** What the operator reads with `pluro-server feedback`. */
  const feedback = () =>
    spawnSync(SERVER_BIN, ['feedback', '--db', service.db, '--json'], { encoding: 'utf8' })
      .stdout.split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
  return { ...service, http, feedback };
}

describe('account deletion, remote deletion and feedback', () => {
  let service;
  let browser;
  let a;
  let b;
  let c;

  before(async () => {
    if (SKIP_REASON) return;
    service = await startDeletionService();
    browser = await launchChromium({ guest: false });
    [a, b] = await Promise.all([startComputer(service.url, browser), startComputer(service.url, browser)]);
  });

  after(async () => {
    for (const computer of [a, b, c]) {
      computer?.ws.terminate();
      await computer?.server.stop();
    }
    await browser?.close().catch(() => undefined);
    service?.stop();
  });

  /** Reopens a page in a language and colour scheme. */
  const look = async (computer, language, scheme, path) => {
    await computer.call('setLanguage', { language });
    await computer.page.emulateMedia({ colorScheme: scheme });
    await computer.page.goto(computer.url(path));
  };

  /** Opens the deletion dialog from the account section. */
  const openDeletion = async (computer, labels) => {
    const { page } = computer;
    await page.getByRole('button', { name: labels.open }).click({ timeout: 20_000 });
    await page.getByRole('heading', { name: labels.title }).waitFor();
  };

  it(
    'deletes the account keeping the data: no account, own rows waiting, shared space gone',
    { skip: SKIP_REASON },
    async () => {
      await a.call('signUp', { email: EMAIL, password: PASSWORD });
      await a.call('addTask', { ownerId: '', spaceId: SEED, text: 'Preparar el viaje' });
      // Someone else shares a space with Ana; A receives it at its next sync.
      const carla = (
        await service.http('POST', '/desktop/auth/register', { email: 'carla@example.com', password: PASSWORD })
      ).body;
      const space = { id: SHARED_SPACE, name: 'Familia', position: 0, created_at: 1, updated_at: 1, deleted_at: null };
      assert.equal(
        (await service.http('POST', '/desktop/sync/push', { changes: { spaces: [space] } }, carla.accessToken)).status,
        200,
      );
      assert.equal(
        (await service.http('POST', `/desktop/spaces/${SHARED_SPACE}/invites`, { email: EMAIL }, carla.accessToken))
          .status < 300,
        true,
      );
      const ana = (await service.http('POST', '/desktop/auth/login', { email: EMAIL, password: PASSWORD })).body;
      const invites = (await service.http('GET', '/desktop/invites', undefined, ana.accessToken)).body;
      const invite = (Array.isArray(invites) ? invites : invites.invites)[0];
      assert.ok(invite, JSON.stringify(invites));
      assert.equal(
        (await service.http('POST', `/desktop/invites/${invite.id}/accept`, {}, ana.accessToken)).status < 300,
        true,
      );
      await a.call('syncNow');
      assert.ok(
        (await a.call('listSpaces')).some((s) => s.id === SHARED_SPACE),
        'the shared space arrived',
      );

      const { page } = a;
      const labels = {
        es: { open: 'Eliminar cuenta…', title: 'Eliminar tu cuenta' },
        en: { open: 'Delete account…', title: 'Delete your account' },
      };
      for (const [language, scheme] of [
        ['es', 'light'],
        ['es', 'dark'],
        ['en', 'light'],
        ['en', 'dark'],
      ]) {
        await look(a, language, scheme, '/configuracion/cuenta');
        await openDeletion(a, labels[language]);
        await screenshot(page, `delete-account-dialog-${scheme}-${language}`);
        assert.deepEqual(await seriousViolations(page), []);
        await page.keyboard.press('Escape');
        await page.getByRole('heading', { name: labels[language].title }).waitFor({ state: 'detached' });
      }

      // A narrow window scrolls the dialog, never the page sideways.
      await page.setViewportSize({ width: 640, height: 600 });
      await look(a, 'es', 'light', '/configuracion/cuenta');
      await openDeletion(a, labels.es);
      await screenshot(page, 'delete-account-dialog-narrow-light-es');
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
      await page.keyboard.press('Escape');
      await page.setViewportSize({ width: 1280, height: 800 });

      await look(a, 'es', 'light', '/configuracion/cuenta');
      await openDeletion(a, labels.es);
      const erase = page.getByRole('radio', { name: /Borrar también de este equipo/ });
      assert.equal(await erase.isChecked(), true, 'erasing is the first choice');
      const remove = page.getByRole('dialog').getByRole('button', { name: 'Eliminar cuenta', exact: true });
      assert.equal(await remove.isDisabled(), true);
      const word = page.getByLabel('Escribe ELIMINAR para confirmar');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('autocomplete')), 'off');
      await page.getByRole('radio', { name: /Conservar en este equipo, sin cuenta/ }).check();
      await word.fill('  eliminar ');
      assert.equal(await remove.isDisabled(), false, 'the word in lower case with spaces around it is enough');
      await screenshot(page, 'delete-account-dialog-ready-light-es');
      await remove.click();

      await page.getByRole('heading', { name: 'Tu cuenta se va a eliminar' }).waitFor({ timeout: 30_000 });
      await page.getByText(/Si cambias de idea, inicia sesión antes de esa fecha para recuperarla\./).waitFor();
      await screenshot(page, 'deletion-notice-light-es');
      await page.getByRole('button', { name: 'Entendido' }).click();
      await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
      assert.equal(await page.getByRole('heading', { name: 'Bienvenido a Pluro' }).count(), 0, 'no welcome screen');

      const state = await a.call('sessionState');
      assert.equal(state.isSignedIn, false);
      assert.equal(state.remoteDeletion, null);
      const spaces = await a.call('listSpaces');
      assert.ok(!spaces.some((s) => s.id === SHARED_SPACE), 'the shared space is gone');
      const tasks = await a.call('listSpaceTasks', { spaceId: SEED, ownerId: '' });
      assert.deepEqual(
        tasks.map((t) => t.text),
        ['Preparar el viaje'],
      );
      assert.ok(state.pending >= 5, `every own row waits for upload (${state.pending})`);

      // The notice was shown once: another reload shows nothing.
      await page.reload();
      await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
      assert.equal(await page.getByRole('heading', { name: 'Tu cuenta se va a eliminar' }).count(), 0);
      assert.deepEqual(a.errors, []);
    },
  );

  it(
    'offers the restore to a sign-in within the 30 days and brings the account back',
    { skip: SKIP_REASON },
    async () => {
      const { page } = a;
      await page.goto(a.url('/configuracion/cuenta'));
      await page.getByLabel('Correo').fill(EMAIL, { timeout: 20_000 });
      await page.getByLabel('Contraseña').fill(PASSWORD);
      await page.getByRole('button', { name: 'Iniciar sesión' }).click();
      await page.getByRole('button', { name: 'Recuperar cuenta' }).click({ timeout: 20_000 });
      await page.getByRole('heading', { name: EMAIL }).waitFor({ timeout: 30_000 });
      assert.equal((await a.call('sessionState')).isSignedIn, true);
    },
  );

  it('sends feedback that reaches the service with its kind and version', { skip: SKIP_REASON }, async () => {
    const { page } = a;
    for (const [language, scheme] of [
      ['es', 'light'],
      ['es', 'dark'],
      ['en', 'light'],
      ['en', 'dark'],
    ]) {
      await look(a, language, scheme, '/configuracion/sugerencias');
      await page.getByRole('textbox').waitFor({ timeout: 20_000 });
      await screenshot(page, `feedback-${scheme}-${language}`);
      assert.deepEqual(await seriousViolations(page), []);
    }
    await page.setViewportSize({ width: 640, height: 600 });
    await look(a, 'en', 'dark', '/configuracion/sugerencias');
    await page.getByRole('textbox').waitFor({ timeout: 20_000 });
    await screenshot(page, 'feedback-narrow-dark-en');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    await page.setViewportSize({ width: 1280, height: 800 });
    await look(a, 'es', 'light', '/configuracion/sugerencias');
    const message = page.getByLabel('Tu mensaje');
    await message.waitFor({ timeout: 20_000 });
    assert.equal(
      await message.getAttribute('placeholder'),
      '¿Qué pasó? Cuéntanos qué hacías y qué esperabas que pasara.',
    );
    await page.getByRole('radio', { name: /Una idea/ }).check();
    assert.equal(await message.getAttribute('placeholder'), '¿Qué echas en falta, o qué mejorarías?');
    const send = page.getByRole('button', { name: 'Enviar' });
    await message.fill('   ');
    assert.equal(await send.isDisabled(), true);
    await message.fill('  Un resumen semanal por correo. ');
    await send.click();
    await page.getByText('¡Gracias! Lo recibimos.').waitFor({ timeout: 20_000 });
    assert.equal(await message.inputValue(), '');
    await screenshot(page, 'feedback-sent-light-es');
    await message.fill('Y otra cosa');
    assert.equal(await page.getByText('¡Gracias! Lo recibimos.').count(), 0, 'typing hides the result');

    const [stored] = service.feedback();
    assert.equal(stored.kind, 'suggestion');
    assert.equal(stored.body, 'Un resumen semanal por correo.');
    assert.equal(stored.email, EMAIL);
    assert.equal(stored.appVersion, await a.call('getVersion'));
  });

  it(
    'shows a second computer the remote deletion at its next renewal; erasing empties A',
    { skip: SKIP_REASON },
    async () => {
      await b.call('signIn', { email: EMAIL, password: PASSWORD });
      // A keeps a file of the account in its attachments folder.
      const folder = join(a.server.dataDir, 'attachments');
      mkdirSync(folder, { recursive: true });
      const file = join(folder, 'plano.pdf');
      writeFileSync(file, 'PDF');
      const [task] = await a.call('listSpaceTasks', { spaceId: SEED, ownerId: '' });
      await a.call('insertAttachment', {
        id: '0000000f-0000-4000-8000-0000000f11e5',
        ownerId: '',
        taskId: task.id,
        fileName: 'plano.pdf',
        mimeType: 'application/pdf',
        localPath: file,
      });

      const { page } = a;
      await look(a, 'es', 'light', '/configuracion/cuenta');
      await openDeletion(a, { open: 'Eliminar cuenta…', title: 'Eliminar tu cuenta' });
      await page.getByLabel('Escribe ELIMINAR para confirmar').fill('ELIMINAR');
      await page.getByRole('dialog').getByRole('button', { name: 'Eliminar cuenta', exact: true }).click();
      // The notice comes over the welcome screen, and Escape dismisses it.
      await page.getByRole('heading', { name: 'Tu cuenta se va a eliminar' }).waitFor({ timeout: 30_000 });
      await page.keyboard.press('Escape');
      await page.getByRole('heading', { name: 'Bienvenido a Pluro' }).waitFor({ timeout: 20_000 });
      assert.equal(
        await page.getByRole('button', { name: 'Continuar con Google' }).count(),
        0,
        'no client id, no button',
      );
      assert.deepEqual(readdirSync(folder), [], 'the attachments folder is emptied of the account files');
      assert.deepEqual(
        (await a.call('listSpaces')).map((s) => s.id),
        [SEED],
      );

      // B's next call is refused and its renewal says why.
      await b.call('syncNow').catch(() => undefined);
      const answer = await request(b.ws, { id: 9000, command: 'syncNow', args: {} }, 30_000);
      assert.equal(answer.ok, false);
      let state = await b.call('sessionState');
      assert.equal(typeof state.remoteDeletion, 'number');
      assert.equal(state.error, null, 'no sync error is shown');

      const remote = b.page;
      for (const [language, scheme] of [
        ['es', 'light'],
        ['es', 'dark'],
        ['en', 'light'],
        ['en', 'dark'],
      ]) {
        await look(b, language, scheme, '/');
        const title = language === 'es' ? 'Tu cuenta se va a eliminar' : 'Your account is going to be deleted';
        await remote.getByRole('heading', { name: title }).waitFor({ timeout: 20_000 });
        await screenshot(remote, `remote-deletion-dialog-${scheme}-${language}`);
        assert.deepEqual(await seriousViolations(remote), []);
      }
      await look(b, 'es', 'light', '/');
      await remote.getByRole('heading', { name: 'Tu cuenta se va a eliminar' }).waitFor({ timeout: 20_000 });
      await remote.getByText(/Se pidió desde otro dispositivo\./).waitFor();
      assert.equal(await remote.getByRole('button', { name: 'Cancelar' }).count(), 0);
      await remote.keyboard.press('Escape');
      await remote.getByRole('heading', { name: 'Tu cuenta se va a eliminar' }).waitFor();

      await remote.getByRole('button', { name: /Borrar también de este equipo/ }).click();
      await remote.getByRole('button', { name: 'Entendido' }).waitFor({ timeout: 30_000 });
      await remote.getByText(/Se pidió desde otro dispositivo\./).waitFor();
      await screenshot(remote, 'remote-deletion-notice-light-es');
      await remote.getByRole('button', { name: 'Entendido' }).click();
      await remote.getByRole('heading', { name: 'Bienvenido a Pluro' }).waitFor({ timeout: 20_000 });
      state = await b.call('sessionState');
      assert.equal(state.isSignedIn, false);
      assert.equal(state.remoteDeletion, null);
      assert.deepEqual(
        (await b.call('listSpaces')).map((s) => s.id),
        [SEED],
      );
      await remote.getByRole('button', { name: 'Entrar sin cuenta' }).click();
      await remote.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
      await look(b, 'es', 'light', '/configuracion/sugerencias');
      await remote.getByText('Hace falta una cuenta').waitFor({ timeout: 20_000 });
      await screenshot(remote, 'feedback-signed-out-light-es');
      assert.deepEqual(b.errors, []);
    },
  );

  it('keeps the data of a computer that answers a remote deletion with keep', { skip: SKIP_REASON }, async () => {
    const BEA = 'bea@example.com';
    await a.call('signUp', { email: BEA, password: PASSWORD });
    await b.call('signIn', { email: BEA, password: PASSWORD });
    await b.call('addTask', { ownerId: '', spaceId: SEED, text: 'Regar las plantas' });
    await a.call('deleteAccount', { wipeData: true });

    await b.call('syncNow').catch(() => undefined);
    const { page } = b;
    await look(b, 'es', 'light', '/');
    await page.getByRole('button', { name: /Conservar en este equipo, sin cuenta/ }).click({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Entendido' }).waitFor({ timeout: 30_000 });
    await page.getByText(/Se pidió desde otro dispositivo\./).waitFor();
    await page.getByRole('button', { name: 'Entendido' }).click();
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole('heading', { name: 'Bienvenido a Pluro' }).count(), 0, 'no welcome screen');
    const state = await b.call('sessionState');
    assert.equal(state.isSignedIn, false);
    assert.deepEqual(
      (await b.call('listSpaceTasks', { spaceId: SEED, ownerId: '' })).map((t) => t.text),
      ['Regar las plantas'],
    );
    assert.ok(state.pending > 0, 'the rows wait for the next account');
  });

  it('offers Google on the welcome screen once a client id is configured', { skip: SKIP_REASON }, async () => {
    c = await startComputer(service.url, browser, { env: { PLURO_GOOGLE_CLIENT_ID: 'pluro-desktop.apps.example' } });
    assert.equal(await c.call('googleSignInAvailable'), true);
    await c.page.goto(c.url());
    await c.page.getByRole('button', { name: 'Continuar con Google' }).waitFor({ timeout: 20_000 });
    await screenshot(c.page, 'welcome-with-google-light-es');
  });
});
