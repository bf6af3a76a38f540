/* global document, Image */
// The settings sections of the user's own preferences in Chromium against `pluro serve`:
// reaching them from the rail in both languages, the profile photo's checks and what is
// stored, the on-screen notification switches and the native alarms they govern (read from
// the host), the sound switches under the master one, and the spaces list; with screenshots
// of each section in both modes and languages, wide and narrow.

import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { PLURO_BIN, SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';
const SHARED = '11111111-2222-4333-8444-555555555555';
const DAY = 24 * 60 * 60 * 1000;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

/** A real width × height PNG, padded with a private chunk to exactly `bytes` bytes. */
function pngOfSize(width, height, bytes) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw.set([x % 256, y % 256, 128], y * (width * 3 + 1) + 1 + x * 3);
  }
  const head = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
  ]);
  const end = chunk('IEND', Buffer.alloc(0));
  const padding = bytes - head.length - end.length - 12;
  assert.ok(padding >= 0, 'the picture alone is larger than asked');
  return Buffer.concat([head, chunk('paDd', Buffer.alloc(padding, 7)), end]);
}

describe('settings: profile, notifications, sounds, spaces, language', () => {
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
  const heading = () => page.locator('.settings-section-title');
  const pane = () => page.locator('.settings-pane');
  const openSection = async (name) => {
    await page
      .getByRole('navigation', { name: /Apartados de configuración|Settings sections/ })
      .getByRole('link', { name, exact: true })
      .click();
    await heading().filter({ hasText: name }).waitFor();
  };
  /** Waits until the host reports `want` alarms pending on a channel. */
  const pendingAlarms = async (channel, want) => {
    let seen;
    for (let i = 0; i < 100; i++) {
      seen = (await call('alarms_pending'))[channel];
      if (seen === want) return;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.equal(seen, want, `${channel} alarms pending`);
  };

  before(async () => {
    if (SKIP_REASON) return;
    // No session bus and no known desktop: a test notification cannot be shown, and the
    // system's notification settings cannot be opened.
    server = await startServe({ env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent', XDG_CURRENT_DESKTOP: '' } });
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    await call('addTask', {
      ownerId: '',
      spaceId: SEED,
      text: 'Entregar el informe',
      dueAt: Date.now() + 2 * DAY,
      reminder: { amount: 1, unit: 'hour' },
    });
    // Someone shares a space with the user, as a sync would leave it.
    execFileSync('sqlite3', [
      join(server.dataDir, 'mirel.db'),
      `PRAGMA busy_timeout = 5000;
       INSERT INTO spaces (id, owner_id, name, position, created_at, updated_at, sync_dirty, server_seq)
         VALUES ('${SHARED}', 'u-ana', 'Proyecto de Ana', 0, 1, 1, 0, 3);
       INSERT INTO people (user_id, email, display_name, avatar, seen_at)
         VALUES ('u-ana', 'ana@example.com', 'Ana Ruiz', NULL, 1);`,
    ]);
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 }, permissions: ['notifications'] });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Inicio', exact: true }).waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it(
    'reaches each section from the rail and the profile page, in Spanish and in English',
    { skip: SKIP_REASON },
    async () => {
      await page.getByRole('button', { name: 'Configuración', exact: true }).click();
      await heading().filter({ hasText: 'Perfil' }).waitFor();
      assert.match(page.url(), /\/configuracion\/perfil$/);
      for (const name of ['Notificaciones', 'Sonidos', 'Espacios', 'Idioma', 'Perfil']) await openSection(name);

      await page.getByRole('button', { name: 'Abrir tu perfil' }).click();
      await page.getByRole('button', { name: 'Editar perfil' }).click();
      await heading().filter({ hasText: 'Perfil' }).waitFor();

      await openSection('Idioma');
      assert.match(
        await page.locator('.card-footer').textContent(),
        /^Con una cuenta, el idioma te sigue a los demás equipos/,
      );
      await page.getByRole('button', { name: /English/ }).click();
      await heading().filter({ hasText: 'Language' }).waitFor();
      for (const name of ['Profile', 'Notifications', 'Sounds', 'Spaces', 'Language']) await openSection(name);
      await openSection('Language');
      await page.getByRole('button', { name: /Español/ }).click();
      await heading().filter({ hasText: 'Idioma' }).waitFor();

      // The notification settings' address, opened by another program while the app runs.
      const env = { ...process.env };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      await promisify(execFile)(PLURO_BIN, ['--data-dir', server.dataDir, 'pluro://settings/notifications'], {
        env,
        timeout: 20_000,
      });
      await heading().filter({ hasText: 'Notificaciones' }).waitFor();
      assert.match(page.url(), /\/configuracion\/notificaciones$/);
    },
  );

  it('checks a chosen photo, stores it drawn down on save, and removes it', { skip: SKIP_REASON }, async () => {
    await page.goto(new URL('/configuracion/perfil', server.url).href);
    await heading().filter({ hasText: 'Perfil' }).waitFor();
    const chooser = page.locator('input[type=file]');
    const error = page.getByRole('alert');
    const cases = [
      {
        name: 'one byte over 2 MB',
        file: { name: 'big.png', mimeType: 'image/png', buffer: pngOfSize(640, 400, 2_097_153) },
        shown: 'La imagen supera los 2 MB.',
      },
      {
        name: 'not an image',
        file: { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hola') },
        shown: 'El archivo debe ser una imagen.',
      },
      {
        name: 'an image that cannot be read',
        file: { name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a png at all') },
        shown: 'No se pudo leer la imagen.',
      },
    ];
    for (const { name, file, shown } of cases) {
      await chooser.setInputFiles(file);
      await error.filter({ hasText: shown }).waitFor();
      assert.equal(await page.getByRole('button', { name: 'Subir foto' }).count(), 1, name);
      assert.equal(await page.getByRole('button', { name: 'Guardar cambios' }).isDisabled(), true, name);
    }

    // Exactly 2 MB passes, and the same file can be chosen twice in a row.
    const limit = { name: 'limit.png', mimeType: 'image/png', buffer: pngOfSize(640, 400, 2_097_152) };
    await chooser.setInputFiles(limit);
    await page.getByRole('button', { name: 'Cambiar foto' }).waitFor();
    assert.equal(await error.count(), 0);
    await page.getByRole('button', { name: 'Quitar' }).click();
    // The removed button hands the focus to the one that adds a photo again.
    await page.waitForFunction(() => document.activeElement?.textContent === 'Subir foto');
    await chooser.setInputFiles(limit);
    await page.getByRole('button', { name: 'Cambiar foto' }).waitFor();
    assert.equal((await call('getProfile')).avatar, null, 'nothing is stored before saving');

    await page.getByRole('textbox', { name: 'Nombre' }).fill('  Marta Gil ');
    await page.getByRole('textbox', { name: 'Correo' }).fill('marta@example.com');
    await page.getByRole('button', { name: 'Guardar cambios' }).click();
    await page.getByRole('status').filter({ hasText: 'Guardado' }).waitFor();
    // Saving disables the button that had the focus: the form keeps it, on its first field.
    await page.waitForFunction(() => document.activeElement?.getAttribute('autocomplete') === 'name');
    const stored = await call('getProfile');
    assert.deepEqual([stored.name, stored.email], ['Marta Gil', 'marta@example.com']);
    assert.match(stored.avatar, /^data:image\/webp;base64,/);
    assert.ok(stored.avatar.length < 100_000, `stored photo of ${stored.avatar.length} characters`);
    const size = await page.evaluate(
      (src) =>
        new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
          image.src = src;
        }),
      stored.avatar,
    );
    assert.deepEqual(size, [256, 160]);
    assert.equal(await page.locator('.profile-identity-name').textContent(), 'Marta Gil');
    assert.equal(await page.getByRole('button', { name: 'Guardar cambios' }).isDisabled(), true);

    // A change then cancelled restores the stored values.
    await page.getByRole('button', { name: 'Quitar' }).click();
    await page.getByRole('textbox', { name: 'Nombre' }).fill('Otra');
    await page.getByRole('button', { name: 'Cancelar' }).click();
    assert.equal(await page.getByRole('textbox', { name: 'Nombre' }).inputValue(), 'Marta Gil');
    await page.getByRole('button', { name: 'Cambiar foto' }).waitFor();
    assert.equal((await call('getProfile')).avatar, stored.avatar);
    await page.getByRole('link', { name: 'Ver cuenta' }).waitFor();
  });

  it('disarms and re-arms the native alarms as the on-screen switches change', { skip: SKIP_REASON }, async () => {
    await page.goto(new URL('/configuracion/notificaciones', server.url).href);
    await heading().filter({ hasText: 'Notificaciones' }).waitFor();
    await pendingAlarms('reminders', 1);
    assert.equal(await page.getByText('Notificaciones del sistema desactivadas').count(), 0);

    const reminders = page.getByRole('switch', { name: 'Notificación en pantalla de Recordatorios' });
    await reminders.click();
    await pendingAlarms('reminders', 0);
    assert.equal(await reminders.getAttribute('aria-checked'), 'false');
    await reminders.click();
    await pendingAlarms('reminders', 1);

    await call('pomodoro_arm', { alarms: [{ at: Date.now() + DAY, title: 'Fin', body: 'Descanso' }] });
    await pendingAlarms('pomodoro', 1);
    await page.getByRole('switch', { name: 'Notificación en pantalla de Pomodoro' }).click();
    await pendingAlarms('pomodoro', 0);
    assert.equal(await reminders.getAttribute('aria-checked'), 'true');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('mirel-notifications'))), {
      pomodoro: false,
      reminders: true,
      taskCreated: false,
    });

    // Without a desktop service the test notification cannot be shown.
    await page.getByRole('button', { name: 'Probar notificación' }).click();
    await page.getByText('Tu equipo no dejó mostrarla.', { exact: false }).waitFor();
    assert.equal(await page.getByRole('switch', { name: 'Correo electrónico de Recordatorios' }).isDisabled(), true);
    assert.deepEqual(await seriousViolations(page, '.settings'), []);
  });

  it(
    'warns when the system blocks notifications and says when its settings cannot open',
    { skip: SKIP_REASON },
    async () => {
      const blocked = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      await blocked.goto(server.url);
      await blocked.goto(new URL('/configuracion/notificaciones', server.url).href);
      await blocked.getByText('Notificaciones del sistema desactivadas').waitFor({ timeout: 20_000 });
      await blocked.getByRole('button', { name: 'Abrir Configuración del sistema' }).click();
      await blocked
        .getByRole('alert')
        .filter({ hasText: 'No se pudo abrir Configuración del sistema. Ábrela a mano.' })
        .waitFor();
      await screenshot(blocked, 'settings-notifications-blocked-light-es');
      await blocked.close();
    },
  );

  it(
    'keeps the pomodoro and activity sounds off and fixed while the master switch is off',
    { skip: SKIP_REASON },
    async () => {
      await page.goto(new URL('/configuracion/sonidos', server.url).href);
      await heading().filter({ hasText: 'Sonidos' }).waitFor();
      const master = page.getByRole('switch', { name: 'Sonidos de la app' });
      const pomodoro = page.getByRole('switch', { name: 'Pomodoro' });
      const tasks = page.getByRole('switch', { name: 'Actividades' });
      const test = page.getByRole('button', { name: 'Probar sonido' });
      const states = async () =>
        Promise.all(
          [master, pomodoro, tasks].map(async (s) => [await s.getAttribute('aria-checked'), await s.isDisabled()]),
        );
      const stored = async () => JSON.parse(await page.evaluate(() => localStorage.getItem('mirel-sound')));

      await tasks.click();
      await master.click();
      assert.deepEqual(await states(), [
        ['false', false],
        ['false', true],
        ['false', true],
      ]);
      assert.equal(await test.isDisabled(), true);
      assert.deepEqual(await stored(), { enabled: false, pomodoro: true, tasks: false, ambience: 'none' });
      await page.waitForTimeout(300); // the switches' slide
      await screenshot(page, 'settings-sonidos-master-off-light-es');

      // Back on, each kind shows its own stored value again.
      await master.click();
      assert.deepEqual(await states(), [
        ['true', false],
        ['true', false],
        ['false', false],
      ]);
      assert.equal(await test.isDisabled(), false);

      await page.getByRole('button', { name: 'Ir a Focus' }).click();
      await page.waitForURL(/\/focus$/);
    },
  );

  it(
    'offers no delete for the only own space beside a shared one, and arranges own spaces in place',
    { skip: SKIP_REASON },
    async () => {
      await page.goto(new URL('/configuracion/espacios', server.url).href);
      await heading().filter({ hasText: 'Espacios' }).waitFor();
      const ownRows = page.locator('section', { hasText: 'Tus espacios' }).locator('.row-title');
      const sharedCard = page.locator('section', { hasText: 'Compartidos contigo' });
      // The owner's name comes from the people directory, read after the list.
      await sharedCard.locator('.row-detail', { hasText: 'De Ana Ruiz · Sin pendientes' }).waitFor();
      assert.equal(await sharedCard.locator('.row-detail').count(), 1);
      assert.match(
        await page.locator('section', { hasText: 'Tus espacios' }).locator('.row-detail').first().textContent(),
        /^1 pendiente$/,
      );

      await pane().getByRole('button', { name: 'Opciones de Personal' }).click();
      await page.getByRole('menuitem', { name: 'Renombrar' }).waitFor();
      assert.equal(await page.getByRole('menuitem', { name: 'Eliminar' }).count(), 0);
      await page.keyboard.press('Escape');
      assert.equal(await pane().getByRole('button', { name: 'Subir Personal' }).isDisabled(), true);
      assert.equal(await pane().getByRole('button', { name: 'Bajar Personal' }).isDisabled(), true);

      // A new space is added here, and the page stays.
      await page.getByRole('button', { name: 'Nuevo espacio' }).click();
      await page.getByRole('textbox', { name: 'Nombre del espacio' }).fill('  Trabajo ');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('.space-settings-row .row-title').length === 4);
      assert.match(page.url(), /\/configuracion\/espacios$/);
      assert.deepEqual((await ownRows.allTextContents()).slice(0, 2), ['Personal', 'Trabajo']);
      // In the sidebar too it goes before the shared space.
      assert.deepEqual(await page.locator('.space-list .space-name').allTextContents(), [
        'Personal',
        'Trabajo',
        'Proyecto de Ana',
      ]);

      // Renamed in place: Escape keeps the name, Enter saves the new one.
      await pane().getByRole('button', { name: 'Opciones de Trabajo' }).click();
      await page.getByRole('menuitem', { name: 'Renombrar' }).click();
      const rename = page.getByRole('textbox', { name: 'Nuevo nombre del espacio' });
      await rename.fill('Nada');
      await rename.press('Escape');
      await pane().getByRole('button', { name: 'Opciones de Trabajo' }).click();
      await page.getByRole('menuitem', { name: 'Renombrar' }).click();
      await rename.fill('Oficina');
      await screenshot(page, 'settings-espacios-renaming-light-es');
      await rename.press('Enter');
      // The focus comes back to the row's menu button.
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Opciones de Oficina');
      await pane().getByRole('button', { name: 'Subir Oficina' }).click();
      // At the top its "Subir" turns disabled: the focus goes to "Bajar".
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Bajar Oficina');
      await page.waitForFunction(
        () => document.querySelector('.space-settings-row .row-title')?.textContent === 'Oficina',
      );
      assert.deepEqual(
        (await call('listSpaces')).map((s) => s.name),
        ['Oficina', 'Personal', 'Proyecto de Ana'],
      );
      assert.deepEqual(await page.locator('.space-list .space-name').allTextContents(), [
        'Oficina',
        'Personal',
        'Proyecto de Ana',
      ]);

      // With two own spaces, either can be deleted, after the confirmation.
      await pane().getByRole('button', { name: 'Opciones de Oficina' }).click();
      await page.getByRole('menuitem', { name: 'Eliminar' }).click();
      const dialog = page.getByRole('alertdialog');
      await dialog.getByRole('button', { name: 'Cancelar' }).click();
      await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Opciones de Oficina');
      await page.keyboard.press('Enter');
      await page.getByRole('menuitem', { name: 'Eliminar' }).click();
      assert.equal(await dialog.getByRole('heading').textContent(), '¿Eliminar el espacio "Oficina"?');
      await dialog.getByRole('button', { name: 'Eliminar' }).click();
      await page.waitForFunction(() => document.querySelectorAll('.space-settings-row .row-title').length === 3);
      assert.deepEqual(
        (await call('listSpaces')).map((s) => s.name),
        ['Personal', 'Proyecto de Ana'],
      );
      assert.deepEqual(await seriousViolations(page, '.settings'), []);
    },
  );

  it('looks right in both modes and languages, wide and narrow', { skip: SKIP_REASON }, async () => {
    // The sidebar eases into its new width: wait for it before taking the picture.
    const resize = async (width) => {
      await page.setViewportSize({ width, height: 800 });
      await page.waitForTimeout(400);
    };
    const sections = [
      ['perfil', 'Perfil', 'Profile'],
      ['notificaciones', 'Notificaciones', 'Notifications'],
      ['sonidos', 'Sonidos', 'Sounds'],
      ['espacios', 'Espacios', 'Spaces'],
      ['idioma', 'Idioma', 'Language'],
    ];
    for (const language of ['es', 'en']) {
      await call('setLanguage', { language });
      for (const mode of ['light', 'dark']) {
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.goto(new URL('/configuracion/perfil', server.url).href);
        await heading().waitFor();
        if ((await page.locator('html').getAttribute('data-mode')) !== mode) {
          await page.locator('.account-actions button').first().click();
        }
        for (const [slug, es, en] of sections) {
          await resize(1280);
          await page.goto(new URL(`/configuracion/${slug}`, server.url).href);
          await heading()
            .filter({ hasText: language === 'es' ? es : en })
            .waitFor();
          await page.waitForTimeout(400);
          await screenshot(page, `settings-${slug}-${mode}-${language}`);
          await resize(860);
          await screenshot(page, `settings-${slug}-${mode}-${language}-860`);
          if (mode === 'light' && language === 'es') {
            await resize(640);
            const overflow = await page.evaluate(
              () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
            );
            assert.equal(overflow, 0, `${slug} scrolls sideways at 640 px`);
            await screenshot(page, `settings-${slug}-${mode}-${language}-640`);
          }
        }
      }
    }
    await call('setLanguage', { language: 'es' });
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('logged no error in the page', { skip: SKIP_REASON }, () => {
    assert.deepEqual(errors, []);
  });
});
