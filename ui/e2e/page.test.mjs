// The served interface, loaded in Chromium, reaches the core over the bridge
// and shows what a fresh database holds.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { SKIP_REASON, startServe } from './serve.mjs';

const CHROMIUM = process.env.PLURO_CHROMIUM || '/usr/bin/chromium';
const VERSION = readFileSync(new URL('../../VERSION', import.meta.url), 'utf8').trim();

describe('served interface', () => {
  let server;
  let browser;

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--no-first-run',
      ],
    });
  });

  after(async () => {
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  it('shows the heading, the core version and the one space of a fresh database', { skip: SKIP_REASON }, async () => {
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (err) => pageErrors.push(err.message));
    try {
      await page.goto(server.url);
      const failure = page.locator('[role=alert]');
      const space = page.locator('[data-testid=space]');
      await Promise.race([
        space.first().waitFor({ timeout: 15_000 }),
        failure.waitFor({ timeout: 15_000 }).then(async () => {
          throw new Error(`the page shows an error: ${await failure.textContent()}`);
        }),
      ]);

      assert.equal(await page.title(), 'Pluro');
      assert.equal(await page.locator('h1').textContent(), 'Pluro');
      assert.equal(await page.locator('[data-testid=version]').textContent(), VERSION);
      assert.equal(await page.locator('[data-testid=version-mismatch]').count(), 0);
      assert.deepEqual(await space.allTextContents(), ['Personal']);
      assert.deepEqual(pageErrors, []);
    } finally {
      await page.close();
    }
  });
});
