import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import * as prettier from 'prettier';
import { expect, test } from 'vitest';
import { appearanceStylesheet } from './stylesheet';

const cssPath = fileURLToPath(new URL('./appearance.css', import.meta.url));

test('the committed appearance.css is what the catalogue generates', async () => {
  const options = await prettier.resolveConfig(cssPath);
  const generated = await prettier.format(appearanceStylesheet(), { ...options, filepath: cssPath });
  if (process.env.WRITE_APPEARANCE_CSS === '1') writeFileSync(cssPath, generated);
  let committed = '';
  try {
    committed = readFileSync(cssPath, 'utf8');
  } catch {
    // missing: reported by the comparison below
  }
  expect(committed, 'regenerate with WRITE_APPEARANCE_CSS=1 npx vitest run src/appearance/stylesheet.test.ts').toBe(
    generated,
  );
});
