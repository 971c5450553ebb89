// The pictures of every writer-made recording after seeks (forward, back, across sections), against
// those of `screenreel frames`, and the page's info against `screenreel info --json`.
'use strict';
const fs = require('fs');
const path = require('path');
const util = require('util');
const { PNG } = require('pngjs');
const { results, openFile, pictureAfterSeek, compare, textsOf, recordingNames } = require('./helpers');

async function checkPictures({ page, check, recordingsDir, framesDir }) {
  const recordings = recordingNames(recordingsDir);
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
      results.glyphPixels += result.differing || 0;
      results.pictures++;
    }
  }
}

module.exports = { checkPictures };
