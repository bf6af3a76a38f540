/* global document, window */
// The mail server section against the real sync service and a real SMTP server (aiosmtpd) on
// 127.0.0.1: signed out it explains why nothing can be saved; signed in, the port follows the
// security only while it is the default, "Guardar" waits for a sender address, the saved server
// is marked untested, and "Probar" sends a real message and marks it tested. Screenshots light
// and dark, Spanish and English, wide and narrow.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { PLURO_BIN, SKIP_REASON as NO_PLURO, startServe } from './serve.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const SERVER_BIN = process.env.PLURO_SERVER_BIN || (PLURO_BIN && resolve(dirname(PLURO_BIN), '../server/pluro-server'));
const SINK = join(ROOT, 'server/tests/smtp_sink.py');
const KEYRING = join(ROOT, 'host/tests/with-keyring.sh');
const hasTool = (name) => spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
const hasSmtp = spawnSync('/usr/bin/python3', ['-c', 'import aiosmtpd']).status === 0;
const SKIP_REASON =
  NO_PLURO ||
  (!existsSync(SERVER_BIN) && `the sync service is not built at ${SERVER_BIN}`) ||
  (!hasSmtp && 'python3-aiosmtpd is missing') ||
  (!hasTool('dbus-run-session') && 'dbus-run-session is missing') ||
  (!hasTool('gnome-keyring-daemon') && 'gnome-keyring-daemon is missing');

const EMAIL = 'ana@example.com';
const SMTP_USER = 'ana.smtp';
const SMTP_PASSWORD = 'clave-del-buzon';

/** A child that prints one `PREFIX…` line once it is ready; answers the rest of that line. */
function startChild(command, args, prefix, env = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, ...env } });
  const ready = new Promise((done, fail) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith(prefix)) done(line.slice(prefix.length).trim());
    });
    child.once('exit', (code) => fail(new Error(`${command} exited (${code}) before it was ready`)));
  });
  process.once('exit', () => child.kill('SIGKILL'));
  return { child, ready };
}

describe('the mail server section', () => {
  let folder;
  let service;
  let sink;
  let smtpPort;
  let server;
  let ws;
  let browser;
  let page;
  const errors = [];
  let nextId = 1;
  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args }, 30_000);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  const url = (path) => {
    const address = new URL(path, server.url);
    address.search = new URL(server.url).search;
    return address.href;
  };
  const look = async (language, scheme) => {
    await call('setLanguage', { language });
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(url('/configuracion/correo'));
  };
  const received = () => readdirSync(join(folder, 'mail')).filter((name) => name.endsWith('.eml')).length;

  before(async () => {
    if (SKIP_REASON) return;
    folder = mkdtempSync(join(tmpdir(), 'pluro-mail-e2e-'));
    sink = startChild('/usr/bin/python3', [SINK, join(folder, 'mail'), SMTP_USER, SMTP_PASSWORD], 'PORT=');
    spawnSync('mkdir', ['-p', join(folder, 'mail')]);
    smtpPort = Number(await sink.ready);
    service = startChild(
      SERVER_BIN,
      ['--port', '0', '--db', join(folder, 'service.db'), '--mail-allow-internal-hosts', '--quiet'],
      'PLURO_SERVER_URL=',
      // The operator's relay is the same SMTP server: both senders are then possible.
      {
        PLURO_MAIL_RELAY_HOST: '127.0.0.1',
        PLURO_MAIL_RELAY_PORT: String(smtpPort),
        PLURO_MAIL_RELAY_SECURITY: 'none',
        PLURO_MAIL_RELAY_USERNAME: SMTP_USER,
        PLURO_MAIL_RELAY_PASSWORD: SMTP_PASSWORD,
        PLURO_MAIL_RELAY_FROM_EMAIL: 'avisos@example.com',
      },
    );
    const serviceUrl = await service.ready;
    server = await startServe({
      wrapper: ['dbus-run-session', '--', 'sh', KEYRING],
      env: { PLURO_SERVER_URL: serviceUrl },
    });
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
    page.on('pageerror', (err) => errors.push(err.message));
  });

  after(async () => {
    ws?.terminate();
    await server?.stop();
    await browser?.close().catch(() => undefined);
    service?.child.kill('SIGKILL');
    sink?.child.kill('SIGTERM');
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('signed out, explains that saving needs an account', { skip: SKIP_REASON }, async () => {
    await page.goto(url('/configuracion/correo'));
    await page.getByRole('heading', { name: 'Servidor SMTP' }).waitFor({ timeout: 20_000 });
    await page
      .getByText('La configuración se guarda cifrada en el servidor, así que hace falta iniciar sesión')
      .waitFor();
    assert.equal(await page.getByRole('button', { name: 'Guardar' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Probar' }).isDisabled(), true);
    await screenshot(page, 'mail-signed-out-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('saves a server, follows the port rule and tests it with a real message', { skip: SKIP_REASON }, async () => {
    await call('signUp', { email: EMAIL, password: 'una clave larga' });
    await page.goto(url('/configuracion/correo'));
    await page.getByRole('heading', { name: 'Servidor SMTP' }).waitFor({ timeout: 20_000 });
    const port = page.getByRole('spinbutton', { name: 'Puerto' });
    const security = page.getByRole('combobox', { name: 'Seguridad' });
    const save = page.getByRole('button', { name: 'Guardar' });

    // The port follows the security while it is the default, and stays when the user chose it.
    assert.equal(await port.inputValue(), '587');
    await security.selectOption('ssl');
    assert.equal(await port.inputValue(), '465');
    await port.fill('2525');
    await security.selectOption('starttls');
    assert.equal(await port.inputValue(), '2525');

    await page.getByLabel('Servidor (host)').fill('127.0.0.1');
    await security.selectOption('none');
    await port.fill(String(smtpPort));
    await page.getByLabel('Usuario').fill(SMTP_USER);
    await page.getByLabel('Contraseña').fill(SMTP_PASSWORD);
    await page.getByLabel('Nombre').fill('Ana');
    await page.getByLabel('Correo', { exact: true }).fill('   ');
    assert.equal(await save.isDisabled(), true, 'a blank sender address cannot be saved');
    await page.getByLabel('Correo', { exact: true }).fill(EMAIL);
    assert.equal(await save.isDisabled(), false);
    await save.click();
    await page.getByText('Guardado', { exact: true }).waitFor({ timeout: 20_000 });
    await page.getByText('Sin probar', { exact: true }).waitFor();
    assert.equal(await page.getByLabel('Contraseña').inputValue(), '', 'the password field is emptied');
    await page.getByText('Déjala vacía para conservar la que ya está guardada.').waitFor();
    // With the operator's relay too, the sender can be chosen; an untested server is warned about.
    await page.getByRole('heading', { name: '¿Con qué se envían tus recordatorios?' }).waitFor({ timeout: 20_000 });
    const warning = page.getByText('Tu servidor está sin probar, así que ahora mismo no saldría ningún recordatorio.');
    await warning.waitFor();
    assert.equal(await page.getByRole('button', { name: /^Mi servidor/ }).getAttribute('aria-pressed'), 'true');
    await screenshot(page, 'mail-untested-light-es');

    await page.getByRole('button', { name: 'Probar' }).click();
    await page.getByText(`te mandamos un correo de prueba a ${EMAIL}`).waitFor({ timeout: 30_000 });
    await page.getByText('Probada', { exact: true }).waitFor();
    assert.equal(received(), 1);
    await warning.waitFor({ state: 'detached', timeout: 20_000 });
    await page.getByRole('button', { name: /^Envío de Pluro/ }).click();
    await page.waitForFunction(
      () => document.querySelector('[aria-pressed="true"]')?.textContent?.startsWith('Envío de Pluro'),
      null,
      { timeout: 20_000 },
    );
    assert.equal((await call('emailCapability')).transport, 'managed');
    await page.mouse.move(0, 0);
    await screenshot(page, 'mail-tested-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    // An edit closes the test until it is saved.
    await page.getByLabel('Nombre').fill('Ana B.');
    assert.equal(await page.getByRole('button', { name: 'Probar' }).isDisabled(), true);
    await page.getByLabel('Nombre').fill('Ana');
    assert.equal(await page.getByRole('button', { name: 'Probar' }).isDisabled(), false);
  });

  it('looks right dark and in English, and at a narrow width', { skip: SKIP_REASON }, async () => {
    await look('en', 'dark');
    await page.getByRole('heading', { name: 'SMTP server' }).waitFor({ timeout: 20_000 });
    await page.getByText('Tested', { exact: true }).waitFor({ timeout: 20_000 });
    await screenshot(page, 'mail-tested-dark-en');
    assert.deepEqual(await seriousViolations(page), []);
    await page.setViewportSize({ width: 640, height: 800 });
    await screenshot(page, 'mail-narrow-dark-en');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    assert.equal(overflow, false, 'no horizontal scroll at 640 px');
    await page.setViewportSize({ width: 1280, height: 800 });

    // Deleting asks first, then empties the form here and on the service.
    await look('es', 'light');
    await page.getByRole('button', { name: 'Borrar' }).click({ timeout: 20_000 });
    await page.getByRole('heading', { name: '¿Borrar la configuración de correo del servidor?' }).waitFor();
    await screenshot(page, 'mail-delete-light-es');
    await page.getByRole('button', { name: 'Borrar' }).last().click();
    await page.getByRole('heading', { name: '¿Borrar la configuración de correo del servidor?' }).waitFor({
      state: 'detached',
    });
    assert.equal(await page.getByLabel('Servidor (host)').inputValue(), '');
    assert.equal(await call('fetchMailConfig'), null);
    assert.equal(await call('mailConfig'), null);
    assert.deepEqual(errors, []);
  });
});
