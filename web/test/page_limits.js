// The page's own limits and dialogues, checked by web/test/run.js:
//   checkBudgets         small files that ask for much work or memory (RECORDINGS_DIR/budget)
//   checkPasswordField   the play password asked in the player's own field, or by the embedding page
//   checkDamagedCursor   a damaged cursor shape reported once while playback goes on
//   checkRangeAnswers    servers whose answers to range requests are not the parts asked for
// Each takes { page or browser, check, ... } and drives the page only through page.evaluate,
// page.$ + uploadFile and page.goto.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

// Opens `file` through the page's file input and waits until it is open (or fails), collecting the
// problems reported meanwhile and after (window.reported).
async function openReporting(page, file) {
  await page.evaluate(() => { window.reported = []; });
  const input = await page.$('#file');
  await input.uploadFile(file);
  return page.evaluate(() => new Promise((resolve) => {
    const p = window.player;
    p.addEventListener('error', (e) => window.reported.push({ message: e.detail.message, fatal: e.detail.fatal,
      kind: e.detail.kind, line: window.controlsOf(p).message.textContent }));
    p.info().then((info) => resolve({ info }), (e) => resolve({ error: e.message }));
  }));
}

function base64(file) {
  return fs.readFileSync(file).toString('base64');
}

async function checkBudgets({ page, check, recordingsDir, waitFor }) {
  const dir = path.join(recordingsDir, 'budget');

  // Key-frame marks: one per pixel of the seek bar at most, from the checked key-frame list.
  for (const [name, keyFrames] of [['key-frame-lines.exe', 1], ['many-key-frames.exe', 5000]]) {
    const opened = await openReporting(page, path.join(dir, name));
    check(!opened.error, `${name} opens`, opened.error);
    if (opened.error) continue;
    const marks = await page.evaluate(async () => {
      const p = window.player;
      const spans = [...window.controlsOf(p).keyMarks.querySelectorAll('span')];
      const lefts = spans.map((s) => parseFloat(s.style.left));
      return { count: spans.length, width: window.controlsOf(p).keyMarks.clientWidth, distinct: new Set(lefts).size,
        first: spans.length ? spans[0].title : '', keyFrames: (await p.info()).sections[0].key_frames.length };
    });
    check(marks.keyFrames === keyFrames, `${name}: the key frames are the checked list's`, JSON.stringify(marks));
    check(marks.count >= 1 && marks.count <= Math.max(1, marks.width) && marks.distinct === marks.count &&
      /\b1\b/.test(marks.first), `${name}: one key-frame mark per pixel of the seek bar at most`, JSON.stringify(marks));
    if (keyFrames > marks.width) {
      check(marks.count > marks.width / 2, `${name}: the marks cover the bar`, JSON.stringify(marks));
    }
  }

  // A sound of 400 MB packed into half a megabyte: played without sound, with the reason, once.
  const bomb = await openReporting(page, path.join(dir, 'sound-bomb.exe'));
  check(!bomb.error, 'sound-bomb.exe opens', bomb.error);
  if (!bomb.error) {
    const played = await page.evaluate(async (waitForSource) => {
      const wait = eval(waitForSource);
      const p = window.player;
      await p.seek({ section: 1, frame: 1 });
      await p.play();
      let advanced = true;
      try {
        await wait(p, (q) => q.getCurrentFrame().frame >= 4);
      } catch {
        advanced = false;
      }
      await p.pause();
      const saved = await p.saveSound().then(() => 'saved', (e) => e.message);
      return { advanced, reported: window.reported, buffer: p.testHook.sound.buffer, saved };
    }, waitFor);
    // 200 million samples of 16 bits: 382 MB (of 2^20 bytes).
    const refusal = /^The sound cannot be unpacked: a sound of 382 MB is more than the 256 MB the page holds for a section's sound$/;
    check(played.advanced && played.buffer === null && played.reported.length === 1 &&
      refusal.test(played.reported[0].message) && played.reported[0].fatal === false &&
      played.reported[0].line === played.reported[0].message,
    'a sound above the page\'s budget: played without sound, the reason told once', JSON.stringify(played));
    check(/^section 1: sound: a sound of 382 MB is more than the 256 MB/.test(played.saved),
      'a sound above the page\'s budget is not saved', played.saved);
  }

  // A caption of 3000 points: drawn as far as it lies in the picture (there, the blank above its
  // first glyph), and the time display after it.
  const caption = await openReporting(page, path.join(dir, 'huge-caption.exe'));
  check(!caption.error, 'huge-caption.exe opens', caption.error);
  if (!caption.error) {
    const drawn = await page.evaluate(async () => {
      const p = window.player;
      await p.seek({ section: 1, frame: 3 });
      const img = await p.picture();
      let red = 0;
      for (let i = 0; i < img.data.length; i += 4) {
        if (img.data[i] === 255 && img.data[i + 1] === 0 && img.data[i + 2] === 0) red++;
      }
      return { width: img.width, height: img.height, red, reported: window.reported };
    });
    check(drawn.width === 160 && drawn.height === 120 && drawn.red > 20 && drawn.reported.length === 0,
      'a caption of 3000 points is drawn clipped to the picture', JSON.stringify(drawn));
  }

  // A frame of 16384 x 16384: the PNG is refused with the reason, never a bare number.
  const huge = await openReporting(page, path.join(dir, 'huge-frame.exe'));
  if (huge.error) {
    check(!/^\d+$/.test(huge.error) && /memory|pixels/.test(huge.error), 'huge-frame.exe: a clear message', huge.error);
  } else {
    const saved = await page.evaluate(() => window.player.savePicture().then(() => 'saved', (e) => `${e.message} (${e.kind})`));
    check(saved === 'section 1: the frame is 16384 x 16384 pixels; the page makes pictures of at most 67108864 pixels ' +
      '(8192 x 8192) (capacity)', 'a PNG of a frame of 16384 x 16384 is refused with the reason, a limit', saved);
  }
}

// Waits in the page until the password field shows (or the player fails), then answers it:
// `answer` is a string to submit (Enter), or null for Esc.
const ANSWER_FIELD = `async (answer) => {
  const p = window.player;
  const start = performance.now();
  while (window.controlsOf(p).passwordForm.hidden && !window.failed) {
    if (performance.now() - start > 10000) return { timeout: true };
    await new Promise((r) => setTimeout(r, 10));
  }
  if (window.failed) return { failed: window.failed };
  const input = window.controlsOf(p).passwordInput;
  const label = window.controlsOf(p).passwordForm.querySelector('label[for="' + input.id + '"]');
  const seen = { focused: document.activeElement === input, type: input.type, label: label && label.textContent,
    status: window.controlsOf(p).passwordStatus.textContent, role: window.controlsOf(p).passwordStatus.getAttribute('role'),
    described: input.getAttribute('aria-describedby') === window.controlsOf(p).passwordStatus.id, inForm: input.form === window.controlsOf(p).passwordForm,
    submits: !!window.controlsOf(p).passwordForm.querySelector('button[type=submit]') };
  if (answer === null) {
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  } else {
    input.value = answer;
    // What Enter in the field does: the form's implicit submission.
    window.controlsOf(p).passwordForm.requestSubmit();
  }
  // The next state: the field asked again (its status changed), or gone.
  const before = window.controlsOf(p).passwordStatus.textContent;
  while (!window.controlsOf(p).passwordForm.hidden && window.controlsOf(p).passwordStatus.textContent === before && input.value !== '') {
    await new Promise((r) => setTimeout(r, 10));
  }
  return seen;
}`;

async function checkPasswordField({ page, check, recordingsDir }) {
  const file = path.join(recordingsDir, 'password.exe');
  const start = async () => {
    await page.evaluate(() => { window.failed = null; window.opened = null; });
    const input = await page.$('#file');
    await input.uploadFile(file);
    await page.evaluate(() => {
      const p = window.player;
      p.addEventListener('error', (e) => { window.failed = e.detail.message; });
      p.info().then(() => { window.opened = true; }, () => {});
    });
  };
  const answer = (text) => page.evaluate(`(${ANSWER_FIELD})(${JSON.stringify(text)})`);
  const outcome = () => page.evaluate(async () => {
    const start = performance.now();
    while (!window.failed && !window.opened && performance.now() - start < 10000) await new Promise((r) => setTimeout(r, 10));
    return { failed: window.failed, opened: window.opened, hidden: window.controlsOf(window.player).passwordForm.hidden,
      line: window.controlsOf(window.player).message.textContent };
  });

  // Three wrong answers (an empty one is asked again without counting) refuse the recording.
  await start();
  const first = await answer('');
  const seen = [first, await answer('wrong'), await answer('also wrong'), await answer('密码')];
  const refused = await outcome();
  check(first.focused && first.type === 'password' && first.label === 'Play password:' && first.role === 'alert' &&
    first.described && first.inForm && first.submits && first.status === '',
  'the password field: focused, masked, labelled, submitted by Enter, its status read out', JSON.stringify(first));
  check(seen[1].status === 'Please enter the password' && seen[2].status === 'Wrong password, please try again' &&
    seen[3].status === 'Wrong password, please try again', 'the password field tells what was wrong',
  JSON.stringify(seen.map((s) => s.status)));
  check(refused.failed === 'Wrong password' && refused.hidden && refused.line === 'Wrong password',
    'three wrong passwords refuse the recording', JSON.stringify(refused));

  // Esc gives up.
  await start();
  await answer(null);
  const cancelled = await outcome();
  check(cancelled.failed === 'The recording needs its play password' && cancelled.hidden,
    'Esc in the password field gives up', JSON.stringify(cancelled));

  // A wrong answer, then the right one: the page's player stays open on the recording.
  await start();
  await answer('wrong');
  await answer('密码 pw');
  const accepted = await outcome();
  check(accepted.opened && !accepted.failed && accepted.hidden, 'the right password opens the recording', JSON.stringify(accepted));

  // The embed API: a wrong password option with passwordPrompt: false fails create without asking;
  // the embedding page's own prompt answers instead of the field.
  const embedded = await page.evaluate(async (bytes) => {
    const buffer = () => Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0)).buffer;
    const run = async (options) => {
      const p = Screenreel.create(buffer(), document.body, options);
      // How often the player's own password field was shown: each change of its hidden attribute
      // from present to absent (a batch of changes tells each one's old value).
      let asked = 0;
      const form = window.controlsOf(p).passwordForm;
      new MutationObserver((records) => {
        records.forEach((r, i) => {
          const now = i + 1 < records.length ? records[i + 1].oldValue : form.getAttribute('hidden');
          if (r.oldValue !== null && now === null) asked++;
        });
      }).observe(form, { attributes: true, attributeFilter: ['hidden'], attributeOldValue: true });
      const errors = [];
      const kinds = [];
      p.addEventListener('error', (e) => { errors.push(e.detail.message); kinds.push(e.detail.kind); });
      const result = await p.info().then(() => ({ opened: true }), (e) => ({ rejected: e.message, kind: e.kind }));
      const more = await p.play().then(() => 'played', (e) => e.message);
      Object.assign(result, { errors, kinds, asked, more });
      p.dispose();
      return result;
    };
    const calls = [];
    const wrongCalls = [];
    return {
      noPrompt: await run({ password: 'wrong', passwordPrompt: false }),
      noPassword: await run({ passwordPrompt: false }),
      right: await run({ password: '密码 pw', passwordPrompt: false }),
      own: await run({
        askPassword: (request) => {
          calls.push(request);
          return new Promise((resolve) => setTimeout(() => resolve(request.attempt === 1 ? 'not it' : '密码 pw'), 10));
        },
      }),
      calls,
      alwaysWrong: await run({ askPassword: (request) => { wrongCalls.push(request.attempt); return 'not it'; } }),
      wrongCalls,
    };
  }, base64(file));
  check(embedded.noPrompt.rejected === 'Wrong password' && embedded.noPrompt.errors.join() === 'Wrong password' &&
    embedded.noPrompt.kind === 'password' && embedded.noPrompt.kinds.join() === 'password' &&
    !embedded.noPrompt.asked && embedded.noPrompt.more === 'Wrong password',
  'a wrong password with passwordPrompt: false fails create and fires error', JSON.stringify(embedded.noPrompt));
  check(embedded.noPassword.rejected === 'The recording needs its play password' && embedded.noPassword.kind === 'password' &&
    !embedded.noPassword.asked,
    'no password with passwordPrompt: false fails create', JSON.stringify(embedded.noPassword));
  check(embedded.right.opened && embedded.right.errors.length === 0, 'the right password option opens',
    JSON.stringify(embedded.right));
  check(embedded.own.opened && !embedded.own.asked && JSON.stringify(embedded.calls) ===
    JSON.stringify([{ attempt: 1, wrong: false }, { attempt: 2, wrong: true }]),
  'the embedding page\'s own prompt answers', JSON.stringify(embedded));
  // As many tries as the desktop's dialog and the command line give, then the opening fails.
  check(embedded.alwaysWrong.rejected === 'Wrong password' && embedded.alwaysWrong.kind === 'password' &&
    JSON.stringify(embedded.wrongCalls) === '[1,2,3]',
  'three wrong passwords of the embedding page\'s prompt fail the opening', JSON.stringify(embedded));
  return { accepted: !!accepted.opened };
}

async function checkDamagedCursor({ page, check, recordingsDir }) {
  const opened = await openReporting(page, path.join(recordingsDir, 'broken', 'damaged-cursor.exe'));
  check(!opened.error, 'a recording with a damaged cursor shape opens', opened.error);
  if (opened.error) return;
  const played = await page.evaluate(() => new Promise((resolve) => {
    const p = window.player;
    let rounds = 0;
    const playToEnd = () => p.seek({ section: 1, frame: 1 }).then(() => p.setFast(true));
    p.addEventListener('ended', () => {
      if (++rounds < 2) {
        playToEnd();
        return;
      }
      resolve({ reported: window.reported, at: p.getCurrentFrame() });
    });
    // Played through twice, with a seek across the frame in between.
    p.seek({ section: 1, frame: 8 }).then(() => p.seek({ section: 1, frame: 2 })).then(playToEnd);
  }));
  // `screenreel frames` says "section 1, frame 5: cursor shape: " and then what the playback says.
  const want = /^frame 5 \(record at offset \d+\): cursor icon at offset \d+: not an icon or cursor file \(directory reserved 0, type 7\)$/;
  const got = played.reported[0] || {};
  check(played.reported.length === 1 && want.test(got.message) && got.fatal === false && got.kind === 'malformed' &&
    got.line === got.message && played.at.frame === 12,
  'a damaged cursor shape is reported once, as screenreel frames reports it, and playback goes on',
  JSON.stringify(played));
}

// Servers that answer range requests wrongly: /whole/ with the whole file (200), /shifted/ with
// another range than asked for, /short/ with fewer bytes than asked for (beyond the first byte),
// /huge-N/ with the right bytes of a file it says is N bytes long.
async function checkRangeAnswers({ browser, check, pageFile, recordingsDir, recording }) {
  const server = http.createServer((req, res) => {
    const [, mode, name] = req.url.split('/');
    if (/\.html$/.test(name)) {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(fs.readFileSync(pageFile));
      return;
    }
    const file = path.join(recordingsDir, path.basename(name || ''));
    if (!name || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const bytes = fs.readFileSync(file);
    const range = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range || '');
    if (mode === 'whole' || !range) {
      res.writeHead(200, { 'Content-Length': bytes.length }).end(bytes);
      return;
    }
    const from = Number(range[1]);
    const to = Math.min(Number(range[2]), bytes.length - 1);
    let body = bytes.subarray(from, to + 1);
    let shift = 0;
    if (mode === 'shifted') shift = 1;
    if (mode === 'short' && body.length > 1) body = body.subarray(0, body.length - 1);
    const total = /^huge-\d+$/.test(mode) ? mode.slice(5) : bytes.length;
    res.writeHead(206, { 'Content-Range': `bytes ${from + shift}-${to + shift}/${total}`, 'Content-Length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const page = await browser.newPage();
  try {
    const base = `http://127.0.0.1:${server.address().port}`;
    await page.goto(`${base}/page/${path.basename(pageFile)}`);
    const open = (url) => page.evaluate((url) => new Promise((resolve) => {
      const p = window.openPlayerFile(url);
      p.addEventListener('error', (e) => resolve({ error: e.detail.message, kind: e.detail.kind }));
      p.seek({ section: 2, frame: 24 }).then(() => resolve({ at: p.getCurrentFrame() }), (e) => resolve({ error: e.message }));
    }), url);
    const whole = await open(`${base}/whole/${recording}`);
    check(!whole.error && whole.at.section === 2 && whole.at.frame === 24, 'a server that sends the whole file: it is read whole',
      JSON.stringify(whole));
    const shifted = await open(`${base}/shifted/${recording}`);
    check(/: the server sent Content-Range "bytes 1-1\/\d+" for bytes 0-0$/.test(shifted.error || '') && shifted.kind === 'io',
      'a server that sends another range than asked for is refused, as a failed read', JSON.stringify(shifted));
    const short = await open(`${base}/short/${recording}`);
    check(/the file could not be read: .*: the server sent \d+ bytes for bytes \d+-\d+ \(\d+ bytes\)/.test(short.error || '') &&
      short.kind === 'io', 'a server that sends fewer bytes than asked for is refused, as a failed read', JSON.stringify(short));
    // Sizes a JavaScript number does not hold exactly: 2^53 + 1 (read as 2^53), 2^63, 2^64 and more.
    for (const total of ['9007199254740993', '9223372036854775808', '18446744073709551616', '1' + '0'.repeat(400)]) {
      const huge = await open(`${base}/huge-${total}/${recording}`);
      check(huge.error && huge.kind === 'io' && huge.error.includes(`: the server gives the file's size as ${total} bytes in Content-Range; ` +
        'the page reads files of at most 9007199254740991 bytes'),
      `a server that gives a file's size as ${total.length > 20 ? '10^400' : total} bytes is refused`, JSON.stringify(huge));
    }
  } finally {
    await page.close();
    server.close();
  }
}

module.exports = { checkBudgets, checkPasswordField, checkDamagedCursor, checkRangeAnswers };
