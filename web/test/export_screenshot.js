// A picture of the page exporting a recording to MP4 (for the README), taken by headless Chromium:
// the MP4 button clicked, the picture taken once a third of the frames are done.
//   node web/test/export_screenshot.js PAGE RECORDING OUT.png
// The page is told it cannot write files itself, so that the export goes on without a save dialog.
'use strict';
const path = require('path');
const { withBrowser } = require('./browsers');

const [pageFile, recording, out] = process.argv.slice(2);

(async () => {
  await withBrowser('chromium', async (browser) => {
    const page = await browser.newPage();
    await page.setViewport({ width: 1080, height: 780 });
    await page.goto('file://' + path.resolve(pageFile));
    await page.evaluate(() => { window.showSaveFilePicker = undefined; });
    await (await page.$('#file')).uploadFile(recording);
    await page.waitForFunction(() => window.player && window.player.getCurrentFrame().frame > 0);
    await page.waitForFunction(() => !window.player.controls.mp4Button.disabled, { timeout: 30000 });
    await page.click('.sr-bar button[title="Save as MP4 video"]');
    await page.waitForFunction(() => {
      const bar = window.player.controls.exportProgress;
      return bar.max > 1 && bar.value >= bar.max / 3;
    }, { timeout: 600000, polling: 50 });
    await page.screenshot({ path: out });
  });
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
