// Malformed files in the page: each gives the native tool's message and its kind, and a good file
// opens after it; a player that failed says why when its keys or buttons are used.
'use strict';
const fs = require('fs');
const path = require('path');
const { openFile, recordingNames } = require('./helpers');

async function checkMalformed({ page, check, recordingsDir, malformedDir }) {
  const good = path.join(recordingsDir, recordingNames(recordingsDir)[0]);
  const expected = JSON.parse(fs.readFileSync(path.join(malformedDir, 'messages.json'), 'utf8'));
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
}

async function checkFailedPlayerKeys({ page, check, malformedDir }) {
  const expected = JSON.parse(fs.readFileSync(path.join(malformedDir, 'messages.json'), 'utf8'));
  const [failing, failure] = Object.entries(expected)[0];
  await openFile(page, path.join(malformedDir, failing));
  const keyed = await page.evaluate(async () => {
    const p = window.player;
    const c = window.controlsOf(p);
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
}

module.exports = { checkMalformed, checkFailedPlayerKeys };
