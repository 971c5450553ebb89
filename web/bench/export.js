// The page's MP4 export of a recording, timed in a headless browser engine (Chromium by default;
// SCREENREEL_BROWSERS names another), with the renderer's memory for Chromium: the speed as a
// multiple of real time. The native `screenreel export` of the same file is timed by
// scripts/web-bench.sh beside it.
//
//   node web/bench/export.js PAGE FILE
//
// Prints one line of JSON.
'use strict';
const path = require('path');
const { withBrowser, enginesWanted } = require('../test/browsers');

const [pageFile, file] = process.argv.slice(2);
if (!pageFile || !file) {
  console.error('usage: node web/bench/export.js PAGE FILE');
  process.exit(2);
}

(async () => {
  const engine = process.env.SCREENREEL_BROWSERS ? enginesWanted()[0] : 'chromium';
  await withBrowser(engine, async (browser) => {
    const page = await browser.newPage();
    await page.goto('file://' + path.resolve(pageFile));
    await (await page.$('#file')).uploadFile(file);
    const result = await page.evaluate(async () => {
      const p = window.player;
      await p.info();
      await p.pause();
      const reason = await p.exportUnavailable();
      if (reason) return { error: reason };
      const start = performance.now();
      try {
        const r = await p.exportVideo({});
        const seconds = (performance.now() - start) / 1000;
        return { frames: r.frames, videoSeconds: r.durationMs / 1000, seconds, bytes: r.blob.size,
          speed: r.durationMs / 1000 / seconds };
      } catch (e) {
        return { error: e.message };
      }
    });
    console.log(JSON.stringify(Object.assign({ engine, file: path.basename(file) }, result)));
  });
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
