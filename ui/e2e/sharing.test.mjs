/* global document */
// Sharing between two computers against the reference sync service on 127.0.0.1, through
// the interface: Ana shares a space from its menu ("Compartir"), the invitation form is there
// at once and the pending invitation is listed; Bob sees it in his inbox, accepts, finds the
// space with its shared mark, opens "Ver quién colabora" (the member's view, with "(tú)" and
// "Salir del espacio") and leaves it, which takes it off his computer. Screenshots of the
// owner's and the member's dialog and of the inbox, light and dark, Spanish and English, and
// of the dialog at 640 px.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { startComputer, SERVICE_SKIP_REASON, startService } from './service.mjs';

const SKIP_REASON = SERVICE_SKIP_REASON;

const PASSWORD = 'una clave larga';
const TASK_ID = 'aaaaaaaa-0000-4000-8000-000000000001';

describe('sharing a space between two people', () => {
  let service;
  let browser;
  let ana;
  let bob;
  let anaId;
  let spaceId;

  before(async () => {
    if (SKIP_REASON) return;
    service = await startService();
    browser = await launchChromium();
    [ana, bob] = await Promise.all([startComputer(service.url, browser), startComputer(service.url, browser)]);
    anaId = (await ana.call('signUp', { email: 'ana@example.com', password: PASSWORD })).userId;
    await bob.call('signUp', { email: 'bob@example.com', password: PASSWORD });
    await ana.call('saveProfile', { name: 'Ana García', email: 'ana@example.com' });
    spaceId = (await ana.call('createSpace', { name: 'Equipo' })).id;
    await ana.call('insertTask', { task: { id: TASK_ID, text: 'Plan del trimestre', spaceId } });
    await ana.call('syncNow');
  });

  after(async () => {
    for (const computer of [ana, bob]) {
      computer?.ws.terminate();
      await computer?.server.stop();
    }
    await browser?.close().catch(() => undefined);
    service?.stop();
  });

  /** Reopens the page in a language and colour scheme. */
  const look = async (computer, language, scheme, path = '/') => {
    await computer.call('setLanguage', { language });
    await computer.page.emulateMedia({ colorScheme: scheme });
    await computer.page.goto(computer.url(path));
  };

  const openMenu = async (page, name, item) => {
    const row = page.locator('.space-row', { hasText: name });
    await row.hover();
    await page.getByRole('button', { name: `Opciones de ${name}` }).click();
    await page.getByRole('menuitem', { name: item }).click();
  };

  it('lets the owner invite from the space menu, with the form there at once', { skip: SKIP_REASON }, async () => {
    const { page } = ana;
    await look(ana, 'es', 'light');
    await openMenu(page, 'Equipo', 'Compartir');
    const dialog = page.getByRole('dialog', { name: 'Equipo' });
    await dialog.waitFor();
    await dialog.getByText('Quien esté aquí puede agregar actividades y cambiar estados.').waitFor();
    const field = dialog.getByRole('textbox', { name: 'Correo de quien quieres invitar' });
    assert.equal(await dialog.getByRole('button', { name: 'Invitar' }).isDisabled(), true);
    await dialog.getByText('Todavía no compartes este espacio con nadie.').waitFor({ timeout: 20_000 });
    await dialog.getByText('Dueño').waitFor();
    await field.fill('  bob@example.com ');
    await dialog.getByRole('button', { name: 'Invitar' }).click();
    await dialog
      .getByText('Invitación enviada a bob@example.com. Le aparecerá en Pluro cuando entre con esa cuenta.')
      .waitFor({ timeout: 20_000 });
    assert.equal(await field.inputValue(), '');
    await dialog.getByText('Invitación sin contestar').waitFor();
    await screenshot(page, 'sharing-owner-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    // Escape closes it and the focus goes back to the space's menu button.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.waitForFunction(
      () => document.activeElement?.getAttribute('aria-label') === 'Opciones de Equipo',
      undefined,
      { timeout: 5_000 },
    );

    await look(ana, 'en', 'dark');
    await openMenu(page, 'Equipo', 'Share');
    const english = page.getByRole('dialog', { name: 'Equipo' });
    await english.getByText('Invitation not answered yet').waitFor({ timeout: 20_000 });
    await screenshot(page, 'sharing-owner-dark-en');
    await page.setViewportSize({ width: 640, height: 800 });
    await screenshot(page, 'sharing-owner-dark-en-640');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.keyboard.press('Escape');
  });

  it('shows the invitation in the inbox of the invited person, who accepts it', { skip: SKIP_REASON }, async () => {
    const { page } = bob;
    await look(bob, 'en', 'dark');
    const inbox = page.getByRole('region', { name: 'Invitations' });
    await inbox.getByText('Ana García te invitó a colaborar').waitFor({ timeout: 20_000 });
    await screenshot(page, 'sharing-inbox-dark-en');

    await look(bob, 'es', 'light');
    const card = page.getByRole('region', { name: 'Invitaciones' });
    await card.getByText('Equipo').waitFor({ timeout: 20_000 });
    await screenshot(page, 'sharing-inbox-light-es');
    assert.deepEqual(await seriousViolations(page), []);
    await card.getByRole('button', { name: 'Aceptar la invitación a Equipo' }).click();
    await card.waitFor({ state: 'detached', timeout: 30_000 });
    const row = page.locator('.space-row', { hasText: 'Equipo' });
    await row.waitFor({ timeout: 20_000 });
    await row.getByRole('img', { name: 'Espacio compartido' }).waitFor();
  });

  it("names the member on what they added in the owner's space", { skip: SKIP_REASON }, async () => {
    await bob.call('insertTask', {
      task: { id: 'aaaaaaaa-0000-4000-8000-000000000002', text: 'Presupuesto', spaceId, ownerId: anaId },
    });
    await bob.call('syncNow');
    await ana.call('syncNow');
    const { page } = ana;
    await look(ana, 'es', 'light');
    await page
      .locator('.space-row', { hasText: 'Equipo' })
      .getByRole('button', { name: /Equipo/ })
      .first()
      .click();
    await page.locator('article.task-row', { hasText: 'Presupuesto' }).locator('.row-text').click({ timeout: 20_000 });
    await page.getByText('Agregada por').waitFor({ timeout: 20_000 });
    assert.equal(await page.getByText('Agregada por').locator('strong').textContent(), 'bob@example.com');
    await page.keyboard.press('Escape');
  });

  it('shows the owner who is in, with the action to take them out', { skip: SKIP_REASON }, async () => {
    const { page } = ana;
    await look(ana, 'es', 'light');
    await openMenu(page, 'Equipo', 'Compartir');
    const dialog = page.getByRole('dialog', { name: 'Equipo' });
    await dialog.getByText('bob@example.com').waitFor({ timeout: 20_000 });
    await dialog.getByText('Puede editar').waitFor();
    await dialog.getByRole('button', { name: 'Sacar del espacio' }).waitFor();
    assert.equal(await dialog.getByText('Todavía no compartes este espacio con nadie.').count(), 0);
    // Declining the plain confirm box takes nobody out.
    page.once('dialog', (box) => {
      assert.equal(box.message(), '¿Sacar a bob@example.com del espacio?');
      void box.dismiss();
    });
    await dialog.getByRole('button', { name: 'Sacar del espacio' }).click();
    await dialog.getByText('bob@example.com').waitFor();
    await screenshot(page, 'sharing-owner-members-light-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.keyboard.press('Escape');
  });

  it('opens the same dialog from the spaces settings, for own and shared spaces', { skip: SKIP_REASON }, async () => {
    // The owner's own space: "Compartir" in its menu.
    await look(ana, 'es', 'light', '/configuracion/espacios');
    await ana.page
      .locator('.space-settings-row', { hasText: 'Equipo' })
      .getByRole('button', { name: 'Opciones de Equipo' })
      .click();
    await ana.page.getByRole('menuitem', { name: 'Compartir' }).click();
    await ana.page.getByRole('dialog', { name: 'Equipo' }).getByText('bob@example.com').waitFor({ timeout: 20_000 });
    await ana.page.keyboard.press('Escape');
    // The member's shared space: "Colaboradores", and the focus comes back to it.
    await look(bob, 'es', 'light', '/configuracion/espacios');
    const shared = bob.page.locator('.space-settings-row', { hasText: 'Equipo' });
    await shared.getByText('De Ana García').waitFor({ timeout: 20_000 });
    const button = shared.getByRole('button', { name: 'Colaboradores' });
    await button.click();
    const dialog = bob.page.getByRole('dialog', { name: 'Equipo' });
    await dialog.getByText('(tú)').waitFor({ timeout: 20_000 });
    await screenshot(bob.page, 'sharing-settings-member-light-es');
    await bob.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await button.evaluate((e) => e === document.activeElement), true);
  });

  it("gives the member only the collaborators' view, from which they leave", { skip: SKIP_REASON }, async () => {
    const { page } = bob;
    const row = page.locator('.space-row', { hasText: 'Equipo' });
    await row.hover();
    await page.getByRole('button', { name: 'Opciones de Equipo' }).click();
    const items = await page.getByRole('menuitem').allTextContents();
    assert.deepEqual(items, ['Ver quién colabora']);
    await page.getByRole('menuitem', { name: 'Ver quién colabora' }).click();
    const dialog = page.getByRole('dialog', { name: 'Equipo' });
    await dialog
      .getByText('Este espacio te lo comparten. Puedes trabajar en él, pero no invitar ni renombrarlo.')
      .waitFor();
    await dialog.getByText('(tú)').waitFor({ timeout: 20_000 });
    await dialog.getByText('Ana García').waitFor();
    assert.equal(await dialog.getByRole('textbox').count(), 0, 'a member has no invitation form');
    await screenshot(page, 'sharing-member-light-es');
    assert.deepEqual(await seriousViolations(page), []);
    await page.keyboard.press('Escape');

    await look(bob, 'en', 'dark');
    await openMenu(page, 'Equipo', "See who's collaborating");
    const english = page.getByRole('dialog', { name: 'Equipo' });
    await english.getByText('(you)').waitFor({ timeout: 20_000 });
    await screenshot(page, 'sharing-member-dark-en');
    await page.setViewportSize({ width: 640, height: 800 });
    await screenshot(page, 'sharing-member-dark-en-640');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.keyboard.press('Escape');

    // Leaving asks in the plain confirm box, then the space leaves this computer.
    await look(bob, 'es', 'light');
    await openMenu(page, 'Equipo', 'Ver quién colabora');
    const asked = [];
    page.once('dialog', (box) => {
      asked.push(box.message());
      void box.accept();
    });
    await page
      .getByRole('dialog', { name: 'Equipo' })
      .getByRole('button', { name: /Salir del espacio/ })
      .click();
    await page.getByRole('dialog', { name: 'Equipo' }).waitFor({ state: 'detached', timeout: 30_000 });
    assert.deepEqual(asked, [
      '¿Salir de "Equipo"? Dejarás de verlo en este equipo. Lo que hiciste se queda en el espacio.',
    ]);
    await page.locator('.space-row', { hasText: 'Equipo' }).waitFor({ state: 'detached', timeout: 20_000 });
    const spaces = await bob.call('listSpaces');
    assert.equal(
      spaces.some((s) => s.ownerId === anaId),
      false,
    );
    assert.deepEqual(bob.errors, []);
    assert.deepEqual(ana.errors, []);
  });
});
