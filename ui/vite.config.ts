import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// One build serves both hosts: the desktop window loads it from app://pluro/
// and serve mode from http://127.0.0.1:PORT/, so every asset URL is relative.
// The desktop window embeds Chromium 102, which bounds the emitted syntax.
export default defineConfig({
  base: './',
  plugins: [react()],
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
