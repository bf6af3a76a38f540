/* global document, window */
// The update check and the about section in Chromium against `pluro serve`, whose maker's web
// site is a small server of this test on 127.0.0.1 publishing the latest.json it is told to:
// the sidebar's new-version notice (expanded and collapsed, hidden by "Ahora no" until a next
// version), the section's "Buscar actualizaciones" with each outcome, and the maker's pages
// opened by key in each language. Opened pages are written to a file instead of a browser.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot, seriousViolations } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const RUNNING = readFileSync(new URL('../../VERSION', import.meta.url), 'utf8').trim();
const [MAJOR, MINOR] = RUNNING.split('.').map(Number);
const NEWER = `${MAJOR}.${MINOR + 1}.0`;
const NEXT = `${MAJOR}.${MINOR + 1}.1`;

/** The maker's web site: answers latest.json as `site.document` says, after `site.delayMs`. */
function startSite() {
  const site = { status: 200, body: JSON.stringify({ version: RUNNING }), delayMs: 0, requests: 0 };
  const server = createServer((req, res) => {
    if (req.url !== '/desktop/latest.json') {
      res.writeHead(404).end();
      return;
    }
    site.requests++;
    setTimeout(() => {
      res.writeHead(site.status, { 'content-type': 'application/json' }).end(site.body);
    }, site.delayMs);
  });
  site.publish = (version) => {
    site.status = 200;
    site.body = JSON.stringify({ version });
    site.delayMs = 0;
  };
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      site.address = `http://127.0.0.1:${server.address().port}`;
      site.close = () => new Promise((done) => server.close(done));
      resolve(site);
    });
  });
}

describe('update check and about section', () => {
  let site;
  let server;
  let browser;
  let page;
  let ws;
  let nextId = 1;
  let scratch;
  let openedLog;
  const errors = [];
  /** The link keys the interface asked the host to open, in order. */
  const linksAsked = [];

  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args });
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  const notice = () => page.locator('aside.sidebar .update-notice');
  const statusLine = () => page.locator('.about-update-status');
  const opened = () => (existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : []);

  /** Opens `path` as a new run of the interface, in the given language and scheme. */
  const look = async (language, scheme, path, viewport = { width: 1280, height: 800 }) => {
    await call('setLanguage', { language });
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize(viewport);
    // Every address carries the bridge's token.
    const address = new URL(path, server.url);
    address.search = new URL(server.url).search;
    await page.goto(address.href);
    await page.locator('aside.sidebar').waitFor({ timeout: 20_000 });
  };
  const setCollapsed = async (collapsed) => {
    await page.evaluate((value) => localStorage.setItem('mirel-sidebar-collapsed', String(value)), collapsed);
  };

  before(async () => {
    if (SKIP_REASON) return;
    site = await startSite();
    scratch = mkdtempSync(join(tmpdir(), 'pluro-about-'));
    openedLog = join(scratch, 'opened.txt');
    server = await startServe({ env: { PLURO_SITE_URL: site.address, PLURO_TEST_OPENED_LINKS: openedLog } });
    browser = await launchChromium();
    const socket = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(socket.ws, socket.refused);
    ws = socket.ws;
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (err) => errors.push(err.message));
    page.on('console', (msg) => msg.type() === 'error' && errors.push(msg.text()));
    page.on('websocket', (socket) =>
      socket.on('framesent', ({ payload }) => {
        const frame = JSON.parse(String(payload));
        if (frame.command === 'open_pluro_link') linksAsked.push(frame.args.link);
      }),
    );
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
    await site?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('tells the running version is up to date, and the sidebar shows no notice', { skip: SKIP_REASON }, async () => {
    site.publish(RUNNING);
    await look('es', 'light', '/configuracion/acerca');
    await statusLine().getByText('Estás al día').waitFor();
    assert.equal(await page.locator('.about-version').textContent(), `Versión ${RUNNING}`);
    assert.equal(await page.getByRole('button', { name: 'Buscar actualizaciones' }).isEnabled(), true);
    assert.equal(await notice().count(), 0);
    await screenshot(page, 'about-light-es');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('shows the check running, then its failure, without a notice in the sidebar', { skip: SKIP_REASON }, async () => {
    const before = site.requests;
    site.status = 503;
    site.delayMs = 1_500;
    const check = page.getByRole('button', { name: 'Buscar actualizaciones' });
    await check.click();
    await statusLine().getByText('Buscando actualizaciones…').waitFor();
    assert.equal(await check.isDisabled(), true);
    // A second press while one runs asks nothing more.
    await check.click({ force: true });
    await statusLine().getByText('No se pudo comprobar si hay una versión nueva.').waitFor();
    assert.equal(site.requests, before + 1);
    assert.equal(await check.isEnabled(), true);
    assert.equal(await notice().count(), 0);
    await screenshot(page, 'about-check-failed-light-es');
  });

  it(
    'announces a newer version in the section and in the sidebar, and downloads it',
    { skip: SKIP_REASON },
    async () => {
      site.publish(NEWER);
      await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
      await statusLine().getByText(`Hay una versión nueva: ${NEWER}`).waitFor();
      // The check's button gave way to "Descargar", which keeps the focus.
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Descargar');
      await notice().waitFor();
      assert.equal(await notice().locator('.update-text').textContent(), `Pluro ${NEWER} está disponible`);
      assert.equal(await notice().getByText('Versión nueva').count(), 1);
      await screenshot(page, 'about-new-version-light-es');

      const before = opened().length;
      await page.locator('.settings-pane').getByRole('button', { name: 'Descargar' }).click();
      await notice().getByRole('button', { name: 'Descargar' }).click();
      await waitFor(() => opened().length === before + 2);
      assert.deepEqual(linksAsked.slice(-2), ['download-es', 'download-es']);
      assert.deepEqual(errors, []);
    },
  );

  it('draws the notice expanded and collapsed, light and dark, in both languages', { skip: SKIP_REASON }, async () => {
    for (const [language, scheme] of [
      ['es', 'light'],
      ['es', 'dark'],
      ['en', 'light'],
      ['en', 'dark'],
    ]) {
      await look(language, scheme, '/');
      await notice().waitFor();
      await screenshot(page, `update-notice-${scheme}-${language}`);
      assert.deepEqual(await seriousViolations(page), []);

      await setCollapsed(true);
      await look(language, scheme, '/');
      const compact = page.locator('aside.sidebar .update-compact');
      await compact.waitFor();
      const name = language === 'es' ? `Pluro ${NEWER} está disponible` : `Pluro ${NEWER} is available`;
      assert.equal(await compact.getAttribute('aria-label'), name);
      await compact.hover();
      await page.locator('#pluro-tooltip').getByText(name).waitFor();
      await screenshot(page, `update-notice-collapsed-${scheme}-${language}`);
      await setCollapsed(false);
    }
    // In English the download page is the English one.
    await look('en', 'light', '/');
    await notice().getByRole('button', { name: 'Download' }).click();
    await waitFor(() => linksAsked.at(-1) === 'download');
  });

  it('hides the notice after "Ahora no" until a next version is published', { skip: SKIP_REASON }, async () => {
    await look('es', 'light', '/');
    await notice().waitFor();
    await notice().getByRole('button', { name: 'Ahora no' }).click();
    assert.equal(await notice().count(), 0);
    // Focus stays in the sidebar rather than falling back to the page.
    assert.equal(await page.evaluate(() => document.activeElement?.closest('aside.sidebar') !== null), true);

    // A new run still knows the choice for that version.
    const before = site.requests;
    await look('es', 'light', '/');
    await waitFor(() => site.requests > before);
    await page.waitForTimeout(300);
    assert.equal(await notice().count(), 0);

    // The next version shows it again.
    site.publish(NEXT);
    await look('es', 'light', '/');
    await notice().waitFor();
    assert.equal(await notice().locator('.update-text').textContent(), `Pluro ${NEXT} está disponible`);
  });

  it("opens the maker's pages by key, with the Spanish editions in Spanish", { skip: SKIP_REASON }, async () => {
    site.publish(RUNNING);
    await look('es', 'light', '/configuracion/acerca');
    await statusLine().getByText('Estás al día').waitFor();
    for (const [row, key] of [
      ['Política de privacidad', 'privacy-es'],
      ['Términos de uso', 'terms-es'],
      ['Licencias', 'licenses-es'],
      ['Instagram', 'instagram'],
      ['TikTok', 'tiktok'],
    ]) {
      const count = opened().length;
      await page.getByRole('button', { name: new RegExp(`^${row}`) }).click();
      await waitFor(() => opened().length === count + 1);
      assert.equal(linksAsked.at(-1), key, row);
    }
    assert.equal(await page.getByRole('button', { name: /@pluro\.app/ }).count(), 2);

    await look('en', 'dark', '/configuracion/acerca');
    await statusLine().getByText("You're up to date").waitFor();
    for (const [row, key] of [
      ['Privacy policy', 'privacy'],
      ['Terms of use', 'terms'],
      ['Licenses', 'licenses'],
      ['Instagram', 'instagram'],
    ]) {
      await page.getByRole('button', { name: new RegExp(`^${row}`) }).click();
      await waitFor(() => linksAsked.at(-1) === key);
    }
    await screenshot(page, 'about-dark-en');
    assert.deepEqual(await seriousViolations(page), []);
  });

  it('tells a link that cannot be opened under its card', { skip: SKIP_REASON }, async () => {
    // The opened-pages file becomes a folder: the host's opening now fails, as a browser
    // that cannot start would.
    rmSync(openedLog, { force: true });
    mkdirSync(openedLog);
    try {
      await look('es', 'light', '/configuracion/acerca');
      await page.getByRole('button', { name: /^Términos de uso/ }).click();
      const box = page.getByRole('alert');
      await box.waitFor();
      assert.match(await box.textContent(), /^No se pudo abrir el enlace/);
      assert.match(await box.textContent(), /No se pudo abrir el navegador: /);
      await screenshot(page, 'about-link-failed-light-es');
      assert.deepEqual(await seriousViolations(page), []);
      // The next attempt clears the old box first.
      rmSync(openedLog, { recursive: true, force: true });
      writeFileSync(openedLog, '');
      await page.getByRole('button', { name: /^Instagram/ }).click();
      await waitFor(() => opened().length === 1);
      assert.equal(await page.getByRole('alert').count(), 0);
    } finally {
      rmSync(openedLog, { recursive: true, force: true });
    }
  });

  it('fits the section and the notice at 860 and 640 px', { skip: SKIP_REASON }, async () => {
    site.publish(`${MAJOR}.${MINOR + 2}.0`);
    for (const [language, scheme] of [
      ['es', 'light'],
      ['es', 'dark'],
      ['en', 'light'],
      ['en', 'dark'],
    ]) {
      await look(language, scheme, '/configuracion/acerca', { width: 860, height: 800 });
      await notice().waitFor();
      await screenshot(page, `about-860-${scheme}-${language}`);
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    }
    await look('en', 'light', '/configuracion/acerca', { width: 800, height: 600 });
    await notice().waitFor();
    await screenshot(page, 'about-800x600-light-en');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    await look('es', 'light', '/configuracion/acerca', { width: 640, height: 800 });
    await page.locator('.update-compact.is-narrow-only').waitFor();
    assert.equal(await notice().isVisible(), false);
    await screenshot(page, 'about-640-light-es');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    await page.locator('.update-compact.is-narrow-only').click();
    await waitFor(() => linksAsked.at(-1) === 'download-es');
    assert.deepEqual(errors, []);
  });
});

/** Waits until `check` holds, polling, for at most 10 s. */
async function waitFor(check, timeoutMs = 10_000) {
  const until = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > until) throw new Error(`not reached within ${timeoutMs} ms: ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
