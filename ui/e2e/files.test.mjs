/* global document, window */
// Cloud attachments in Chromium against `pluro serve` signed in to the reference service on
// 127.0.0.1: a file attached through the dialog goes to the cloud from the detail's files
// section, the storage card of the data section counts it, and stopping the sync gives the
// space back. An upload left half-way offers to retry. Screenshots of the files section and
// the storage card, light and dark, Spanish and English, wide and narrow.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { startServe } from './serve.mjs';
import { KEYRING_WRAPPER, SERVICE_SKIP_REASON, startService } from './service.mjs';

const SKIP_REASON = SERVICE_SKIP_REASON;

const SEED = '00000000-0000-4000-8000-000000000001';
const TASK = 'Revisar el contrato';
const PREPARED = mkdtempSync(join(tmpdir(), 'pluro-e2e-cloud-'));
const CONTRACT = 'contrato firmado.pdf';
const CONTRACT_BYTES = 812_400;
// A small quota, so the storage card's warning shows.
const QUOTA_MB = 1;

describe('cloud attachments', () => {
  let service;
  let server;
  let browser;
  let page;
  let ws;
  let nextId = 1;
  const errors = [];
  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args }, 30_000);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  const url = (path = '/') => {
    const address = new URL(path, server.url);
    address.search = new URL(server.url).search;
    return address.href;
  };
  const files = () => page.locator('#detalle-files');
  const look = async (language, scheme, path, width = 1280) => {
    await call('setLanguage', { language });
    await page.setViewportSize({ width, height: width < 1000 ? 600 : 800 });
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto(url(path));
  };
  const openDetail = async () => {
    await page.locator('article.task-row', { hasText: TASK }).locator('.row-text').click();
    await files().waitFor();
  };
  const fitsWidth = () => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);

  before(async () => {
    if (SKIP_REASON) return;
    writeFileSync(join(PREPARED, CONTRACT), Buffer.alloc(CONTRACT_BYTES, 3));
    writeFileSync(join(PREPARED, 'answers.txt'), `${CONTRACT}\n`);
    service = await startService({ args: ['--quota-mb', `${QUOTA_MB}`], quiet: true });
    server = await startServe({
      wrapper: KEYRING_WRAPPER,
      env: { PLURO_SERVER_URL: service.url, PLURO_TEST_DIALOG_ANSWERS: join(PREPARED, 'answers.txt') },
    });
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    await call('signUp', { email: 'ana@example.com', password: 'una clave larga' });
    const task = await call('addTask', { ownerId: '', spaceId: SEED, text: TASK });
    // An upload that was under way when the app last quit: marked for the cloud, never completed.
    const stuck = join(server.dataDir, 'attachments', 'notas.txt');
    mkdirSync(dirname(stuck), { recursive: true });
    writeFileSync(stuck, Buffer.alloc(300_000, 'n'));
    await call('insertAttachment', {
      id: '00000000-0000-4000-8000-0000000000b1',
      ownerId: '',
      taskId: task.id,
      fileName: 'notas de la reunión.txt',
      mimeType: 'text/plain',
      localPath: stuck,
    });
    execFileSync('sqlite3', [
      join(server.dataDir, 'mirel.db'),
      `PRAGMA busy_timeout = 5000; UPDATE attachments SET storage = 'cloud' WHERE id = '00000000-0000-4000-8000-0000000000b1';`,
    ]);
    browser = await launchChromium({ guest: false });
    page = await browser.newPage({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    await page.goto(url());
    await page.locator('article.task-row', { hasText: TASK }).waitFor({ timeout: 20_000 });
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
    service?.stop();
    rmSync(PREPARED, { recursive: true, force: true });
  });

  it('sends an attached file to the cloud from the files section', { skip: SKIP_REASON }, async () => {
    await openDetail();
    const stuck = files().locator('.file', { hasText: 'notas de la reunión.txt' });
    await stuck.getByText('Subiendo…').waitFor();
    await stuck.getByRole('button', { name: 'Reintentar la subida' }).waitFor();
    await stuck.getByRole('button', { name: 'Dejar de sincronizarlo' }).waitFor();

    await files().getByRole('button', { name: 'Adjuntar archivo' }).click();
    const row = files().locator('.file', { hasText: CONTRACT });
    await row.getByText('Solo en este equipo').waitFor();
    assert.equal(await row.getByRole('button', { name: 'Dejar de sincronizarlo' }).count(), 0);
    await row.getByRole('button', { name: 'Sincronizar en la nube' }).click();
    await row.getByText(/^Sincronizado · 812 KB$/).waitFor({ timeout: 30_000 });
    await row.getByRole('button', { name: 'Dejar de sincronizarlo' }).waitFor();
    assert.equal(await row.getByRole('button', { name: 'Sincronizar en la nube' }).count(), 0);
    assert.deepEqual(await call('storageUsage'), { cloud_used_bytes: CONTRACT_BYTES, cloud_quota_bytes: 1_000_000 });
    await page.mouse.move(4, 4);
    await screenshot(page, 'files-cloud-light-es');
    assert.deepEqual(await seriousViolations(page), []);

    // The interrupted one starts again from the beginning; over the quota, the service's text says why.
    await stuck.getByRole('button', { name: 'Reintentar la subida' }).click();
    await files().getByText('No te queda espacio en la nube para este archivo.').waitFor({ timeout: 30_000 });
    await stuck.getByText('Solo en este equipo').waitFor();
    await page.mouse.move(4, 4);
    await screenshot(page, 'files-error-light-es');
  });

  it('shows the cloud space in the storage card, with its warning', { skip: SKIP_REASON }, async () => {
    await look('es', 'light', '/configuracion/datos');
    const card = page.locator('.card', { has: page.getByRole('heading', { name: 'Almacenamiento' }) });
    await card.getByText('81% de 1 MB — te queda poco espacio').waitFor({ timeout: 20_000 });
    await card.getByText(/^812 KB$/).waitFor();
    await card.getByText('Sin tope: es tu disco.').waitFor();
    assert.equal(await card.getByRole('progressbar').getAttribute('aria-valuenow'), '81');
    await screenshot(page, 'storage-card-light-es');
    assert.deepEqual(await seriousViolations(page), []);
    await look('en', 'dark', '/configuracion/datos');
    await page.getByText("81% of 1 MB — you're running low on space").waitFor({ timeout: 20_000 });
    await screenshot(page, 'storage-card-dark-en');
    await look('en', 'dark', '/configuracion/datos', 640);
    await page.getByText("81% of 1 MB — you're running low on space").waitFor({ timeout: 20_000 });
    assert.equal(await fitsWidth(), true, 'no horizontal scroll at 640 px');
    await screenshot(page, 'storage-card-dark-en-narrow');
  });

  it('stops syncing a file and gives its cloud space back', { skip: SKIP_REASON }, async () => {
    await look('en', 'dark', '/');
    await openDetail();
    const row = files().locator('.file', { hasText: CONTRACT });
    await row.getByText(/^Synced · 812 KB$/).waitFor({ timeout: 20_000 });
    await page.mouse.move(4, 4);
    await screenshot(page, 'files-cloud-dark-en');
    await look('en', 'dark', '/', 640);
    await openDetail();
    await row.getByText(/^Synced/).waitFor({ timeout: 20_000 });
    assert.equal(await fitsWidth(), true, 'no horizontal scroll at 640 px');
    await page.mouse.move(4, 4);
    await screenshot(page, 'files-cloud-dark-en-narrow');
    await row.getByRole('button', { name: 'Stop syncing it' }).click();
    await row.getByText('Only on this computer').waitFor({ timeout: 20_000 });
    await row.getByRole('button', { name: 'Sync to the cloud' }).waitFor();
    await call('syncNow');
    assert.equal((await call('storageUsage')).cloud_used_bytes, 0);
    assert.deepEqual(errors, []);
  });
});
