import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The product version is written once, in the repository's VERSION file, which the core's
// build reads too; the interface gets it as the compile-time constant __APP_VERSION__.
const version = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();

// One build serves both hosts: the desktop window loads it from app://pluro/
// and serve mode from http://127.0.0.1:PORT/. Both put the interface at the root of
// their origin, and the interface routes by path, so asset URLs are absolute from the
// root: a page reloaded at /configuracion/perfil still finds /assets/….
// The desktop window embeds Chromium 102, which bounds the emitted syntax.
export default defineConfig({
  base: '/',
  plugins: [react()],
  define: {
    __APP_VERSION__: JSON.stringify(version),
  },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
