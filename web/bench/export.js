// The page's MP4 export of a recording, timed in a headless browser engine (Chromium by default;
// SCREENREEL_BROWSERS names another): the speed as a multiple of real time. The native `screenreel
// export` of the same file is timed by scripts/web-bench.sh beside it.
//
//   node web/bench/export.js PAGE FILE [--to-file] [--native SECONDS]
//
// With --to-file the video is written as it is made into a file handle (the origin's private
// files stand in for the one the save picker gives), and in Chromium the renderer's memory is
// sampled during the export: its peak is `peakRendererMB`. With --native, the time of the native
// export of the same file: `ofNative` is the page's time as a multiple of it. `load` is the
// machine's load average (1 minute) at the end: the page's export runs on two cores at once (the
// pictures in one worker, the sound and the muxing in another), so that other work on the machine
// slows it. Prints one line of JSON.
'use strict';
const os = require('os');
const path = require('path');
const { withBrowser, enginesWanted } = require('../test/browsers');
const { rendererMegabytes } = require('./renderer_memory');

const args = process.argv.slice(2);
const toFile = args.includes('--to-file');
const nativeAt = args.indexOf('--native');
const nativeSeconds = nativeAt >= 0 ? Number(args[nativeAt + 1]) : null;
const [pageFile, file] = args.filter((a, i) => a !== '--to-file' && (nativeAt < 0 || (i !== nativeAt && i !== nativeAt + 1)));
if (!pageFile || !file || (nativeAt >= 0 && !(nativeSeconds > 0))) {
  console.error('usage: node web/bench/export.js PAGE FILE [--to-file] [--native SECONDS]');
  process.exit(2);
}

(async () => {
  const engine = process.env.SCREENREEL_BROWSERS ? enginesWanted()[0] : 'chromium';
  await withBrowser(engine, async (browser) => {
    const page = await browser.newPage();
    await page.goto('file://' + path.resolve(pageFile));
    await (await page.$('#file')).uploadFile(file);
    let peak = 0;
    const sampler = engine === 'chromium' ? setInterval(() => { peak = Math.max(peak, rendererMegabytes()); }, 100) : null;
    const result = await page.evaluate(async (intoFile) => {
      const p = window.player;
      await p.info();
      await p.pause();
      const reason = await p.exportUnavailable();
      if (reason) return { error: reason };
      let dir = null;
      let handle = null;
      if (intoFile) {
        try {
          dir = await navigator.storage.getDirectory();
          handle = await dir.getFileHandle('bench.mp4', { create: true });
        } catch (e) {
          return { error: `no file to write into here (${e.message})` };
        }
      }
      const start = performance.now();
      try {
        const r = await p.exportVideo(handle ? { file: handle } : {});
        const seconds = (performance.now() - start) / 1000;
        const bytes = handle ? (await handle.getFile()).size : r.blob.size;
        if (dir) await dir.removeEntry('bench.mp4');
        return { frames: r.frames, videoSeconds: r.durationMs / 1000, seconds, bytes, speed: r.durationMs / 1000 / seconds };
      } catch (e) {
        return { error: e.message };
      }
    }, toFile);
    if (sampler) clearInterval(sampler);
    const memory = sampler ? { peakRendererMB: Math.round(peak) } : {};
    const native = nativeSeconds && result.seconds ? { nativeSeconds, ofNative: result.seconds / nativeSeconds } : {};
    console.log(JSON.stringify(Object.assign({ engine, file: path.basename(file), toFile }, result, memory, native,
      { load: os.loadavg()[0] })));
  });
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
