/* global document, getComputedStyle */
// The main screens at the window's default 800 × 600, at the narrow 640 px and at 1280 × 800, in
// both modes and both languages: none scrolls sideways, and a screenshot of each is kept for
// people to look at.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchChromium, screenshot } from './browser.mjs';
import { connect, request } from './bridge.mjs';
import { SKIP_REASON, startServe } from './serve.mjs';

const SEED = '00000000-0000-4000-8000-000000000001';
const SIZES = [
  { name: '1280', width: 1280, height: 800 },
  { name: '800', width: 800, height: 600 },
  { name: '640', width: 640, height: 600 },
];
const LOOKS = [
  { language: 'es', scheme: 'light' },
  { language: 'en', scheme: 'dark' },
  { language: 'en', scheme: 'light' },
  { language: 'es', scheme: 'dark' },
];

describe('main screens at every window size', () => {
  let server;
  let browser;
  let ws;
  let nextId = 1;
  let taskId;
  const call = async (command, args = {}) => {
    const answer = await request(ws, { id: nextId++, command, args });
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };

  before(async () => {
    if (SKIP_REASON) return;
    server = await startServe();
    const opened = await connect(`ws://127.0.0.1:${server.port}/bridge?token=${server.token}`);
    assert.ok(opened.ws, opened.refused);
    ws = opened.ws;
    const now = Date.now();
    const titles = [
      'Preparar la presentación trimestral para el comité de dirección',
      'Pagar la factura del gas',
      'Revisión del dentista',
      'Medir la ventana del salón',
      'Llamar a Marta',
    ];
    for (const [i, text] of titles.entries()) {
      const task = await call('addTask', { ownerId: '', spaceId: SEED, text, dueAt: now + (i - 2) * 86_400_000 });
      taskId ??= task.id;
    }
    await call('addTask', { ownerId: '', spaceId: SEED, text: 'Ordenar el trastero', priority: 'high' });
    browser = await launchChromium();
  });

  after(async () => {
    ws?.terminate();
    await browser?.close().catch(() => undefined);
    await server?.stop();
  });

  const SCREENS = [
    { name: 'home', path: '/', ready: (page) => page.locator('article.task-row').first().waitFor({ timeout: 20_000 }) },
    {
      name: 'detail',
      path: '/',
      ready: async (page) => {
        await page.locator('article.task-row').first().waitFor({ timeout: 20_000 });
        await page.locator('article.task-row .row-text').first().click();
        await page.locator('.detail-panel, [role="dialog"]').first().waitFor();
      },
    },
    {
      name: 'detail-window',
      path: '/',
      ready: async (page) => {
        await page.evaluate(() => localStorage.setItem('mirel-detalle-modo', 'ventana'));
        await page.reload();
        await page.locator('article.task-row').first().waitFor({ timeout: 20_000 });
        await page.locator('article.task-row .row-text').first().click();
        await page.locator('.detail-side').waitFor();
        await page.evaluate(() => localStorage.removeItem('mirel-detalle-modo'));
      },
    },
    {
      name: 'focus',
      path: '/focus',
      ready: (page) => page.locator('main h1, main h2').first().waitFor({ timeout: 20_000 }),
    },
    {
      name: 'workday',
      path: '/jornada',
      ready: (page) => page.locator('main h1, main h2').first().waitFor({ timeout: 20_000 }),
    },
    {
      name: 'agenda',
      path: '/agenda',
      ready: (page) => page.locator('.agenda-grid, .agenda-list').first().waitFor({ timeout: 20_000 }),
    },
  ];

  for (const size of SIZES) {
    it(`fits ${size.width} × ${size.height} without sideways scrolling`, { skip: SKIP_REASON }, async () => {
      const overflowing = [];
      for (const look of LOOKS) {
        await call('setLanguage', { language: look.language });
        const page = await browser.newPage({ viewport: { width: size.width, height: size.height } });
        await page.emulateMedia({ colorScheme: look.scheme });
        // The first load carries the bridge's token; the pages visited after it find it kept.
        await page.goto(server.url);
        await page.locator('.shell').waitFor({ timeout: 20_000 });
        for (const screen of SCREENS) {
          await page.goto(new URL(screen.path, server.url).href);
          await screen.ready(page);
          await page.waitForTimeout(300);
          const wide = await page.evaluate(() => {
            const root = document.scrollingElement;
            const found = [];
            if (root.scrollWidth > root.clientWidth) found.push(`page ${root.scrollWidth}`);
            for (const el of document.querySelectorAll('main *')) {
              const style = getComputedStyle(el);
              if (!/(auto|scroll)/.test(style.overflowX)) continue;
              if (el.scrollWidth > el.clientWidth + 1)
                found.push(`${el.className} ${el.scrollWidth}>${el.clientWidth}`);
            }
            return found;
          });
          if (wide.length) overflowing.push(`${screen.name} ${look.language}-${look.scheme}: ${wide.join('; ')}`);
          await screenshot(page, `screen-${screen.name}-${size.name}-${look.scheme}-${look.language}`);
        }
        await page.close();
      }
      assert.deepEqual(overflowing, []);
    });
  }
});
