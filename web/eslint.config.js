// ESLint's recommended rules over the page's modules (web/src), the build and the browser tests.
// The page's modules run in the page or in the worker, with those globals; the tests are node
// scripts whose page.evaluate callbacks run in the page.
'use strict';
const js = require('@eslint/js');
const globals = require('globals');

const WORKER_MODULES = ['src/worker.js', 'src/worker_core.js', 'src/file_reader.js', 'src/text_drawing.js',
  'src/export_worker.js'];

module.exports = [
  { ignores: ['node_modules/', 'bench/'] },
  js.configs.recommended,
  {
    files: ['src/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    files: WORKER_MODULES,
    // The core's glue runs before the worker's bundle and defines ScreenreelCore.
    languageOptions: { globals: { ...globals.worker, ScreenreelCore: 'readonly' } },
  },
  {
    files: ['*.js', 'test/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node, ...globals.browser, Screenreel: 'readonly' } },
  },
];
