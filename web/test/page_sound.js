// Sound in the page: every section's sound decoded as the desktop's decoder decodes it, started in
// step with the pictures, stopped on pause, saved as WAV as `screenreel sound` writes it; across
// sections, in fast play, with sound: false, and held until the first gesture.
'use strict';
const fs = require('fs');
const path = require('path');
const { openFile, soundPlayed, sampleDifference, WAIT_FOR, recordingNames } = require('./helpers');

async function checkSound({ page, check, skip, recordingsDir }) {
  const good = path.join(recordingsDir, recordingNames(recordingsDir)[0]);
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
    const sound = p.testHook.sound;
    await p.seek({ section: 1, frame: 10 });
    sound.started = null;
    await p.play();
    await waitFor(p, (q) => q.testHook.sound.started !== null);
    const first = { length: sound.buffer.length, offset: sound.started.offset };
    await waitFor(p, (q) => q.getCurrentFrame().section === 2 && q.testHook.sound.buffer && q.testHook.sound.buffer.length !== first.length &&
      q.testHook.sound.source !== null);
    const second = { length: sound.buffer.length, offset: sound.started.offset, at: p.getCurrentFrame() };
    await p.seek({ section: 1, frame: 1 });
    await p.setFast(true);
    // Looked at every step of the wait: while fast play is on, no sound plays (fast play may end
    // at the section's end before the wait does).
    const fastFrom = p.getCurrentFrame();
    const fast = { steps: 0, soundInFastPlay: 0 };
    await waitFor(p, (q) => {
      const at = q.getCurrentFrame();
      if (q.testHook.state().fast) {
        fast.steps++;
        if (q.testHook.sound.source !== null) fast.soundInFastPlay++;
      }
      return at.section !== fastFrom.section || at.frame >= fastFrom.frame + 5;
    });
    await p.setFast(false);
    await p.pause();
    return { first, second, fast };
  }, WAIT_FOR);
  const s2 = JSON.parse(fs.readFileSync(path.join(soundDir, 'two-sections.s2.json'), 'utf8'));
  check(across.first.offset === 10 * 0.125 && across.second.length === s2.decodedFrames && across.second.offset === 0,
    'the next section\'s sound starts from its beginning with its first frame', JSON.stringify(across));
  check(across.fast.steps > 0 && across.fast.soundInFastPlay === 0, 'no sound in fast play', JSON.stringify(across.fast));
  const silent = await page.evaluate(async (bytes, waitForSource) => {
    const waitFor = eval(waitForSource);
    const buffer = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0)).buffer;
    const q = Screenreel.create(buffer, document.body, { sound: false, autoplay: true });
    await q.info();
    await waitFor(q, (r) => r.getCurrentFrame().frame >= 4);
    const result = { soundOpen: q.testHook.state().soundOpen, buffer: q.testHook.sound.buffer !== null, started: q.testHook.sound.started };
    q.dispose();
    return result;
  }, fs.readFileSync(path.join(soundDir, 'two-sections.exe')).toString('base64'), WAIT_FOR);
  check(!silent.soundOpen && silent.buffer === false && silent.started === null, 'no sound with sound: false',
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
      await p.testHook.sound.context.suspend();
      await p.seek({ section: 1, frame: 1 });
      p.testHook.sound.started = null;
      await p.play();
      await waitFor(p, (q) => q.testHook.sound.started !== null);
      await new Promise((resolve) => setTimeout(resolve, 400));
      return { state: p.testHook.sound.context.state, offset: p.testHook.sound.started.offset };
    }, WAIT_FOR);
    await page.mouse.click(5, 5);
    const resumed = await page.evaluate(async (waitForSource, before) => {
      const waitFor = eval(waitForSource);
      const p = window.player;
      try {
        await waitFor(p, (q) => q.testHook.sound.context.state === 'running' && q.testHook.sound.started.offset !== before);
      } catch {
        // reported below
      }
      const result = { state: p.testHook.sound.context.state, offset: p.testHook.sound.started.offset, playing: !p.testHook.state().paused };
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
}

module.exports = { checkSound };
