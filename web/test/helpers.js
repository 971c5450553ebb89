// What the browser suite's scenarios share: the results and their counting (check, skip), opening a
// file in the page, a frame's picture, waiting in the page, and comparing the page's pictures and
// sounds with the native tool's.
'use strict';
const fs = require('fs');

// The checks' results, counted across the scenarios and the engines; `where` names the engine and
// the scenario the checks run in now.
const results = { passed: 0, failed: 0, skipped: 0, pictures: 0, glyphPixels: 0, where: '' };

function check(ok, name, detail) {
  if (ok) {
    results.passed++;
  } else {
    results.failed++;
    console.log(`FAIL [${results.where}] ${name}${detail ? ': ' + detail : ''}`);
  }
}

// A check that cannot run in this engine, said with its reason.
function skip(name, reason) {
  results.skipped++;
  console.log(`SKIP [${results.where}] ${name}: ${reason}`);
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
    const sound = p.testHook.sound;
    await p.seek({ section, frame });
    sound.started = null;
    const playing = performance.now();
    await p.play();
    try {
      await waitFor(p, (q) => q.testHook.sound.started !== null);
    } catch (e) {
      await p.pause();
      return { error: e.message };
    }
    await p.pause();
    // Where the worker's device says the sound stopped, and how long it can have played.
    const positionMs = p.testHook.state().soundMs;
    const playedMs = performance.now() - playing;
    const b = sound.buffer;
    const started = sound.started;
    let stopped = true;
    try {
      await waitFor(p, (q) => q.testHook.sound.source === null);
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
      const canvas = window.controlsOf(q).canvas.getContext('2d').getImageData(0, 0, window.controlsOf(q).canvas.width, window.controlsOf(q).canvas.height);
      let differ = 0;
      for (let i = 0; i < picture.data.length; ++i) if (picture.data[i] !== canvas.data[i]) differ++;
      shown.push({ section, frame, canvas: [canvas.width, canvas.height], picture: [picture.width, picture.height], differ });
    }
    q.dispose();
    return shown;
  }, fs.readFileSync(file).toString('base64'));
}

// Run in the page (page.evaluate) before the checks: window.controlsOf(player) gives the player's
// visible controls, found in its element as a user finds them (the bar's buttons in their order).
function installControlsOf() {
  window.controlsOf = (p) => {
    const q = (selector) => p.root.querySelector(selector);
    const buttons = [...p.root.querySelectorAll('.sr-bar > button')];
    return {
      root: p.root, message: q('.sr-message'), canvas: q('.sr-screen > canvas:not(.sr-preview)'), infoPanel: q('.sr-info'),
      playButton: buttons[0], prevButton: buttons[2], nextButton: buttons[3],
      mp4Button: buttons.find((b) => b.textContent === 'MP4'), fitButton: buttons.find((b) => b.textContent === '⤢'), sectionList: q('.sr-bar select'), keyMarks: q('.sr-keys'),
      passwordForm: q('.sr-password'), passwordInput: q('.sr-password input'), passwordStatus: q('.sr-password-status'),
      exportProgress: q('.sr-export progress'),
    };
  };
}

// The writer-made recordings of two sections (the password's aside), by name.
function recordingNames(recordingsDir) {
  return fs.readdirSync(recordingsDir).filter((f) => f.endsWith('.exe') && f !== 'password.exe').sort();
}

module.exports = { installControlsOf, recordingNames, results, check, skip, openFile, pictureAfterSeek, WAIT_FOR, soundPlayed, sampleDifference, compare,
  textsOf, shownByThePage };
