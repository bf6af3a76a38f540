// Debian's Chromium for the end-to-end tests, with the flags a closed network needs, plus
// the helpers the interface tests share: accessibility checks and screenshots.

import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const CHROMIUM = process.env.PLURO_CHROMIUM || '/usr/bin/chromium';

/** Where screenshots go; the test command keeps this folder for people to look at. */
export const SCREENSHOTS = new URL('../test-results/screenshots/', import.meta.url).pathname;

/**
 * Debian's Chromium. Unless `guest` is false, every page opens the application as someone
 * who already chose to work without an account, as on any computer after its first start;
 * the account checks launch with `guest: false` to meet the welcome screen.
 */
export async function launchChromium({ guest = true } = {}) {
  const browser = await chromium.launch({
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
  if (!guest) return browser;
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    await context.addInitScript(() => {
      try {
        localStorage.setItem('mirel-guest', '1');
      } catch {
        // a page without storage (about:blank)
      }
    });
    return context;
  };
  // As Playwright's own: a page with a context of its own, closed with it.
  browser.newPage = async (options) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.once('close', () => void context.close().catch(() => undefined));
    return page;
  };
  return browser;
}

export async function screenshot(page, name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
}

/**
 * axe-core's serious and critical violations on the page, or only inside the elements the
 * CSS selector `within` picks, as short lines.
 */
export async function seriousViolations(page, within = null) {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const result = await page.evaluate(async (within) => {
    // eslint-disable-next-line no-undef
    const { violations } = await axe.run(within ? { include: [within] } : document, { resultTypes: ['violations'] });
    return violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  }, within);
  return result
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.slice(0, 3).join(', ')}`);
}
