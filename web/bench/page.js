// The page's own figures, in headless Chromium: for each file, the time from choosing it to its
// first picture on the canvas, the time of seeks to random frames, and the memory of the page's
// renderer process (the page and its worker) after those seeks and five seconds of playing.
//
//   node web/bench/page.js PAGE FILE...
//
// Prints one line of JSON per file.
'use strict';
const fs = require('fs');
const path = require('path');
const { withChromium } = require('../test/chromium');
const { rendererMegabytes } = require('./renderer_memory');

const [pageFile, ...files] = process.argv.slice(2);
if (!pageFile || files.length === 0) {
  console.error('usage: node web/bench/page.js PAGE FILE...');
  process.exit(2);
}

async function measure(browser, file) {
  const page = await browser.newPage();
  try {
    await page.goto('file://' + path.resolve(pageFile));
    // The clock starts when the file is chosen (before the page's own handler runs).
    await page.evaluate(() => {
      document.addEventListener('change', () => { window.chosenAt = performance.now(); }, true);
    });
    await (await page.$('#file')).uploadFile(file);
    await page.waitForFunction(() => window.player && window.player.getCurrentFrame().frame > 0, { timeout: 60000 });
    const result = await page.evaluate(async () => {
      const firstPicture = performance.now() - window.chosenAt;
      const p = window.player;
      await p.pause();
      const info = await p.info();
      const frames = info.sections[0].frame_count;
      // The same pseudo-random targets every run.
      let seed = 20240611;
      const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; };
      const seeks = [];
      for (let i = 0; i < 50; ++i) {
        const frame = 1 + (next() % frames);
        const start = performance.now();
        await p.seek({ section: 1, frame });
        seeks.push(performance.now() - start);
      }
      // Then it plays for a while: the memory is taken after both.
      await p.play();
      await new Promise((resolve) => setTimeout(resolve, 5000));
      await p.pause();
      return { firstPicture, seeks };
    });
    const sorted = [...result.seeks].sort((a, b) => a - b);
    return {
      file: path.basename(file),
      megabytes: fs.statSync(file).size / 1e6,
      firstPictureMs: Math.round(result.firstPicture),
      seekMedianMs: Math.round(sorted[Math.floor(sorted.length / 2)]),
      seekMaxMs: Math.round(sorted[sorted.length - 1]),
      rendererMB: Math.round(rendererMegabytes()),
    };
  } finally {
    await page.close();
  }
}

(async () => {
  await withChromium([], async (browser) => {
    for (const file of files) console.log(JSON.stringify(await measure(browser, file)));
  });
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
