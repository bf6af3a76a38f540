// Lint rules of the interface. TypeScript sources get the type-aware recommended rules
// (the project's tsconfig gives them their types), React's rules of hooks, and a check that
// every browser API they use exists in Chromium 102 (the desktop window's engine; see
// "browserslist" in package.json). Formatting is Prettier's alone, so no rule here judges
// layout. Warnings fail `npm run lint` as errors do.
//
// Import direction. The interface's folders are of three kinds:
//   shell          the frame and the route table: composes the pages, may import anything;
//   pages          the feature folders (one screen or part of one each): import the shared
//                  rooms, never another page's folder nor the shell;
//   shared rooms   what several pages use (the bridge, the typed commands, the data holders
//                  and controls of activities, the account, the pomodoro, sounds, the
//                  workday's data, i18n, appearance, components, lib): import one another,
//                  never a page nor the shell.
// Beside that, no module may take part in an import circle (type-only imports aside: they
// leave nothing at run time).

import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import prettier from 'eslint-config-prettier';
import compat from 'eslint-plugin-compat';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const PAGES = ['home', 'detail', 'focus', 'agenda', 'attendance', 'schedule', 'reports', 'sync', 'settings'];
const SHARED = [
  'bridge',
  'work',
  'app',
  'io',
  'platform',
  'prefs',
  'lib',
  'i18n',
  'appearance',
  'components',
  'styles',
  'activities',
  'account',
  'pomodoro',
  'sound',
  'workday',
  'sharing',
];
const src = (folder) => `./src/${folder}`;
const importZones = [
  ...PAGES.map((page) => ({
    target: src(page),
    from: [...PAGES.filter((other) => other !== page), 'shell'].map(src),
    message: 'A page imports the shared rooms only: move what both need into one, or let the shell compose them.',
  })),
  ...SHARED.map((room) => ({
    target: src(room),
    from: [...PAGES, 'shell'].map(src),
    message: 'A shared room never imports a page or the shell.',
  })),
];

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
    plugins: { 'import-x': importX },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js'] })],
      // The modules an import leads to are read as TypeScript too, so circles through them are seen.
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-restricted-paths': ['error', { zones: importZones }],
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
