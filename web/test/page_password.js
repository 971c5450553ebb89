// The play password, asked in the player's own field or by the embedding page, and the picture of the
// recording it opens.
'use strict';
const fs = require('fs');
const path = require('path');
const { PNG } = require('pngjs');
const limits = require('./page_limits');
const { pictureAfterSeek, compare, textsOf } = require('./helpers');

async function checkPassword({ page, check, recordingsDir, framesDir }) {
  const accepted = await limits.checkPasswordField({ page, check, recordingsDir });
  if (accepted.accepted) {
    const got = await pictureAfterSeek(page, 1, 7);
    const png = PNG.sync.read(fs.readFileSync(path.join(framesDir, 'password', 'frame-0007.png')));
    const result = compare(got, png, textsOf(true, png.width));
    check(!result.size && result.outsideText === 0, 'password recording frame 7', result.size || result.first);
  }
}

module.exports = { checkPassword };
