/* global document */
// Two computers and one account against the reference sync service on 127.0.0.1: the welcome
// screen creates the account on A, A adds an activity, B signs in from its account section
// and sees it after the first sync, and B signs out erasing its data. Then the account is
// deleted straight through the service, and a sign-in on B offers its restore: "Cancelar"
// leaves it pending, "Recuperar cuenta" brings it back with its data. Each `pluro serve` runs
// in a D-Bus session of its own with its own keyring, as two computers would. Screenshots of
// the welcome screen, the account section signed out and in, the sign-out, restore dialogs and
// the password card, light and dark, Spanish and English.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { nextEvent, request } from './bridge.mjs';
import { startComputer, SERVICE_SKIP_REASON, startService } from './service.mjs';

const SKIP_REASON = SERVICE_SKIP_REASON;

const EMAIL = 'ana@example.com';
const PASSWORD = 'una clave larga';
const NEW_PASSWORD = 'otra clave larga';
const SEED = '00000000-0000-4000-8000-000000000001';

describe('accounts and sync between two computers', () => {
  let service;
  let browser;
  let a;
  let b;

  before(async () => {
    if (SKIP_REASON) return;
    service = await startService();
    browser = await launchChromium({ guest: false });
    [a, b] = await Promise.all([
      startComputer(service.url, browser, { consoleErrors: true }),
      startComputer(service.url, browser, { consoleErrors: true }),
    ]);
  });

  after(async () => {
    for (const computer of [a, b]) {
      computer?.ws.terminate();
      await computer?.server.stop();
    }
    await browser?.close().catch(() => undefined);
    service?.stop();
  });

  /** Reopens the page in a language and colour scheme, for a screenshot. */
  const look = async (computer, language, scheme, path) => {
    await computer.call('setLanguage', { language });
    await computer.page.emulateMedia({ colorScheme: scheme });
    await computer.page.goto(computer.url(path));
  };

  it('creates the account from the welcome screen of a new computer', { skip: SKIP_REASON }, async () => {
    const { page } = a;
    await page.goto(a.url());
    await page.getByRole('heading', { name: 'Bienvenido a Pluro' }).waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole('button', { name: 'Iniciar sesión' }).isDisabled(), true);
    await screenshot(page, 'welcome-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    await look(a, 'en', 'dark', '/');
    await page.getByRole('heading', { name: 'Welcome to Pluro' }).waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'No account? Create one' }).click();
    await page.getByRole('heading', { name: 'Create your account' }).waitFor();
    await screenshot(page, 'welcome-dark-en');
    assert.deepEqual(await seriousViolations(page), []);

    await look(a, 'es', 'light', '/');
    await page.getByRole('button', { name: '¿No tienes cuenta? Crear una' }).click();
    await page.getByLabel('Correo').fill(`  ${EMAIL} `);
    await page.getByLabel('Contraseña').fill(PASSWORD);
    await page.getByRole('button', { name: 'Crear cuenta' }).click();
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 30_000 });
    const state = await a.call('sessionState');
    assert.equal(state.isSignedIn, true);
    assert.equal(state.email, EMAIL);
    assert.equal(state.status, 'idle');
  });

  it('adds an activity on A and shows the account synced, with its password card', { skip: SKIP_REASON }, async () => {
    const { page } = a;
    await page.getByPlaceholder('¿Qué vas a hacer?').fill('Llamar al banco');
    await page.keyboard.press('Enter');
    await page.getByText('Llamar al banco').first().waitFor();

    // Signed in, a comment asks for a sync at once instead of waiting for the next timer.
    await a.call('syncNow');
    await page.locator('article.task-row', { hasText: 'Llamar al banco' }).locator('.row-text').click();
    const composer = page.locator('#detalle-activity').getByRole('textbox', { name: 'Escribe un comentario…' });
    const syncing = nextEvent(a.ws, 'sync-status', (s) => s.status === 'syncing', 5_000);
    await composer.fill('Pedir cita para el lunes');
    await composer.press('Control+Enter');
    await syncing;
    await page.keyboard.press('Escape');

    await page.goto(a.url('/configuracion/cuenta'));
    await page.getByRole('heading', { name: EMAIL }).waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Sincronizar ahora' }).click();
    await page.getByText('Sincronizado hace unos segundos').waitFor({ timeout: 30_000 });
    assert.equal((await a.call('sessionState')).pending, 0);
    await page.getByText('Cambia la contraseña con la que entras por correo.').waitFor({ timeout: 20_000 });
    await screenshot(page, 'account-signed-in-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    // The password card: a short password is refused before anything is sent; a good one is saved.
    await page.getByLabel('Contraseña actual').fill(PASSWORD);
    await page.getByLabel('Contraseña nueva').fill('corta');
    await page.getByText('La contraseña debe tener al menos 8 caracteres.').waitFor();
    await page.getByLabel('Contraseña nueva').fill(NEW_PASSWORD);
    await page.getByLabel('Repite la contraseña').fill(NEW_PASSWORD);
    await page.getByRole('button', { name: 'Cambiar contraseña' }).click();
    await page.getByText('Guardado', { exact: true }).waitFor({ timeout: 20_000 });
    await screenshot(page, 'password-card-light-es');

    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByRole('heading', { name: '¿Cerrar sesión?' }).waitFor();
    assert.equal(
      await page.evaluate(() => document.activeElement?.textContent?.startsWith('Conservar los datos')),
      true,
    );
    await screenshot(page, 'sign-out-dialog-light-es');
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: '¿Cerrar sesión?' }).waitFor({ state: 'detached' });

    await look(a, 'en', 'dark', '/configuracion/cuenta');
    await page.getByRole('button', { name: 'Sync now' }).click({ timeout: 20_000 });
    await page.getByText('Synced a few seconds ago').waitFor({ timeout: 30_000 });
    await page.getByText('Change the password you sign in with by email.').waitFor({ timeout: 20_000 });
    await screenshot(page, 'account-signed-in-dark-en');
    assert.deepEqual(await seriousViolations(page), []);
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('heading', { name: 'Sign out?' }).waitFor();
    await screenshot(page, 'sign-out-dialog-dark-en');
    await page.keyboard.press('Escape');
    await look(a, 'es', 'light', '/');
  });

  it('signs B in from its account section and brings the activity made on A', { skip: SKIP_REASON }, async () => {
    const { page } = b;
    await page.goto(b.url());
    await page.getByRole('button', { name: 'Entrar sin cuenta' }).click({ timeout: 20_000 });
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
    await page.goto(b.url('/configuracion/cuenta'));
    await page.getByRole('heading', { name: 'Inicia sesión' }).waitFor({ timeout: 20_000 });
    await screenshot(page, 'account-signed-out-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    // A wrong password: the service's text, and nothing stored.
    await page.getByLabel('Correo').fill(EMAIL);
    await page.getByLabel('Contraseña').fill(PASSWORD);
    await page.getByRole('button', { name: 'Iniciar sesión' }).click();
    await page.getByText('Correo o contraseña inválidos.').waitFor({ timeout: 20_000 });
    assert.equal((await b.call('sessionState')).isSignedIn, false);

    await look(b, 'en', 'dark', '/configuracion/cuenta');
    await page.getByRole('heading', { name: 'Sign in' }).waitFor({ timeout: 20_000 });
    await page.getByText('Wrong email or password.').waitFor();
    await screenshot(page, 'account-signed-out-dark-en');
    await look(b, 'es', 'light', '/configuracion/cuenta');

    await page.getByLabel('Correo').fill(EMAIL);
    await page.getByLabel('Contraseña').fill(NEW_PASSWORD);
    await page.getByRole('button', { name: 'Iniciar sesión' }).click();
    await page.getByText('Sincronizado hace unos segundos').waitFor({ timeout: 30_000 });
    const tasks = await b.call('listSpaceTasks', { spaceId: SEED, ownerId: '' });
    assert.deepEqual(
      tasks.map((t) => t.text),
      ['Llamar al banco'],
    );
    await page.goto(b.url('/'));
    await page.getByText('Llamar al banco').first().waitFor({ timeout: 20_000 });
    const [task] = tasks;
    assert.deepEqual(
      (await b.call('listComments', { taskId: task.id })).map((c) => c.body),
      ['Pedir cita para el lunes'],
    );
  });

  it('brings a profile saved on A to B, whose open form takes it after its sync', { skip: SKIP_REASON }, async () => {
    await a.page.goto(a.url('/configuracion/perfil'));
    await a.page.getByRole('textbox', { name: 'Nombre' }).fill('Ana Ruiz');
    assert.equal(await a.page.getByRole('heading', { name: 'Sin cuenta' }).count(), 0);
    await a.page.getByRole('button', { name: 'Guardar cambios' }).click();
    await a.page.getByRole('status').filter({ hasText: 'Guardado' }).waitFor();
    await a.call('syncNow');

    await b.page.goto(b.url('/configuracion/perfil'));
    const name = b.page.getByRole('textbox', { name: 'Nombre' });
    await name.waitFor({ timeout: 20_000 });
    await b.call('syncNow');
    await b.page.waitForFunction(() => document.querySelector('.profile-fields input')?.value === 'Ana Ruiz', null, {
      timeout: 20_000,
    });
    assert.equal(await b.page.locator('.profile-identity-name').textContent(), 'Ana Ruiz');
    await screenshot(b.page, 'settings-perfil-signed-in-light-es');

    await b.page.goto(b.url('/configuracion/idioma'));
    await b.page
      .getByText('Los recordatorios que Pluro te manda por correo también llegarán en este idioma.')
      .waitFor({ timeout: 20_000 });
  });

  it('signs B out erasing its data, which leaves a fresh database', { skip: SKIP_REASON }, async () => {
    const { page } = b;
    await page.goto(b.url('/configuracion/cuenta'));
    await page.getByRole('button', { name: 'Cerrar sesión' }).click({ timeout: 20_000 });
    await page.getByRole('button', { name: /^Borrar los datos de este equipo/ }).click();
    // The interface starts again: B chose to work without an account before, so the shell opens.
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 30_000 });
    const state = await b.call('sessionState');
    assert.equal(state.isSignedIn, false);
    assert.equal(state.userId, null);
    assert.equal(state.email, null);
    const spaces = await b.call('listSpaces');
    assert.deepEqual(
      spaces.map((s) => [s.id, s.name]),
      [[SEED, 'Personal']],
    );
    assert.deepEqual(await b.call('listSpaceTasks', { spaceId: SEED, ownerId: '' }), []);
    assert.deepEqual([...a.errors, ...b.errors], []);
  });

  it(
    'offers the restore of a deleted account at sign-in, and restores it or leaves it pending',
    { skip: SKIP_REASON },
    async () => {
      const http = async (path, init) => {
        const answer = await fetch(`${service.url}${path}`, {
          ...init,
          headers: { 'content-type': 'application/json', ...init.headers },
        });
        return { status: answer.status, body: await answer.json() };
      };
      const logIn = () =>
        http('/desktop/auth/login', {
          method: 'POST',
          body: JSON.stringify({ email: EMAIL, password: NEW_PASSWORD, deviceName: 'e2e' }),
        });
      const session = await logIn();
      assert.equal(session.status, 200);
      const deleted = await http('/desktop/account', {
        method: 'DELETE',
        headers: { authorization: `Bearer ${session.body.accessToken}` },
      });
      assert.equal(deleted.status, 200);
      const fecha = new Intl.DateTimeFormat('es', { day: 'numeric', month: 'long', year: 'numeric' }).format(
        new Date(deleted.body.purgeAt),
      );

      const { page } = b;
      const dialog = (name) => page.getByRole('alertdialog', { name });
      const signIn = async () => {
        await page.goto(b.url('/configuracion/cuenta'));
        await page.getByRole('heading', { name: 'Inicia sesión' }).waitFor({ timeout: 20_000 });
        await page.getByLabel('Correo').fill(EMAIL);
        await page.getByLabel('Contraseña').fill(NEW_PASSWORD);
        await page.getByRole('button', { name: 'Iniciar sesión' }).click();
        await dialog('Tu cuenta se va a eliminar').waitFor({ timeout: 20_000 });
      };

      await signIn();
      await dialog('Tu cuenta se va a eliminar')
        .getByText(`Pediste eliminarla. Se borrará del todo el ${fecha}. ¿Quieres recuperarla?`)
        .waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Recuperar cuenta');
      let state = await b.call('sessionState');
      assert.equal(state.isSignedIn, false);
      assert.equal(state.error, null);
      assert.equal(state.pendingRestore, Date.parse(deleted.body.purgeAt));
      await screenshot(page, 'restore-dialog-light-es');
      assert.deepEqual(await seriousViolations(page), []);
      await look(b, 'en', 'dark', '/configuracion/cuenta');
      await dialog('Your account is going to be deleted').waitFor({ timeout: 20_000 });
      await page.getByText('No account? Create one').waitFor({ timeout: 20_000 }); // the section behind it
      await screenshot(page, 'restore-dialog-dark-en');
      assert.deepEqual(await seriousViolations(page), []);

      // "Cancelar" stores nothing: B stays signed out, and the account stays pending deletion.
      await look(b, 'es', 'light', '/configuracion/cuenta');
      await dialog('Tu cuenta se va a eliminar').getByRole('button', { name: 'Cancelar' }).click({ timeout: 20_000 });
      await dialog('Tu cuenta se va a eliminar').waitFor({ state: 'detached' });
      state = await b.call('sessionState');
      assert.deepEqual([state.isSignedIn, state.pendingRestore, state.error], [false, null, null]);
      const stillPending = await logIn();
      assert.equal(stillPending.status, 403);
      assert.equal(stillPending.body.code, 'account_pending_deletion');

      // Registering that e-mail again is refused with a code of its own, which the form takes
      // to go back to signing in: that is how the account is restored.
      const refusal = await request(b.ws, { id: 9000, command: 'signUp', args: { email: EMAIL, password: PASSWORD } });
      assert.deepEqual(
        [refusal.ok, refusal.error, refusal.code, refusal.status],
        [
          false,
          'Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.',
          'signup_pending_deletion',
          409,
        ],
      );
      await page.getByRole('button', { name: '¿No tienes cuenta? Crear una' }).click();
      await page.getByRole('heading', { name: 'Crea tu cuenta' }).waitFor({ timeout: 20_000 });
      await page.getByLabel('Correo').fill(EMAIL);
      await page.getByLabel('Contraseña').fill(PASSWORD);
      await page.getByRole('button', { name: 'Crear cuenta' }).click();
      await page
        .getByText('Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.')
        .waitFor({ timeout: 20_000 });
      await page.getByRole('heading', { name: 'Inicia sesión' }).waitFor({ timeout: 20_000 });

      await signIn();
      await page.getByRole('button', { name: 'Recuperar cuenta' }).click();
      await page.getByText('Sincronizado hace unos segundos').waitFor({ timeout: 30_000 });
      state = await b.call('sessionState');
      assert.deepEqual(
        [state.isSignedIn, state.email, state.status, state.pendingRestore],
        [true, EMAIL, 'idle', null],
      );
      assert.deepEqual(
        (await b.call('listSpaceTasks', { spaceId: SEED, ownerId: '' })).map((t) => t.text),
        ['Llamar al banco'],
      );
      assert.equal((await logIn()).status, 200);
      assert.deepEqual(b.errors, []);
    },
  );
});
