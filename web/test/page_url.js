// The page and the embed script served over HTTP: a URL read by range requests only, and the
// embedded player opening at its options' section and frame; servers whose range answers are wrong.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { PNG } = require('pngjs');
const limits = require('./page_limits');
const { pictureAfterSeek, compare, textsOf, recordingNames } = require('./helpers');

async function checkUrl({ browser, check, pageFile, recordingsDir, framesDir }) {
  const recordings = recordingNames(recordingsDir);
  // A URL on a server that allows ranges is read by range requests, never whole.
  const served = [];
  const embedPage = `<!DOCTYPE html><meta charset="utf-8"><div id="player"></div>
<script src="screenreel-player.js"></script>
<script>window.embedded = Screenreel.create('${recordings[1]}', document.getElementById('player'), { section: 2, startAt: 3 });</script>`;
  const server = http.createServer((req, res) => {
    if (req.url === '/embed.html') {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(embedPage);
      return;
    }
    const web = /\.(html|js)$/.test(req.url);
    const file = path.join(web ? path.dirname(pageFile) : recordingsDir, path.basename(req.url));
    if (!fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const bytes = fs.readFileSync(file);
    const range = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range || '');
    served.push({ url: req.url, range: req.headers.range || null });
    if (!range) {
      res.writeHead(200, { 'Content-Length': bytes.length }).end(bytes);
      return;
    }
    const from = Number(range[1]);
    const to = Math.min(Number(range[2]), bytes.length - 1);
    res.writeHead(206, { 'Content-Range': `bytes ${from}-${to}/${bytes.length}`, 'Content-Length': to - from + 1 });
    res.end(bytes.subarray(from, to + 1));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const base = `http://127.0.0.1:${server.address().port}`;
    const web = await browser.newPage();
    await web.goto(`${base}/${path.basename(pageFile)}`);
    const byUrl = await web.evaluate((url) => new Promise((resolve) => {
      const p = window.openPlayerFile(url);
      p.addEventListener('error', (e) => resolve({ error: e.detail.message }));
      p.seek({ section: 2, frame: 24 }).then(() => resolve({ at: p.getCurrentFrame() }), (e) => resolve({ error: e.message }));
    }), `${base}/${recordings[0]}`);
    const fileRequests = served.filter((r) => r.url.endsWith('.exe'));
    check(!byUrl.error && byUrl.at.section === 2 && byUrl.at.frame === 24, 'a URL opens and seeks', JSON.stringify(byUrl));
    check(fileRequests.length > 1 && fileRequests.every((r) => r.range), 'the URL is read by range requests only',
      JSON.stringify(fileRequests.slice(0, 5)));
    await web.close();

    // screenreel-player.js in a page of its own: the embedded player opens its URL at the options'
    // section and frame, and its picture is that frame's.
    const embed = await browser.newPage();
    await embed.goto(`${base}/embed.html`);
    const embedded = await embed.evaluate(() => new Promise((resolve) => {
      const p = window.embedded;
      p.addEventListener('error', (e) => resolve({ error: e.detail.message }));
      p.info().then(() => resolve({ at: p.getCurrentFrame(), duration: p.getDuration() }), (e) => resolve({ error: e.message }));
    }));
    check(!embedded.error && embedded.at.section === 2 && embedded.at.frame === 3, 'the embedded player opens at its start',
      JSON.stringify(embedded));
    if (!embedded.error) {
      const got = await pictureAfterSeek(embed, 2, 3, 'embedded');
      const name = path.basename(recordings[1], '.exe');
      const png = PNG.sync.read(fs.readFileSync(path.join(framesDir, name, 'section-2-frame-0003.png')));
      const result = compare(got, png, textsOf(false, png.width));
      check(!result.size && result.outsideText === 0, 'the embedded player shows the frame', result.size || result.first);
    }
    await embed.close();
  } finally {
    server.close();
  }
  // Servers whose answers to range requests are not the parts asked for.
  await limits.checkRangeAnswers({ browser, check, pageFile, recordingsDir, recording: recordings[0] });
}

module.exports = { checkUrl };
