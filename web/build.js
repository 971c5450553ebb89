// Puts the browser player together from the core built by emscripten and the sources in web/src:
// the page's player.js (the embed API) with the sound output, the worker client, the controls and
// the export's client in its scope; the worker's source is the core, then its file reader, text
// drawing, export and dispatcher.
//   node web/build.js CORE_JS OUT_DIR
// OUT_DIR/screenreel-player.js  the embeddable player (worker and core inline)
// OUT_DIR/screenreel.html       the page, everything inline
'use strict';
const fs = require('fs');
const path = require('path');

const [coreFile, outDir] = process.argv.slice(2);
if (!coreFile || !outDir) {
  console.error('usage: node web/build.js CORE_JS OUT_DIR');
  process.exit(2);
}
const src = path.join(__dirname, 'src');
const read = (f) => fs.readFileSync(f, 'utf8');

const workerSource = [coreFile, ...['file_reader.js', 'text_drawing.js', 'export_worker.js', 'worker.js'].map((f) => path.join(src, f))]
  .map(read).join('\n');
const playerTemplate = read(path.join(src, 'player.js'));
const marker = "'@WORKER_SOURCE@'";
if (!playerTemplate.includes(marker)) throw new Error('player.js has no worker marker');
// The page's parts put in player.js's scope, each at its marker.
const parts = { '/* @SOUND_OUTPUT@ */': 'sound.js', '/* @WORKER_CLIENT@ */': 'worker_client.js', '/* @CONTROLS@ */': 'controls.js',
  '/* @EXPORT_CLIENT@ */': 'export_client.js' };
for (const partMarker of Object.keys(parts)) {
  if (!playerTemplate.includes(partMarker)) throw new Error(`player.js has no marker ${partMarker}`);
}
// The playback window's texts in English, from the desktop's translation (context "Playback").
const ts = read(path.join(__dirname, '..', 'src', 'ui', 'translations', 'screenreel_en.ts'));
const context = /<context>\s*<name>Playback<\/name>([\s\S]*?)<\/context>/.exec(ts);
if (!context) throw new Error('the translation has no Playback texts');
const xml = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
  .replace(/&amp;/g, '&');
const playbackEn = {};
for (const m of context[1].matchAll(/<source>([\s\S]*?)<\/source>\s*<translation[^>]*>([\s\S]*?)<\/translation>/g)) {
  if (m[2]) playbackEn[xml(m[1])] = xml(m[2]);
}
const enMarker = "'@PLAYBACK_EN@'";
if (!playerTemplate.includes(enMarker)) throw new Error('player.js has no translation marker');
const player = playerTemplate.replace(/\/\* @[A-Z_]+@ \*\//g, (m) => (parts[m] ? read(path.join(src, parts[m])) : m))
  .replace(marker, () => JSON.stringify(workerSource))
  .replace(enMarker, () => JSON.stringify(playbackEn));

const pageTemplate = read(path.join(src, 'page.html'));
if (!pageTemplate.includes('@PLAYER_SCRIPT@')) throw new Error('page.html has no script marker');
// A script element ends at the first "</script": the inline copy must not contain one.
const inline = player.replace(/<\/script/gi, '<\\/script');
const page = pageTemplate.replace('@PLAYER_SCRIPT@', () => inline);

fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'screenreel-player.js'), player);
fs.writeFileSync(path.join(outDir, 'screenreel.html'), page);
console.log(`web: wrote ${path.join(outDir, 'screenreel.html')} (${page.length} bytes) and screenreel-player.js`);
