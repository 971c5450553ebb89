// The browser player's tests, in each browser engine Debian packages (web/test/browsers.js):
// headless Chromium and Firefox driven by puppeteer-core, WebKitGTK's MiniBrowser by
// selenium-webdriver. Every check runs in every engine, one engine after the other:
//
//   node web/test/run.js PAGE RECORDINGS_DIR FRAMES_DIR MALFORMED_DIR EXPORTS_DIR
//   SCREENREEL_BROWSERS=firefox,webkit node web/test/run.js ...   (only those engines)
//
// PAGE is build/web/screenreel.html, opened from disk (file://). RECORDINGS_DIR holds the
// writer-made recordings (web_test_recordings), FRAMES_DIR/<name>/ the pictures `screenreel frames`
// made of each, MALFORMED_DIR the malformed files with their messages (tests/data/malformed).
// RECORDINGS_DIR/sound holds the recordings with sound, each section's sound beside them as the
// desktop's decoder decodes it (NAME.sN.pcm, .json) and as `screenreel sound` writes it (NAME.sN.wav).
// EXPORTS_DIR holds MP4s `screenreel export` made of some of them (web/test/page_export.js).
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const util = require('util');
const { PNG } = require('pngjs');
const { withBrowser, enginesWanted } = require('./browsers');
const limits = require('./page_limits');
const { checkExport } = require('./page_export');

const [pageFile, recordingsDir, framesDir, malformedDir, exportsDir] = process.argv.slice(2);
let passed = 0;
let pictures = 0;
let glyphPixels = 0;
let failed = 0;
let skipped = 0;
let engine = '';  // the browser engine the checks run in now

function check(ok, name, detail) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log(`FAIL [${engine}] ${name}${detail ? ': ' + detail : ''}`);
  }
}

// A check that cannot run in this engine, said with its reason.
function skip(name, reason) {
  skipped++;
  console.log(`SKIP [${engine}] ${name}: ${reason}`);
}

// Runs `checks(browser)` in each engine wanted, and tells how long each took and how its checks
// went.
async function inEachEngine(checks) {
  for (const name of enginesWanted()) {
    engine = name;
    const before = { passed, failed, skipped, pictures };
    const start = Date.now();
    // A browser that dies under the checks (WebKit's web process does, now and then, on a busy
    // machine) gets one more run from the start, unless a check had already failed: then its
    // failures stand as they are.
    for (let attempt = 1; ; ++attempt) {
      try {
        await withBrowser(name, checks);
        break;
      } catch (e) {
        if (attempt === 1 && failed === before.failed) {
          console.log(`web: ${name}: the browser stopped before the checks ended (${e.message}); they run once more`);
          ({ passed, failed, skipped, pictures } = before);
          continue;
        }
        check(false, 'the checks ran to their end', e.stack || e.message);
        break;
      }
    }
    const seconds = ((Date.now() - start) / 1000).toFixed(1);
    console.log(`web: ${name}: ${passed - before.passed} passed, ${failed - before.failed} failed, ` +
      `${skipped - before.skipped} skipped, ${pictures - before.pictures} pictures compared, in ${seconds} s`);
  }
}

// Opens `file` in the page through its file input (a File, read by slices in the worker) and
// waits until the first picture is shown or an error is reported.
async function openFile(page, file) {
  const input = await page.$('#file');
  await input.uploadFile(file);
  return page.evaluate(() => new Promise((resolve) => {
    const p = window.player;
    let done = false;
    const finish = (v) => { if (!done) { done = true; resolve(v); } };
    // Problems met while playing (fatal false) are checked where they are made on purpose.
    p.addEventListener('error', (e) => { if (e.detail.fatal !== false) finish({ error: e.detail.message, kind: e.detail.kind }); });
    p.info().then((info) => p.seek({ section: 1, frame: 1 }).then(() => finish({ info })),
      (e) => finish({ error: e.message, kind: e.kind }));
  }));
}

// The picture of one frame after a seek, as {width, height, rgba (base64)}.
async function pictureAfterSeek(page, section, frame, which = 'player') {
  return page.evaluate(async (section, frame, which) => {
    const p = window[which];
    await p.seek({ section, frame });
    const img = await p.picture();
    let binary = '';
    const bytes = new Uint8Array(img.data.buffer);
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { width: img.width, height: img.height, rgba: btoa(binary) };
  }, section, frame, which);
}

// Waits in the page until `test` holds (a function's source, run with the player `p`), up to 10 s.
const WAIT_FOR = `(p, test) => new Promise((resolve, reject) => {
  const start = performance.now();
  const poll = () => {
    if (test(p)) resolve();
    else if (performance.now() - start > 10000) reject(new Error('timed out waiting for ' + test));
    else setTimeout(poll, 5);
  };
  poll();
})`;

// Plays section `section` of the open recording from frame `frame` until the page has started its
// sound, then pauses. Gives what the page handed to Web Audio: the AudioBuffer's rate, channels and
// samples (16-bit, interleaved, base64) and the offset it was started at; and whether the sound was
// stopped on pause.
async function soundPlayed(page, section, frame) {
  return page.evaluate(async (section, frame, waitForSource) => {
    const waitFor = eval(waitForSource);
    const p = window.player;
    const sound = p._sound;
    await p.seek({ section, frame });
    sound.started = null;
    const playing = performance.now();
    await p.play();
    try {
      await waitFor(p, (q) => q._sound.started !== null);
    } catch (e) {
      await p.pause();
      return { error: e.message };
    }
    await p.pause();
    // Where the worker's device says the sound stopped, and how long it can have played.
    const positionMs = p.client.state.soundMs;
    const playedMs = performance.now() - playing;
    const b = sound.buffer;
    const started = sound.started;
    let stopped = true;
    try {
      await waitFor(p, (q) => q._sound.source === null);
    } catch {
      stopped = false;
    }
    // The step of this clock: Firefox rounds performance.now() to whole milliseconds, at a jittered
    // point, in the page and in the worker apart.
    let tick = Infinity;
    for (let last = performance.now(), i = 0; i < 1e6 && tick === Infinity; ++i) {
      const now = performance.now();
      if (now !== last) tick = now - last;
      last = now;
    }
    const samples = new Int16Array(b.length * b.numberOfChannels);
    let peak = 0;
    for (let c = 0; c < b.numberOfChannels; ++c) {
      const data = b.getChannelData(c);
      for (let i = 0; i < b.length; ++i) {
        const v = Math.max(-32768, Math.min(32767, Math.round(data[i] * 32768)));
        samples[i * b.numberOfChannels + c] = v;
        peak = Math.max(peak, Math.abs(v));
      }
    }
    let binary = '';
    const bytes = new Uint8Array(samples.buffer);
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { rate: b.sampleRate, channels: b.numberOfChannels, frames: b.length, lengthMs: sound.lengthMs, peak,
      offset: started.offset, stopped, positionMs, playedMs, tick, samples: btoa(binary) };
  }, section, frame, WAIT_FOR);
}

// The largest difference between two sample arrays of the same length, and how many differ.
function sampleDifference(a, b) {
  let most = 0;
  let differing = 0;
  for (let i = 0; i < a.length; ++i) {
    const d = Math.abs(a[i] - b[i]);
    if (d) differing++;
    most = Math.max(most, d);
  }
  return { most, differing };
}

// Pixels that differ, apart from those inside a text's box (the caption, the play time) where one
// side shows the text's colour: glyphs differ with the font engine.
function compare(got, png, texts) {
  const rgba = Buffer.from(got.rgba, 'base64');
  if (got.width !== png.width || got.height !== png.height)
    return { size: `${got.width}x${got.height} vs ${png.width}x${png.height}` };
  let differing = 0;
  let outsideText = 0;
  let first = null;
  const isText = (t, d, j) => d[j] === t.r && d[j + 1] === t.g && d[j + 2] === t.b;
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      const i = (y * png.width + x) * 4;
      if (rgba[i] === png.data[i] && rgba[i + 1] === png.data[i + 1] && rgba[i + 2] === png.data[i + 2]) continue;
      differing++;
      const glyph = texts.some((t) => x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h &&
        (isText(t, rgba, i) || isText(t, png.data, i)));
      if (!glyph) {
        outsideText++;
        if (!first) first = `(${x},${y}) ${rgba.slice(i, i + 3).join(',')} vs ${png.data.slice(i, i + 3).join(',')}`;
      }
    }
  }
  return { differing, outsideText, first, textPixels: texts.map((t) => countColour(rgba, png.width, t)) };
}

// Pixels of a text's colour inside its box: the page drew the text.
function countColour(rgba, width, t) {
  let n = 0;
  for (let y = t.y; y < t.y + t.h; ++y)
    for (let x = t.x; x < t.x + t.w; ++x) {
      const i = (y * width + x) * 4;
      if (rgba[i] === t.r && rgba[i + 1] === t.g && rgba[i + 2] === t.b) n++;
    }
  return n;
}

// The texts of the writer-made recordings: the caption of section 1 (yellow, at 12, 260) and the
// play time (red, 100 pixels from the right edge at the top).
// `caption`: whether the section has one.
function textsOf(caption, width) {
  const texts = [{ name: 'time', x: width - 100, y: 0, w: 100, h: 20, r: 255, g: 0, b: 0 }];
  if (caption) texts.push({ name: 'caption', x: 12, y: 256, w: 200, h: 30, r: 255, g: 255, b: 0 });
  return texts;
}

// A browser whose canvas cannot be handed to the worker (no transferControlToOffscreen): the worker
// posts the pictures and the page puts them on its canvas. Gives, for a few frames, how many bytes of
// the canvas differ from the frame's composed picture.
async function shownByThePage(page, file) {
  return page.evaluate(async (bytes) => {
    const proto = HTMLCanvasElement.prototype;
    const transfer = proto.transferControlToOffscreen;
    proto.transferControlToOffscreen = undefined;
    const buffer = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0)).buffer;
    let q;
    try {
      q = Screenreel.create(buffer, document.body, { fit: false });
      await q.info();
    } finally {
      proto.transferControlToOffscreen = transfer;
    }
    const shown = [];
    for (const [section, frame] of [[1, 9], [2, 5], [2, 20]]) {
      await q.seek({ section, frame });
      // A section switch has the page ask for the new section's room after the seek's answer: the
      // canvas is read after the worker's next answer, when every picture posted before it is drawn.
      const picture = await q.picture();
      const canvas = q.controls.canvas.getContext('2d').getImageData(0, 0, q.controls.canvas.width, q.controls.canvas.height);
      let differ = 0;
      for (let i = 0; i < picture.data.length; ++i) if (picture.data[i] !== canvas.data[i]) differ++;
      shown.push({ section, frame, canvas: [canvas.width, canvas.height], picture: [picture.width, picture.height], differ });
    }
    q.dispose();
    return shown;
  }, fs.readFileSync(file).toString('base64'));
}

async function main() {
  await inEachEngine(async (browser) => {
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.goto('file://' + path.resolve(pageFile));
    await page.waitForFunction(() => typeof window.Screenreel === 'object');

    // Every recording: the pictures after seeks (forward, back, across sections) equal those of
    // `screenreel frames`.
    const recordings = fs.readdirSync(recordingsDir).filter((f) => f.endsWith('.exe') && f !== 'password.exe').sort();
    check(recordings.length >= 8, 'recordings made', recordings.join(' '));
    for (const name of recordings) {
      const file = path.join(recordingsDir, name);
      const opened = await openFile(page, file);
      if (opened.error) {
        check(false, name, opened.error);
        continue;
      }
      const sections = opened.info.sections;
      check(sections.length === 2, `${name}: two sections`);
      // The page's info is what `screenreel info --json` gives, field for field.
      const cli = JSON.parse(fs.readFileSync(path.join(framesDir, path.basename(name, '.exe') + '.json'), 'utf8'));
      check(util.isDeepStrictEqual(opened.info, cli), `${name}: info as screenreel info --json gives it`,
        `page ${JSON.stringify(opened.info)}\ncli  ${JSON.stringify(cli)}`);
      const seeks = [];
      for (let s = 1; s <= sections.length; ++s) {
        const n = sections[s - 1].frame_count;
        for (const f of [1, 2, 10, 11, n, 23, 5, Math.floor(n / 2) + 1]) seeks.push([s, f]);
      }
      seeks.push([1, 3]);
      for (const [s, f] of seeks) {
        const got = await pictureAfterSeek(page, s, f);
        const pngFile = path.join(framesDir, path.basename(name, '.exe'), `section-${s}-frame-${String(f).padStart(4, '0')}.png`);
        const png = PNG.sync.read(fs.readFileSync(pngFile));
        const texts = textsOf(!!sections[s - 1].caption.text, png.width);
        const result = compare(got, png, texts);
        check(!result.size && result.outsideText === 0, `${name} section ${s} frame ${f}`,
          result.size || `${result.outsideText} pixels differ outside the glyphs of texts, first ${result.first}`);
        texts.forEach((t, k) => check(result.textPixels && result.textPixels[k] > 20,
          `${name} section ${s} frame ${f}: the ${t.name} is drawn`, `${result.textPixels && result.textPixels[k]} pixels`));
        glyphPixels += result.differing || 0;
        pictures++;
      }
    }

    // Malformed files: each gives its error, of one of the kinds of the core's failures (the event's
    // and the methods' rejections alike), and a good file opens after it in the same page.
    const expected = JSON.parse(fs.readFileSync(path.join(malformedDir, 'messages.json'), 'utf8'));
    const good = path.join(recordingsDir, recordings[0]);
    const coreKinds = ['malformed', 'io', 'inflate', 'capacity', 'unsupported'];
    for (const [file, message] of Object.entries(expected)) {
      const opened = await openFile(page, path.join(malformedDir, file));
      check(opened.error === message, `malformed ${file}`, `got ${JSON.stringify(opened.error)}, want ${JSON.stringify(message)}`);
      const rejected = await page.evaluate(() => window.player.play().then(() => null, (e) => ({ message: e.message, kind: e.kind })));
      check(coreKinds.includes(opened.kind) && rejected && rejected.kind === opened.kind && rejected.message === message,
        `malformed ${file}: the error's kind`, JSON.stringify({ opened, rejected }));
      const shown = await page.$eval('#error', (e) => e.textContent);
      check(shown === message, `malformed ${file}: the page shows the message`, shown);
      const again = await openFile(page, good);
      check(!again.error, `a good file opens after malformed ${file}`, again.error);
    }

    // A player that failed: its keys, as its buttons, show why in the message line when asked to
    // play, pause or step.
    const [failing, failure] = Object.entries(expected)[0];
    await openFile(page, path.join(malformedDir, failing));
    const keyed = await page.evaluate(async () => {
      const p = window.player;
      const c = p.controls;
      const shown = {};
      const act = async (name, fn) => {
        c.message.textContent = '';
        fn();
        // The control's call is queued: a call after it settles once it has.
        await p.pause().catch(() => {});
        await new Promise((resolve) => setTimeout(resolve, 0));
        shown[name] = c.message.textContent;
      };
      for (const key of [' ', 'ArrowLeft', 'ArrowRight']) {
        await act(key, () => c.root.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
      }
      await act('play button', () => c.playButton.click());
      await act('next button', () => c.nextButton.click());
      return shown;
    });
    check(Object.values(keyed).length === 5 && Object.values(keyed).every((m) => m === failure),
      'the keys of a player that failed show why, as its buttons do', JSON.stringify({ keyed, failure }));

    // Playback: frames advance at the recorded period and `ended` fires at the last section's end.
    await openFile(page, good);
    const played = await page.evaluate(() => new Promise((resolve) => {
      const p = window.player;
      const seen = [];
      let start = 0;
      let repaints = 0;
      p.addEventListener('section', (e) => seen.push('section ' + e.detail.section));
      p.addEventListener('ended', () => resolve({ seen, at: p.getCurrentFrame(), ms: performance.now() - start,
        repaints: p.client.state.repaints - repaints, label: p.client.state.label }));
      p.seek({ section: 2, frame: 20 }).then(() => {
        start = performance.now();
        repaints = p.client.state.repaints;
        return p.play();
      });
    }));
    check(played.at.section === 2 && played.at.frame === 24, 'playback ends on the last frame', JSON.stringify(played));
    check(played.ms >= 4 * 125 * 0.9, 'playback keeps the recorded period', `${played.ms} ms for 4 frames of 125 ms`);
    // Between two frames the cursor glides: more pictures are drawn than frames shown.
    check(played.repaints > 4, 'the cursor glides between frames', `${played.repaints} pictures for 4 frames`);
    // The player's own texts in the browser's language (English here).
    check(/^Frame 24\/24/.test(played.label), 'the frame label in English', played.label);

    // Fast play: a fifth of the period; loop: the recording starts again instead of ending.
    await openFile(page, good);
    const fast = await page.evaluate(() => new Promise((resolve) => {
      const p = window.player;
      let start = 0;
      p.addEventListener('ended', () => resolve({ ms: performance.now() - start, at: p.getCurrentFrame() }));
      p.seek({ section: 2, frame: 4 }).then(() => { start = performance.now(); return p.setFast(true); });
    }));
    check(fast.at.frame === 24 && fast.ms < 20 * 125 * 0.6 && fast.ms >= 20 * 25 * 0.9, 'fast play shows the frames at a fifth of the period',
      JSON.stringify(fast));
    const loops = await page.evaluate(() => new Promise((resolve) => {
      const p = window.player;
      const events = [];
      p.setLoop(true).then(() => p.seek({ section: 2, frame: 23 })).then(() => {
        p.addEventListener('ended', () => events.push('ended'));
        p.addEventListener('section', (e) => {
          events.push('section ' + e.detail.section);
          if (e.detail.section === 1) setTimeout(() => p.pause().then(() => resolve({ events, at: p.getCurrentFrame() })), 250);
        });
        return p.setFast(true);
      });
    }));
    check(!loops.events.includes('ended') && loops.at.section === 1 && loops.at.frame > 1,
      'with loop the recording starts again', JSON.stringify(loops));

    // The frame saved as PNG holds the picture shown.
    const saved = await page.evaluate(async () => {
      const p = window.player;
      await p.seek({ section: 1, frame: 9 });
      const blob = await p.savePicture();
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      const png = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const shown = (await p.picture()).data;
      let differ = 0;
      for (let i = 0; i < shown.length; ++i) if (png[i] !== shown[i]) differ++;
      return { type: blob.type, differ, length: shown.length };
    });
    check(saved.type === 'image/png' && saved.length > 0 && saved.differ === 0, 'the saved PNG is the picture shown', JSON.stringify(saved));

    // Controls asked for at once take effect in the order they were asked for.
    const ordered = await page.evaluate(async () => {
      const p = window.player;
      await Promise.all([p.play(), p.seek({ section: 1, frame: 7 }), p.setFast(true), p.pause()]);
      return { paused: p.client.state.paused, fast: p.client.state.fast, at: p.getCurrentFrame() };
    });
    check(ordered.paused && !ordered.fast && ordered.at.section === 1 && ordered.at.frame >= 7,
      'controls take effect in the order they were asked for', JSON.stringify(ordered));

    // The frame steps, the sections list and the key-frame marks, by their buttons, keys and the
    // public methods they call; the file's name as the MP4 is named after it.
    const driven = await page.evaluate(async () => {
      const p = window.player;
      const c = p.controls;
      const key = (k) => c.root.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      // A control's work is queued: a pause asked for after it resolves once it is done.
      const after = async (act) => {
        act();
        await p.pause();
        return p.getCurrentFrame();
      };
      await p.seek({ section: 1, frame: 5 });
      const steps = [await after(() => c.nextButton.click()), await after(() => key('ArrowLeft')),
        await after(() => key('ArrowRight')), await after(() => c.prevButton.click()),
        await after(() => p.nextFrame()), await after(() => p.previousFrame())];
      await p.seek({ section: 1, frame: 1 });
      const first = await after(() => p.previousFrame());
      c.sectionList.value = '2';
      const section = await after(() => c.sectionList.dispatchEvent(new Event('change')));
      await p.showSection(1);
      const back = p.getCurrentFrame();
      await p.seek({ section: 2, frame: 20 });
      c.keyMarks.querySelector('span').click();
      await p.playFromKeyFrame(0);
      const fromKey = { at: p.getCurrentFrame(), first: p.client.info.sections[1].key_frames[0].frame };
      return { steps, first, section, back, fromKey, name: p.fileName, message: c.message.textContent };
    });
    check(JSON.stringify(driven.steps.map((s) => s.frame)) === '[6,5,6,5,6,5]' && driven.steps.every((s) => s.section === 1) &&
      driven.first.frame === 1, 'the frame steps by buttons, keys and methods', JSON.stringify(driven));
    check(driven.section.section === 2 && driven.back.section === 1 && driven.back.frame === 1,
      'the sections list and showSection go to a section\'s first frame', JSON.stringify(driven));
    check(driven.fromKey.at.section === 2 && driven.fromKey.at.frame === driven.fromKey.first,
      'a key frame\'s mark and playFromKeyFrame go to the key frame', JSON.stringify(driven));
    check(driven.name === recordings[0] && driven.message === '', 'the player names the file as the picker did',
      JSON.stringify(driven));

    // The seek bar's preview: the frame with its cursor, scaled down by the nearest pixel.
    const preview = await page.evaluate(async () => {
      const p = window.player;
      const small = await p.client.call('preview', { section: 1, frame: 10, maxWidth: 100 });
      const full = await p.client.call('picture', { section: 1, frame: 10 });
      let differ = 0;
      let colours = new Set();
      for (let y = 0; y < small.height; ++y) {
        for (let x = 0; x < small.width; ++x) {
          const sx = Math.floor((x * full.width) / small.width);
          const sy = Math.floor((y * full.height) / small.height);
          for (let c = 0; c < 4; ++c) {
            if (small.rgba[(y * small.width + x) * 4 + c] !== full.rgba[(sy * full.width + sx) * 4 + c]) differ++;
          }
          colours.add(small.rgba[(y * small.width + x) * 4] * 65536 + small.rgba[(y * small.width + x) * 4 + 1] * 256 +
            small.rgba[(y * small.width + x) * 4 + 2]);
        }
      }
      return { width: small.width, height: small.height, fullWidth: full.width, fullHeight: full.height, differ,
        colours: colours.size };
    });
    check(preview.width === 100 && preview.height === Math.floor(preview.fullHeight * 100 / preview.fullWidth) &&
      preview.differ === 0 && preview.colours > 1, 'the seek bar\'s preview is the frame scaled down', JSON.stringify(preview));

    // The controls speak Chinese in a Chinese browser, English otherwise; the info panel tells the
    // frame counts.
    const texts = await page.evaluate(() => {
      const zh = Screenreel.create(new ArrayBuffer(0), document.body, { lang: 'zh-CN' });
      const en = Screenreel.create(new ArrayBuffer(0), document.body, { lang: 'en-GB' });
      const result = { zh: zh.controls.playButton.title, en: en.controls.playButton.title, info: window.player.controls.infoPanel.textContent,
        fitZh: zh.controls.fitButton.title, fitEn: en.controls.fitButton.title };
      zh.dispose();
      en.dispose();
      return result;
    });
    check(texts.zh.startsWith('播放') && texts.en.startsWith('Play') && /frames: 24/.test(texts.info),
      'texts in Chinese and English; the info panel', JSON.stringify(texts));
    // A control the desktop has too is worded as the desktop's menu words it.
    check(texts.fitZh === '自动缩放' && texts.fitEn === 'Scale to fit', 'the fit button as the desktop\'s menu item',
      JSON.stringify(texts));

    // The worker knows the commands by the names in the core's table: one the page's controls never
    // send ("exit", the teardown) is taken and ends playback; a name the table lacks is refused, also
    // one that every object has ("toString"). (The password check below opens another recording.)
    const byName = await page.evaluate(async () => {
      const p = window.player;
      const refused = await p.client.call('command', { name: 'toString' }).then(() => '', (e) => e.message);
      const ended = await p.client.call('command', { name: 'exit' }).then(({ state }) => state.ended, (e) => e.message);
      return { refused, ended };
    });
    check(byName.refused === 'no command toString' && byName.ended === true,
      'commands are taken by the names of the core\'s table', JSON.stringify(byName));

    // The play password, asked in the player's own field or by the embedding page; the picture of
    // the recording it opens.
    const accepted = await limits.checkPasswordField({ page, check, recordingsDir });
    if (accepted.accepted) {
      const got = await pictureAfterSeek(page, 1, 7);
      const png = PNG.sync.read(fs.readFileSync(path.join(framesDir, 'password', 'frame-0007.png')));
      const result = compare(got, png, textsOf(true, png.width));
      check(!result.size && result.outsideText === 0, 'password recording frame 7', result.size || result.first);
    }

    // Sound: every section's sound decoded in the worker as the desktop's decoder decodes it, handed
    // to Web Audio whole, started in step with the pictures, stopped on pause, and saved as WAV as
    // `screenreel sound` writes it.
    const soundDir = path.join(recordingsDir, 'sound');
    const soundFiles = fs.readdirSync(soundDir).filter((f) => f.endsWith('.exe')).sort();
    check(soundFiles.length >= 13, 'recordings with sound made', soundFiles.join(' '));
    for (const name of soundFiles) {
      const base = path.join(soundDir, path.basename(name, '.exe'));
      const opened = await openFile(page, path.join(soundDir, name));
      if (opened.error) {
        check(false, name, opened.error);
        continue;
      }
      // The MP3 decoder works in floating point: its last bit may differ from the desktop's (built
      // with assembly) here and there.
      const tolerance = /^mp3/.test(name) ? 1 : 0;
      for (let s = 1; s <= opened.info.sections.length; ++s) {
        const what = `${name} section ${s}`;
        const want = JSON.parse(fs.readFileSync(`${base}.s${s}.json`, 'utf8'));
        const pcm = fs.readFileSync(`${base}.s${s}.pcm`);
        const native = new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length / 2);
        const frame = 3;
        const got = await soundPlayed(page, s, frame);
        if (got.error) {
          check(false, `${what}: the sound starts`, got.error);
          continue;
        }
        check(got.rate === want.rate && got.channels === want.channels && got.frames === want.decodedFrames &&
          got.lengthMs === Math.floor(want.lengthFrames * 1000 / want.rate),
        `${what}: the sound's rate, channels and length as the desktop's decoder gives them`,
        `got ${got.rate} Hz, ${got.channels} channels, ${got.frames} frames, ${got.lengthMs} ms; want ${JSON.stringify(want)}`);
        check(got.peak > 1000, `${what}: the sound is not silent`, `peak ${got.peak}`);
        const samples = new Int16Array(Buffer.from(got.samples, 'base64').buffer.slice(0));
        if (samples.length === native.length) {
          const d = sampleDifference(samples, native);
          check(d.most <= tolerance, `${what}: the samples are the desktop decoder's`, `${d.differing} differ, by up to ${d.most}`);
          if (d.differing) console.log(`web: ${what}: ${d.differing} of ${native.length} samples differ by up to ${d.most}`);
        }
        // Play starts after the frame shown: the sound from the next frame's time.
        const period = opened.info.sections[s - 1].frame_period_ms;
        check(got.offset === frame * period / 1000, `${what}: the sound starts in step with the pictures`,
          `at ${got.offset} s after frame ${frame} of ${period} ms`);
        check(got.stopped, `${what}: pause stops the sound`);
        // Each of the two clocks (the worker's for the position, the page's for the time played) may
        // read up to a step early or late at either end: four steps of slack, a millisecond at least.
        const slack = Math.max(1, 4 * Math.min(got.tick, 1));
        check(got.positionMs >= got.offset * 1000 && got.positionMs <= got.offset * 1000 + got.playedMs + slack,
          `${what}: the device's position is where the sound stopped`,
          `${got.positionMs} ms after starting at ${got.offset * 1000} ms and playing for at most ${got.playedMs} ms ` +
          `(clock step ${got.tick} ms)`);
        const saved = await page.evaluate(async () => {
          const blob = await window.player.saveSound();
          const bytes = new Uint8Array(await blob.arrayBuffer());
          let binary = '';
          for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
          return { type: blob.type, bytes: btoa(binary) };
        });
        const wav = fs.readFileSync(`${base}.s${s}.wav`);
        check(saved.type === 'audio/wav' && Buffer.from(saved.bytes, 'base64').equals(wav),
          `${what}: the saved WAV is screenreel sound's`, `${Buffer.from(saved.bytes, 'base64').length} vs ${wav.length} bytes`);
      }
    }

    // The sound follows the pictures across sections; fast play and the option sound: false play
    // none; a recording without sound has no sound to save.
    await openFile(page, path.join(soundDir, 'two-sections.exe'));
    const across = await page.evaluate(async (waitForSource) => {
      const waitFor = eval(waitForSource);
      const p = window.player;
      const sound = p._sound;
      await p.seek({ section: 1, frame: 10 });
      sound.started = null;
      await p.play();
      await waitFor(p, (q) => q._sound.started !== null);
      const first = { length: sound.buffer.length, offset: sound.started.offset };
      await waitFor(p, (q) => q.getCurrentFrame().section === 2 && q._sound.buffer && q._sound.buffer.length !== first.length &&
        q._sound.source !== null);
      const second = { length: sound.buffer.length, offset: sound.started.offset, at: p.getCurrentFrame() };
      await p.seek({ section: 1, frame: 1 });
      await p.setFast(true);
      const fastFrom = p.getCurrentFrame().frame;
      await waitFor(p, (q) => q.getCurrentFrame().frame >= fastFrom + 5);
      const fast = { source: sound.source, fast: p.client.state.fast };
      await p.setFast(false);
      await p.pause();
      return { first, second, fast };
    }, WAIT_FOR);
    const s2 = JSON.parse(fs.readFileSync(path.join(soundDir, 'two-sections.s2.json'), 'utf8'));
    check(across.first.offset === 10 * 0.125 && across.second.length === s2.decodedFrames && across.second.offset === 0,
      'the next section\'s sound starts from its beginning with its first frame', JSON.stringify(across));
    check(across.fast.fast && across.fast.source === null, 'no sound in fast play', JSON.stringify(across.fast));
    const silent = await page.evaluate(async (bytes, waitForSource) => {
      const waitFor = eval(waitForSource);
      const buffer = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0)).buffer;
      const q = Screenreel.create(buffer, document.body, { sound: false, autoplay: true });
      await q.info();
      await waitFor(q, (r) => r.getCurrentFrame().frame >= 4);
      const result = { soundOpen: q.client.state.soundOpen, buffer: q._sound.buffer, started: q._sound.started };
      q.dispose();
      return result;
    }, fs.readFileSync(path.join(soundDir, 'two-sections.exe')).toString('base64'), WAIT_FOR);
    check(!silent.soundOpen && silent.buffer === null && silent.started === null, 'no sound with sound: false',
      JSON.stringify(silent));
    // A page's audio that the browser holds until the user's first gesture: the gesture resumes it,
    // and the sound starts again where the pictures are by then, not where it was held. A browser
    // without an audio output here (Firefox finds no sound server) never runs an AudioContext.
    const audioRuns = await page.evaluate(() => {
      const context = new AudioContext();
      const runs = context.state === 'running' ||
        new Promise((resolve) => setTimeout(() => resolve(context.state === 'running'), 1000));
      return Promise.resolve(runs).finally(() => context.close());
    });
    if (!audioRuns) {
      skip('the first gesture resumes the sound where the pictures are', 'the browser\'s AudioContext never runs here');
    } else {
      await openFile(page, path.join(soundDir, 'pcm-s16.exe'));
      const held = await page.evaluate(async (waitForSource) => {
        const waitFor = eval(waitForSource);
        const p = window.player;
        await p.pause();
        await p._sound.context.suspend();
        await p.seek({ section: 1, frame: 1 });
        p._sound.started = null;
        await p.play();
        await waitFor(p, (q) => q._sound.started !== null);
        await new Promise((resolve) => setTimeout(resolve, 400));
        return { state: p._sound.context.state, offset: p._sound.started.offset };
      }, WAIT_FOR);
      await page.mouse.click(5, 5);
      const resumed = await page.evaluate(async (waitForSource, before) => {
        const waitFor = eval(waitForSource);
        const p = window.player;
        try {
          await waitFor(p, (q) => q._sound.context.state === 'running' && q._sound.started.offset !== before);
        } catch {
          // reported below
        }
        const result = { state: p._sound.context.state, offset: p._sound.started.offset, playing: !p.client.state.paused };
        await p.pause();
        return result;
      }, WAIT_FOR, held.offset);
      check(held.state === 'suspended' && resumed.state === 'running' && resumed.playing &&
        resumed.offset >= held.offset + 0.4 && resumed.offset < 1.5,
      'the first gesture resumes the sound where the pictures are', JSON.stringify({ held, resumed }));
    }

    await openFile(page, good);
    const noSound = await page.evaluate(() => window.player.saveSound().then(() => 'saved', (e) => `${e.message} (${e.kind})`));
    check(noSound === 'section 1 has no sound (usage)', 'a section without sound has none to save', noSound);

    // A block that cannot be unpacked is reported as the player reports it, once as it is met, and
    // playback goes on to the end.
    const brokenBlock = await openFile(page, path.join(recordingsDir, 'broken', 'broken-block.exe'));
    check(!brokenBlock.error, 'a recording with a broken block opens', brokenBlock.error);
    const goesOn = await page.evaluate(() => new Promise((resolve) => {
      const p = window.player;
      const shown = [];
      const warn = p._warn.bind(p);
      p._warn = (m) => { shown.push(m); warn(m); };
      p.addEventListener('ended', () => resolve({ shown, at: p.getCurrentFrame(), text: p.controls.message.textContent }));
      p.setFast(true);
    }));
    check(goesOn.shown.length === 1 && goesOn.shown[0] === 'A lossless picture block cannot be unpacked' &&
      goesOn.text === goesOn.shown[0] && goesOn.at.frame === 20, 'a broken block is reported once and playback goes on',
    JSON.stringify(goesOn));

    for (const f of await shownByThePage(page, good)) {
      check(f.canvas.join('x') === f.picture.join('x') && f.differ === 0,
        `pictures posted to the page: section ${f.section} frame ${f.frame} as the worker draws it`, JSON.stringify(f));
    }

    // A damaged cursor shape is reported once; small files that ask for much stay within the
    // page's budgets.
    await limits.checkDamagedCursor({ page, check, recordingsDir });
    await limits.checkBudgets({ page, check, recordingsDir, waitFor: WAIT_FOR });

    // The MP4 export against `screenreel export` and `screenreel frames`.
    await checkExport({ page, check, skip, recordingsDir, framesDir, exportsDir, malformedDir, textsOf });

    check(pageErrors.length === 0, 'no uncaught errors in the page', pageErrors.join('; '));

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
  });
  console.log(`web: ${pictures} pictures compared; ${glyphPixels} glyph pixels of texts differ from Qt's`);
  console.log(`web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
