// The browser player's tests, in each browser engine Debian packages (web/test/browsers.js):
// headless Chromium and Firefox driven by puppeteer-core, WebKitGTK's MiniBrowser by
// selenium-webdriver. Every scenario runs in every engine, one engine after the other, each
// scenario on a fresh page:
//
//   node web/test/run.js PAGE RECORDINGS_DIR FRAMES_DIR MALFORMED_DIR EXPORTS_DIR
//   SCREENREEL_BROWSERS=firefox,webkit node web/test/run.js ...   (only those engines)
//   SCREENREEL_SCENARIOS=export,sound node web/test/run.js ...     (only those scenarios)
//
// PAGE is build/web/screenreel.html, opened from disk (file://). RECORDINGS_DIR holds the
// writer-made recordings (web_test_recordings), FRAMES_DIR/<name>/ the pictures `screenreel frames`
// made of each, MALFORMED_DIR the malformed files with their messages (tests/data/malformed).
// RECORDINGS_DIR/sound holds the recordings with sound, each section's sound beside them as the
// desktop's decoder decodes it (NAME.sN.pcm, .json) and as `screenreel sound` writes it (NAME.sN.wav).
// EXPORTS_DIR holds MP4s `screenreel export` made of some of them (web/test/page_export.js).
'use strict';
const path = require('path');
const { withBrowser, enginesWanted } = require('./browsers');
const { results, check, skip, textsOf, WAIT_FOR, installControlsOf } = require('./helpers');
const limits = require('./page_limits');
const { checkPictures } = require('./page_pictures');
const { checkMalformed, checkFailedPlayerKeys } = require('./page_malformed');
const { checkPlayback, checkBrokenBlock } = require('./page_playback');
const { checkPassword } = require('./page_password');
const { checkSound } = require('./page_sound');
const { checkExport } = require('./page_export');
const { checkUrl } = require('./page_url');

const [pageFile, recordingsDir, framesDir, malformedDir, exportsDir] = process.argv.slice(2);

// The scenarios, by name, in the order they run. Each gets a fresh page (`page`, the player page
// opened from disk) and whatever it needs of { browser, check, skip, the folders }.
const SCENARIOS = [
  ['pictures', checkPictures],
  ['malformed', checkMalformed],
  ['failed-keys', checkFailedPlayerKeys],
  ['playback', checkPlayback],
  ['password', checkPassword],
  ['sound', checkSound],
  ['broken-block', checkBrokenBlock],
  ['damaged-cursor', limits.checkDamagedCursor],
  ['budgets', (t) => limits.checkBudgets({ ...t, waitFor: WAIT_FOR })],
  ['export', (t) => checkExport({ ...t, textsOf })],
  ['url', checkUrl],
];

// The scenarios named in $SCREENREEL_SCENARIOS (comma-separated), by default all.
function scenariosWanted() {
  const names = SCENARIOS.map(([name]) => name);
  if (!process.env.SCREENREEL_SCENARIOS) return SCENARIOS;
  const wanted = process.env.SCREENREEL_SCENARIOS.split(',').map((s) => s.trim()).filter((s) => s);
  for (const s of wanted) if (!names.includes(s)) throw new Error(`no scenario ${s} (${names.join(', ')})`);
  return SCENARIOS.filter(([name]) => wanted.includes(name));
}

// Runs each scenario on a page of its own, which is closed after it; an uncaught error of the page
// fails the scenario it happened in. A page that stays open throughout keeps the browser's window
// (WebKit's session ends with its last one).
async function runScenarios(engine, browser, scenarios) {
  const anchor = await browser.newPage();
  for (const [name, run] of scenarios) {
    results.where = `${engine} ${name}`;
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.goto('file://' + path.resolve(pageFile));
    await page.waitForFunction(() => typeof window.Screenreel === 'object');
    await page.evaluate(installControlsOf);
    await run({ page, browser, check, skip, pageFile, recordingsDir, framesDir, malformedDir, exportsDir });
    check(pageErrors.length === 0, 'no uncaught errors in the page', pageErrors.join('; '));
    await page.close();
  }
  await anchor.close().catch(() => {});
}

async function main() {
  const scenarios = scenariosWanted();
  for (const engine of enginesWanted()) {
    results.where = engine;
    const before = { ...results };
    const start = Date.now();
    // A browser that dies under the checks (WebKit's web process does, now and then, on a busy
    // machine) gets one more run from the start, unless a check had already failed: then its
    // failures stand as they are.
    for (let attempt = 1; ; ++attempt) {
      try {
        await withBrowser(engine, (browser) => runScenarios(engine, browser, scenarios));
        break;
      } catch (e) {
        if (attempt === 1 && results.failed === before.failed) {
          console.log(`web: ${engine}: the browser stopped before the checks ended (${e.message}); they run once more`);
          Object.assign(results, before);
          continue;
        }
        check(false, 'the checks ran to their end', e.stack || e.message);
        break;
      }
    }
    const seconds = ((Date.now() - start) / 1000).toFixed(1);
    console.log(`web: ${engine}: ${results.passed - before.passed} passed, ${results.failed - before.failed} failed, ` +
      `${results.skipped - before.skipped} skipped, ${results.pictures - before.pictures} pictures compared, in ${seconds} s`);
  }
  console.log(`web: ${results.pictures} pictures compared; ${results.glyphPixels} glyph pixels of texts differ from Qt's`);
  console.log(`web: ${results.passed} passed, ${results.failed} failed, ${results.skipped} skipped`);
  process.exitCode = results.failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
