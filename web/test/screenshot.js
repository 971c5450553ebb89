// A picture of the page playing a recording, taken by headless Chromium (for the README), with the
// pointer over the seek bar at 70 % (its preview shown):
//   node web/test/screenshot.js PAGE RECORDING OUT.png [SECONDS]
//   SCREENREEL_BROWSERS=firefox node web/test/screenshot.js ...   (taken by Firefox or WebKit)
'use strict';
const path = require('path');
const { withBrowser, enginesWanted } = require('./browsers');

const [pageFile, recording, out, seconds] = process.argv.slice(2);

(async () => {
  const engine = process.env.SCREENREEL_BROWSERS ? enginesWanted()[0] : 'chromium';
  await withBrowser(engine, async (browser) => {
    const page = await browser.newPage();
    await page.setViewport({ width: 1080, height: 780 });
    await page.goto('file://' + path.resolve(pageFile));
    await (await page.$('#file')).uploadFile(recording);
    await page.waitForFunction(() => window.player && window.player.getCurrentFrame().frame > 0);
    await new Promise((r) => setTimeout(r, 1000 * Number(seconds || 3)));
    const bar = await (await page.$('.sr-seek input')).boundingBox();
    await page.mouse.move(bar.x + bar.width * 0.7, bar.y + bar.height / 2);
    await page.waitForFunction(() => document.querySelector('.sr-preview').style.display === 'block');
    await page.screenshot({ path: out });
  });
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
