// Lint rules of the interface. TypeScript sources get the type-aware recommended rules
// (the project's tsconfig gives them their types), React's rules of hooks, and a check that
// every browser API they use exists in Chromium 102 (the desktop window's engine; see
// "browserslist" in package.json). Formatting is Prettier's alone, so no rule here judges
// layout. Warnings fail `npm run lint` as errors do.

import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import prettier from 'eslint-config-prettier';
import compat from 'eslint-plugin-compat';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['dist/', 'node_modules/', 'test-results/', 'playwright-report/', 'coverage/'] },
  js.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // `_name` marks a parameter or binding kept for its position.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/bridge/contractDrift.ts'],
    extends: [reactHooks.configs.flat['recommended-latest'], compat.configs['flat/recommended']],
    languageOptions: { globals: globals.browser },
    // Vite lowers syntax to Chromium 102 but adds no polyfills: newer built-ins must fail too.
    settings: { lintAllEsApis: true },
  },
  {
    // Node programs: the tests' helpers, the end-to-end tests and the tool configurations.
    files: ['e2e/**/*.mjs', '*.config.{js,ts}', 'src/**/*.test.{ts,tsx}', 'src/bridge/contractDrift.ts'],
    languageOptions: { globals: globals.node },
  },
  prettier,
);
