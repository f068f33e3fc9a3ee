// Lints the page, the end-to-end suite, the page benchmarks and the overlay pages' scripts. It
// lives beside the page's npm modules, which it needs; scripts/style.sh runs it from the repository
// root so the other folders are in reach.
import js from '@eslint/js';
import globals from 'globals';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';
import { processor as overlayScripts } from './overlay-scripts.js';

export default tseslint.config(
  { ignores: ['**/node_modules/', '**/dist/', 'build*/'] },
  {
    files: ['ui/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
    rules: {
      // A leading underscore marks what is there only for its place: a parameter a fake ignores, a
      // member taken out of an object so the rest can be passed on.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ['ui/src/**/*.tsx'],
    ...react.configs.flat.recommended,
    settings: { react: { version: 'detect' } },
  },
  { files: ['ui/src/**/*.tsx'], ...react.configs.flat['jsx-runtime'] },
  {
    files: ['ui/src/**/*.tsx'],
    rules: {
      // The page's words are written as they read, apostrophes and quotation marks included; React
      // escapes them itself.
      'react/no-unescaped-entities': 'off',
    },
  },
  {
    // The rules of hooks themselves; the plugin's other rules are written for the React Compiler,
    // which the page is not built with.
    files: ['ui/src/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'error' },
  },
  {
    files: ['tests/e2e/**/*.mjs', 'bench/web/**/*.mjs', 'ui/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
  // The overlay pages: plain browser scripts, the shared helpers and each page's own, read out of
  // the page's template.
  { files: ['overlays/*.html'], processor: overlayScripts },
  {
    files: ['overlays/*.js', 'overlays/*.html/*.js'],
    extends: [js.configs.recommended],
    languageOptions: {
      sourceType: 'script',
      globals: {
        ...globals.browser,
        // The shared helpers' script, the video site's player interface, and the port the server
        // writes into a page where its script needs it as a number.
        overlayKit: 'readonly',
        YT: 'readonly',
        __PORT__: 'readonly',
      },
    },
  },
);
