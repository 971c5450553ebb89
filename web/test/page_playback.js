// Playback in the page: the period, fast play, loop, the saved picture, the order of controls, the
// frame steps and sections by buttons, keys and methods, the preview, the texts, the commands by
// name; a broken block met while playing; pictures posted to the page where no canvas is handed over.
'use strict';
const path = require('path');
const { openFile, shownByThePage, recordingNames } = require('./helpers');

async function checkPlayback({ page, check, recordingsDir }) {
  const recordings = recordingNames(recordingsDir);
  const good = path.join(recordingsDir, recordings[0]);
  await openFile(page, good);
  const played = await page.evaluate(() => new Promise((resolve) => {
    const p = window.player;
    const seen = [];
    let start = 0;
    let repaints = 0;
    p.addEventListener('section', (e) => seen.push('section ' + e.detail.section));
    p.addEventListener('ended', () => resolve({ seen, at: p.getCurrentFrame(), ms: performance.now() - start,
      repaints: p.testHook.state().repaints - repaints, label: p.testHook.state().label }));
    p.seek({ section: 2, frame: 20 }).then(() => {
      start = performance.now();
      repaints = p.testHook.state().repaints;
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
    return { paused: p.testHook.state().paused, fast: p.testHook.state().fast, at: p.getCurrentFrame() };
  });
  check(ordered.paused && !ordered.fast && ordered.at.section === 1 && ordered.at.frame >= 7,
    'controls take effect in the order they were asked for', JSON.stringify(ordered));

  // The frame steps, the sections list and the key-frame marks, by their buttons, keys and the
  // public methods they call; the file's name as the MP4 is named after it.
  const driven = await page.evaluate(async () => {
    const p = window.player;
    const c = window.controlsOf(p);
    const key = (k) => c.root.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    // A control's work is queued: a pause asked for after it resolves once it is done.
    const after = async (act) => {
      act();
      await p.pause();
      return p.getCurrentFrame();
    };
    await p.seek({ section: 1, frame: 5 });
    const steps = [await after(() => c.nextButton.click()), await after(() => key(',')),
      await after(() => key('.')), await after(() => c.prevButton.click()),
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
    const fromKey = { at: p.getCurrentFrame(), first: (await p.info()).sections[1].key_frames[0].frame };
    return { steps, first, section, back, fromKey, name: p.fileName, message: c.message.textContent };
  });
  check(JSON.stringify(driven.steps.map((s) => s.frame)) === '[6,5,6,5,6,5]' && driven.steps.every((s) => s.section === 1) &&
    driven.first.frame === 1, 'the frame steps by buttons, keys and methods', JSON.stringify(driven));
  // The keys media players share, as the desktop answers them: seeks by time to the frame shown
  // then, playing or paused as before; Home and End; ? lists them; keys with Ctrl are the page's.
  const keyed = await page.evaluate(async () => {
    const p = window.player;
    const c = window.controlsOf(p);
    const press = (k, more = {}) => {
      const e = new KeyboardEvent('keydown', Object.assign({ key: k, bubbles: true, cancelable: true }, more));
      c.root.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const settle = async () => { await p.pause(); return p.getCurrentFrame(); };
    const info = await p.info();
    const period = info.sections[0].frame_period_ms;
    await p.seek({ section: 1, frame: 2 });
    press('ArrowRight');
    const forward = await settle();
    press('j');
    const back = await settle();
    press('End');
    const end = await settle();
    press('5');
    const half = await settle();
    const withCtrl = press('Home', { ctrlKey: true });
    const afterCtrl = await settle();
    const unknown = press('x');
    press('?');
    await settle();
    const list = c.root.querySelector('.sr-keylist');
    const listed = list ? list.textContent : null;
    press('Escape');
    return { period, frames: info.sections[0].frame_count, forward, back, end, half, withCtrl, afterCtrl, unknown, listed,
      closed: !c.root.querySelector('.sr-keylist') };
  });
  const fiveSeconds = Math.trunc(5000 / keyed.period);
  check(keyed.forward.frame === Math.min(2 + fiveSeconds, keyed.frames) && keyed.back.frame === Math.max(1, keyed.forward.frame - Math.trunc(10000 / keyed.period)) &&
    keyed.end.frame === keyed.frames && keyed.half.frame === Math.trunc(keyed.frames * 50 / 100) + 1,
    'the shared keys seek by time, to the end and to a share of the section', JSON.stringify(keyed));
  check(!keyed.withCtrl && keyed.afterCtrl.frame === keyed.half.frame && !keyed.unknown,
    'keys held with Ctrl and keys not in the table are left to the page', JSON.stringify(keyed));
  check(keyed.listed !== null && keyed.listed.includes('Space, K') && keyed.listed.includes('Play / pause') && keyed.closed,
    '? lists the keys in the page\'s language, Escape closes the list', JSON.stringify(keyed));
  check(driven.section.section === 2 && driven.back.section === 1 && driven.back.frame === 1,
    'the sections list and showSection go to a section\'s first frame', JSON.stringify(driven));
  check(driven.fromKey.at.section === 2 && driven.fromKey.at.frame === driven.fromKey.first,
    'a key frame\'s mark and playFromKeyFrame go to the key frame', JSON.stringify(driven));
  check(driven.name === recordings[0] && driven.message === '', 'the player names the file as the picker did',
    JSON.stringify(driven));

  // The seek bar's preview: the frame with its cursor, scaled down by the nearest pixel.
  const preview = await page.evaluate(async () => {
    const p = window.player;
    const small = await p.testHook.call('preview', { section: 1, frame: 10, maxWidth: 100 });
    const full = await p.testHook.call('picture', { section: 1, frame: 10 });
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
    const result = { zh: window.controlsOf(zh).playButton.title, en: window.controlsOf(en).playButton.title, info: window.controlsOf(window.player).infoPanel.textContent,
      fitZh: window.controlsOf(zh).fitButton.title, fitEn: window.controlsOf(en).fitButton.title };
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
    const refused = await p.testHook.call('command', { name: 'toString' }).then(() => '', (e) => e.message);
    const ended = await p.testHook.call('command', { name: 'exit' }).then(({ state }) => state.ended, (e) => e.message);
    return { refused, ended };
  });
  check(byName.refused === 'no command toString' && byName.ended === true,
    'commands are taken by the names of the core\'s table', JSON.stringify(byName));
}

async function checkBrokenBlock({ page, check, recordingsDir }) {
  const good = path.join(recordingsDir, recordingNames(recordingsDir)[0]);
  // A block that cannot be unpacked is reported as the player reports it, once as it is met, and
  // playback goes on to the end.
  const brokenBlock = await openFile(page, path.join(recordingsDir, 'broken', 'broken-block.exe'));
  check(!brokenBlock.error, 'a recording with a broken block opens', brokenBlock.error);
  const goesOn = await page.evaluate(() => new Promise((resolve) => {
    const p = window.player;
    const reported = [];
    p.addEventListener('error', (e) => reported.push(e.detail));
    p.addEventListener('ended', () => resolve({ reported, at: p.getCurrentFrame(),
      text: p.root.querySelector('.sr-message').textContent }));
    p.setFast(true);
  }));
  const first = goesOn.reported[0] || {};
  check(goesOn.reported.length === 1 && first.message === 'A lossless picture block cannot be unpacked' &&
    first.fatal === false && first.kind === 'malformed' && goesOn.text === first.message && goesOn.at.frame === 20,
  'a broken block is reported once, with its kind, in the message line and by an error event, and playback goes on',
  JSON.stringify(goesOn));

  for (const f of await shownByThePage(page, good)) {
    check(f.canvas.join('x') === f.picture.join('x') && f.differ === 0,
      `pictures posted to the page: section ${f.section} frame ${f.frame} as the worker draws it`, JSON.stringify(f));
  }
}

module.exports = { checkPlayback, checkBrokenBlock };
