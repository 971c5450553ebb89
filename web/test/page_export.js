// The page's MP4 export, checked by web/test/run.js against the native tool: the MP4's streams,
// picture times and chapters as `screenreel export` writes them (EXPORTS_DIR/NAME.mp4), its decoded
// pictures against the PNGs of `screenreel frames`, the sound's length, the options, a malformed
// file, Cancel, and the file chosen to write into. In an engine without an H.264 encoder: the MP4
// button is disabled and says why.
//
//   checkExport({ page, check, skip, recordingsDir, framesDir, exportsDir, malformedDir, textsOf })
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const util = require('util');
const { PNG } = require('pngjs');

// The least PSNR (dB) of a decoded picture's luma against the native tool's picture's, outside the
// texts' boxes, at quality 'high'. The luma: 4:2:0 video keeps one colour for each 2 x 2 pixels, so
// the saturated edges of the test recordings lose colour in any encoder, the native one too (about
// 34 dB on RGB even without loss in the encoder), while the luma shows what the encoder did.
const MIN_PSNR = 38;

// How far (dB) the page's export of a small, noisy recording may fall below the native export's
// picture, both measured against the source frames: the browser's encoder gets a bitrate, the
// native one a constant quality, and on such pictures the two must come out alike.
const MAX_PSNR_SHORTFALL = 1.5;

function run(command, args) {
  return childProcess.execFileSync(command, args, { maxBuffer: 1 << 28 });
}

// What ffprobe finds in an MP4: its streams, chapters and the video's packets' times (ms) and key
// flags.
function probe(file) {
  const info = JSON.parse(run('ffprobe', ['-v', 'error', '-show_streams', '-show_chapters', '-show_format',
    '-of', 'json', file]).toString());
  const packets = JSON.parse(run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
    'packet=pts_time,flags', '-of', 'json', file]).toString()).packets;
  return {
    // The pictures' and the sound's (the chapters' text track aside).
    codecs: info.streams.filter((s) => s.codec_type === 'video' || s.codec_type === 'audio').map((s) => s.codec_name).sort(),
    video: info.streams.find((s) => s.codec_type === 'video'),
    audio: info.streams.find((s) => s.codec_type === 'audio'),
    chapters: info.chapters.map((c) => ({ title: c.tags && c.tags.title, start: Math.round(c.start_time * 1000),
      end: Math.round(c.end_time * 1000) })),
    times: packets.map((p) => Math.round(Number(p.pts_time) * 1000)),
    key: packets.map((p) => p.flags.startsWith('K')),
  };
}

// The pictures of an MP4 decoded to RGB, one buffer a picture, and what the decoder complained of.
function decodedPictures(file, width, height) {
  const decoded = childProcess.spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24',
    '-vsync', 'passthrough', '-'], { maxBuffer: 1 << 28 });
  const raw = decoded.stdout;
  const size = width * height * 3;
  const pictures = [];
  for (let at = 0; at + size <= raw.length; at += size) pictures.push(raw.subarray(at, at + size));
  return { pictures, errors: decoded.stderr.toString().trim() };
}

// PSNR of the luma (BT.601 weights) of a decoded RGB picture against a PNG's (RGBA) of the same
// size, leaving out the boxes of `texts` (glyphs differ with the font engine).
function psnr(rgb, png, texts) {
  const luma = (d, k) => 0.299 * d[k] + 0.587 * d[k + 1] + 0.114 * d[k + 2];
  let sum = 0;
  let n = 0;
  for (let y = 0; y < png.height; ++y) {
    for (let x = 0; x < png.width; ++x) {
      if (texts.some((t) => x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h)) continue;
      const d = luma(rgb, (y * png.width + x) * 3) - luma(png.data, (y * png.width + x) * 4);
      sum += d * d;
      n++;
    }
  }
  const mse = sum / Math.max(1, n);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

// The luma PSNR of a whole video against the PNGs of its frames, in order (all frames' squared
// errors together: a few bad pictures are not hidden by many good ones).
function videoPsnr(file, pngFiles) {
  const first = PNG.sync.read(fs.readFileSync(pngFiles[0]));
  const { pictures, errors } = decodedPictures(file, first.width, first.height);
  if (pictures.length !== pngFiles.length) return { error: `${pictures.length} pictures for ${pngFiles.length} frames; ${errors}` };
  let mse = 0;
  pngFiles.forEach((png, i) => {
    const db = psnr(pictures[i], PNG.sync.read(fs.readFileSync(png)), []);
    mse += 255 * 255 / 10 ** (db / 10);
  });
  mse /= pngFiles.length;
  return { db: mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse) };
}

// Opens `file` through the page's file input; answers its info or its error.
async function openFile(page, file) {
  const input = await page.$('#file');
  await input.uploadFile(file);
  return page.evaluate(() => window.player.info().then((info) => ({ info }), (e) => ({ error: e.message })));
}

// Opens `file` in a new player from its bytes (an ArrayBuffer, which the player's worker holds
// whole); answers its info or its error.
async function openBytes(page, file) {
  return page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return window.openPlayerFile(bytes.buffer).info().then((info) => ({ info }), (e) => ({ error: e.message }));
  }, fs.readFileSync(file).toString('base64'));
}

// Exports the open file in the page with `options`; answers the MP4 (base64) and what the export
// told, or its error. `cancelAt`: the frame whose progress cancels it.
async function exportInPage(page, options, cancelAt) {
  return page.evaluate(async (options, cancelAt) => {
    const progress = [];
    const abort = new AbortController();
    try {
      const result = await window.player.exportVideo(Object.assign({}, options, {
        signal: abort.signal,
        onProgress: (p) => {
          progress.push(p);
          if (cancelAt && p.frame >= cancelAt) abort.abort();
        },
      }));
      const bytes = new Uint8Array(await result.blob.arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      delete result.blob;
      return { result, progress, mp4: btoa(binary) };
    } catch (e) {
      return { error: e.message, name: e.name, kind: e.kind, progress };
    }
  }, options, cancelAt || 0);
}

// The names of an MP4's top-level boxes, in order.
function topBoxes(bytes) {
  const names = [];
  for (let at = 0; at + 8 <= bytes.length;) {
    let size = bytes.readUInt32BE(at);
    if (size === 1) size = Number(bytes.readBigUInt64BE(at + 8));
    names.push(bytes.toString('latin1', at + 4, at + 8));
    if (size < 8) break;
    at += size;
  }
  return names;
}

// Exports the open file into a file the user chose, as Chromium's save picker hands it over: the
// picker empties a file the user picks, so the handle's file is empty (a new, empty file of the
// origin's private files stands in), and its remove() (recorded here, not done) would delete the
// user's file. The export is cancelled at frame `cancelAt` (0: not). Answers how it ended
// ('finished', 'cancelled' or 'failed'), what is left of the file (its size, or 'none') and how
// often remove() was called.
async function exportIntoChosenFile(page, name, cancelAt) {
  return page.evaluate(async (name, cancelAt) => {
    const dir = await navigator.storage.getDirectory();
    const handle = await dir.getFileHandle(name, { create: true });
    let removals = 0;
    handle.remove = async () => { removals += 1; };
    const abort = new AbortController();
    const ended = await window.player.exportVideo({ file: handle, signal: abort.signal,
      onProgress: (q) => { if (cancelAt && q.frame >= cancelAt) abort.abort(); } })
      .then(() => 'finished', (e) => (e.name === 'AbortError' ? 'cancelled' : 'failed'));
    let left;
    try {
      left = (await (await dir.getFileHandle(name)).getFile()).size;
    } catch (e) {
      left = e.name === 'NotFoundError' ? 'none' : e.message;
    }
    await dir.removeEntry(name).catch(() => {});
    return { ended, left, removals };
  }, name, cancelAt);
}

function writeTemp(dir, name, base64) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, Buffer.from(base64, 'base64'));
  return file;
}

async function checkExport({ page, check, skip, recordingsDir, framesDir, exportsDir, malformedDir, textsOf }) {
  const good = path.join(recordingsDir, 'zlib-open.exe');
  const opened = await openFile(page, good);
  check(!opened.error, 'zlib-open.exe opens for the export', opened.error);
  if (opened.error) return;

  // The MP4 button says whether this browser can export, and why not.
  const button = await page.evaluate(async () => {
    const p = window.player;
    const reason = await p.exportUnavailable();
    const b = window.controlsOf(p).mp4Button;
    return { reason, disabled: b.disabled, title: b.title, label: b.getAttribute('aria-label'), text: b.textContent };
  });
  if (button.reason) {
    check(button.reason === 'no H.264 encoder in this browser' && button.disabled && button.title === button.reason &&
      button.label.includes(button.reason) && button.text === 'MP4',
    'without an H.264 encoder the MP4 button is disabled and says why', JSON.stringify(button));
    const refused = await exportInPage(page, {});
    check(/^no H\.264 encoder in this browser/.test(refused.error || '') && refused.kind === 'unavailable',
      'without an H.264 encoder exportVideo says why',
      JSON.stringify(refused));
    skip('the MP4 export', `this browser has no H.264 encoder (${button.reason})`);
    return;
  }
  check(!button.disabled && button.text === 'MP4', 'with an H.264 encoder the MP4 button is enabled', JSON.stringify(button));

  const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'screenreel-export-'));
  try {
    // Both sections with click marks and the play time, as the native export and frames make them.
    const made = await exportInPage(page, { clicks: true, time: true, quality: 'high' });
    check(!made.error, 'zlib-open.exe exports', made.error);
    if (made.error) return;
    const file = writeTemp(temp, 'zlib-open.mp4', made.mp4);
    const got = probe(file);
    const native = probe(path.join(exportsDir, 'zlib-open.mp4'));
    const sections = opened.info.sections;
    const frames = sections.reduce((n, s) => n + s.frame_count, 0);
    check(util.isDeepStrictEqual(got.codecs, ['h264']) && util.isDeepStrictEqual(native.codecs, got.codecs) &&
      got.video.width === 400 && got.video.height === 300,
      'the MP4 holds one H.264 stream of the canvas\'s size', JSON.stringify({ codecs: got.codecs, w: got.video.width, h: got.video.height }));
    check(util.isDeepStrictEqual(got.times, native.times) && got.times.length === frames,
      'one picture a frame, at the times of screenreel export', `page ${got.times.join(',')}\nnative ${native.times.join(',')}`);
    check(got.key[0] === true, 'the first picture is a key frame', JSON.stringify(got.key.slice(0, 3)));
    const boxes = topBoxes(fs.readFileSync(file));
    check(boxes.indexOf('moov') >= 0 && boxes.indexOf('moov') < boxes.indexOf('mdat'),
      'the MP4 made in memory has its index in front (it plays while it downloads)', boxes.join(' '));
    check(util.isDeepStrictEqual(got.chapters, native.chapters) && got.chapters.length === sections.length &&
      got.chapters.every((c, i) => c.title === (sections[i].name || `Section ${i + 1}`)),
    'the chapters are the sections, named and timed as screenreel export names and times them',
    `page ${JSON.stringify(got.chapters)}\nnative ${JSON.stringify(native.chapters)}`);
    check(made.result.frames === frames && made.progress.length === frames &&
      made.progress.every((p, i) => p.frame === i + 1 && p.frames === frames && p.speed > 0),
    'progress tells every frame, the frame count and the speed', JSON.stringify(made.progress.slice(-2)));

    // The decoded pictures against the native tool's PNGs.
    const { pictures, errors } = decodedPictures(file, 400, 300);
    check(pictures.length === frames && errors === '', 'every picture decodes, without a complaint of the decoder',
      `${pictures.length} of ${frames}; ${errors.slice(0, 300)}`);
    let worst = { db: Infinity };
    let index = 0;
    for (let s = 1; s <= sections.length; ++s) {
      for (let f = 1; f <= sections[s - 1].frame_count; ++f, ++index) {
        if (!pictures[index]) continue;
        const png = PNG.sync.read(fs.readFileSync(path.join(framesDir, 'zlib-open',
          `section-${s}-frame-${String(f).padStart(4, '0')}.png`)));
        const db = psnr(pictures[index], png, textsOf(!!sections[s - 1].caption.text, png.width));
        if (db < worst.db) worst = { db, section: s, frame: f };
      }
    }
    check(worst.db >= MIN_PSNR, `decoded pictures match screenreel frames' (luma PSNR >= ${MIN_PSNR} dB)`, JSON.stringify(worst));
    console.log(`web: export: least luma PSNR against screenreel frames ${worst.db.toFixed(1)} dB ` +
      `(section ${worst.section} frame ${worst.frame})`);

    // The options as the command line's: a section's frames from..to, and the errors.
    const range = await exportInPage(page, { section: 2, from: 3, to: 5 });
    const period = sections[1].frame_period_ms;
    const rangeProbe = range.error ? null : probe(writeTemp(temp, 'range.mp4', range.mp4));
    check(rangeProbe && util.isDeepStrictEqual(rangeProbe.times, [0, period, 2 * period]) && rangeProbe.chapters.length === 0,
      'section 2 frames 3 to 5: three pictures from 0, no chapters', JSON.stringify(range.error || rangeProbe.times));
    // Options that do not fit the file are the caller's mistake (usage); a range beyond the section's
    // frames is the core's refusal, of its own kind.
    const refusals = [
      [{ section: 3 }, 'there is no section 3: the file has 2 sections', 'usage'],
      [{ from: 2 }, 'from and to need a section in a file of several sections', 'usage'],
      // Given at all, as the command line's --from 1: frames of which section?
      [{ from: 1 }, 'from and to need a section in a file of several sections', 'usage'],
      [{ section: 1, from: 30 }, null, null],
      [{ quality: 'best' }, "quality is 'normal' or 'high'", 'usage'],
      [{ section: 1, from: 1e300 }, 'from takes a number from 1 to 2147483647', 'usage'],
      [{ section: 1, to: 2 ** 63 }, 'to takes a number from 1 to 2147483647', 'usage'],
      [{ section: 2 ** 31 }, 'section takes a number from 1 to 2147483647', 'usage'],
    ];
    for (const [options, message, kind] of refusals) {
      const refused = await exportInPage(page, options);
      check(refused.error && (message ? refused.error === message : /30/.test(refused.error)) &&
        (kind ? refused.kind === kind : typeof refused.kind === 'string' && refused.kind !== 'failed'),
      `exportVideo(${JSON.stringify(options)}) is refused with its reason and kind`, JSON.stringify(refused));
    }

    // Cancel: the promise rejects as aborted, and the player goes on working (and exports again).
    const cancelled = await exportInPage(page, {}, 3);
    check(cancelled.name === 'AbortError' && cancelled.kind === 'cancelled' && cancelled.progress.length < frames,
      'Cancel stops the export', JSON.stringify({ error: cancelled.error, name: cancelled.name, kind: cancelled.kind,
        progress: cancelled.progress.length }));
    const after = await page.evaluate(async () => {
      const p = window.player;
      await p.seek({ section: 2, frame: 7 });
      const picture = await p.picture();
      return { at: p.getCurrentFrame(), width: picture.width };
    });
    check(after.at.section === 2 && after.at.frame === 7 && after.width === 400, 'the player works after a cancelled export',
      JSON.stringify(after));
    const again = await exportInPage(page, { section: 1, to: 2 });
    check(!again.error && again.result.frames === 2, 'the page exports again after a cancelled export', JSON.stringify(again.error));

    // Into a file handle as it is made (the origin's private files stand in for the file the save
    // picker gives); a cancelled export leaves that file as it was.
    const handleWrites = await page.evaluate(async () => {
      if (!navigator.storage || typeof navigator.storage.getDirectory !== 'function') return { none: 'no origin private files' };
      let dir;
      try {
        dir = await navigator.storage.getDirectory();
      } catch (e) {
        return { none: `no origin private files here (${e.message})` };
      }
      const handle = await dir.getFileHandle('export.mp4', { create: true });
      if (typeof handle.createWritable !== 'function') return { none: 'no writable file streams' };
      const p = window.player;
      const result = await p.exportVideo({ file: handle, clicks: true, time: true, quality: 'high' });
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      const abort = new AbortController();
      const cancelled = await p.exportVideo({ file: handle, signal: abort.signal,
        onProgress: (q) => { if (q.frame >= 3) abort.abort(); } }).then(() => 'finished', (e) => e.name);
      const kept = (await handle.getFile()).size;
      await dir.removeEntry('export.mp4');
      return { blob: 'blob' in result, mp4: btoa(binary), cancelled, kept, size: bytes.length };
    });
    if (handleWrites.none) {
      skip('the export into a chosen file', handleWrites.none);
    } else {
      const written = probe(writeTemp(temp, 'written.mp4', handleWrites.mp4));
      const writtenBoxes = topBoxes(Buffer.from(handleWrites.mp4, 'base64'));
      check(writtenBoxes.indexOf('mdat') >= 0 && writtenBoxes.indexOf('mdat') < writtenBoxes.indexOf('moov'),
        'the MP4 written as it is made has its index at the end (nothing is read back)', writtenBoxes.join(' '));
      check(!handleWrites.blob && util.isDeepStrictEqual(written.times, native.times) &&
        util.isDeepStrictEqual(written.chapters, native.chapters), 'the export into a file handle is the same video',
      JSON.stringify({ blob: handleWrites.blob, times: written.times.length }));
      check(handleWrites.cancelled === 'AbortError' && handleWrites.kept === handleWrites.size,
        'a cancelled export leaves the chosen file as it was', JSON.stringify({ cancelled: handleWrites.cancelled,
          kept: handleWrites.kept, size: handleWrites.size }));

      // A cancelled or failed export never removes the file the user chose, empty as the picker
      // leaves it: nothing of the export is written into it, and it stays.
      const leftBehind = [
        [good, 3, 'cancelled'],
        [path.join(malformedDir, 'cut-in-half.exe'), 0, 'failed'],
      ];
      for (const [recording, cancelAt, ended] of leftBehind) {
        await openFile(page, recording);
        const left = await exportIntoChosenFile(page, 'chosen.mp4', cancelAt);
        check(left.ended === ended && left.left === 0 && left.removals === 0,
          `a ${ended} export leaves the chosen file there, empty as the save picker left it, and never removes it`,
          JSON.stringify(left));
      }
    }

    // Sound: an AAC stream as long as the native export's, beside the pictures. A File is read by
    // parts, and a second worker muxes; bytes the player holds whole are muxed by its own worker.
    const soundFile = path.join(recordingsDir, 'sound', 'two-sections.exe');
    const n = probe(path.join(exportsDir, 'two-sections.mp4'));
    for (const [source, open] of [['a File', openFile], ['its bytes', openBytes]]) {
      const withSound = await open(page, soundFile);
      check(!withSound.error, `two-sections.exe opens for the export (${source})`, withSound.error);
      if (withSound.error) continue;
      const sounded = await exportInPage(page, {});
      check(!sounded.error, `two-sections.exe exports (${source})`, sounded.error);
      if (sounded.error) continue;
      const s = probe(writeTemp(temp, 'sound.mp4', sounded.mp4));
      check(util.isDeepStrictEqual(s.codecs, ['aac', 'h264']) && s.audio.sample_rate === n.audio.sample_rate &&
        s.audio.channels === n.audio.channels && s.audio.duration_ts === n.audio.duration_ts,
      `the sound is AAC of the native export's rate, channels and length (${source})`,
      JSON.stringify({ page: s.audio, native: n.audio && { rate: n.audio.sample_rate, length: n.audio.duration_ts } }));
      check(util.isDeepStrictEqual(s.times, n.times), `the pictures of a recording with sound at the native times (${source})`);
    }

    // A small recording of noise: the page's export is about as close to the source frames as the
    // native export is.
    const noisy = await openFile(page, path.join(recordingsDir, 'export', 'noisy.exe'));
    check(!noisy.error, 'noisy.exe opens for the export', noisy.error);
    if (!noisy.error) {
      const small = await exportInPage(page, {});
      check(!small.error, 'noisy.exe exports', small.error);
      if (!small.error) {
        const frameDir = path.join(framesDir, 'noisy');
        const pngs = fs.readdirSync(frameDir).filter((f) => f.endsWith('.png')).sort().map((f) => path.join(frameDir, f));
        const pageDb = videoPsnr(writeTemp(temp, 'noisy.mp4', small.mp4), pngs);
        const nativeDb = videoPsnr(path.join(exportsDir, 'noisy.mp4'), pngs);
        check(pngs.length === 24 && !pageDb.error && !nativeDb.error && pageDb.db >= nativeDb.db - MAX_PSNR_SHORTFALL,
          `a small noisy recording exports within ${MAX_PSNR_SHORTFALL} dB of the native export's luma PSNR`,
          JSON.stringify({ page: pageDb, native: nativeDb, frames: pngs.length }));
        console.log(`web: export of noisy.exe: luma PSNR ${pageDb.db && pageDb.db.toFixed(2)} dB, ` +
          `native ${nativeDb.db && nativeDb.db.toFixed(2)} dB`);
      }
    }

    // A malformed file: exportVideo gives the native tool's message.
    const messages = JSON.parse(fs.readFileSync(path.join(malformedDir, 'messages.json'), 'utf8'));
    const broken = 'cut-in-half.exe';
    await openFile(page, path.join(malformedDir, broken));
    const refused = await exportInPage(page, {});
    check(refused.error === messages[broken] && refused.kind === 'malformed',
      'a malformed file: exportVideo gives the native tool\'s message, of the kind malformed',
      `${refused.error} (${refused.kind})\nwant ${messages[broken]}`);
  } finally {
    fs.rmSync(temp, { recursive: true, force: true });
  }
}

module.exports = { checkExport };
