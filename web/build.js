// Puts the browser player together from the core built by emscripten and the ES modules in web/src,
// bundled by esbuild:
//   node web/build.js CORE_JS OUT_DIR
// OUT_DIR/screenreel-player.js  the embeddable player (src/screenreel.js; worker and core inline)
// OUT_DIR/screenreel.html       the page (src/page.html with src/page.js inline), everything inline
//
// The worker's source is the core's glue (a classic script defining ScreenreelCore) followed by the
// worker's bundle (src/worker.js); the page's bundles take it as the text of the module
// 'screenreel:worker-source' and start the worker from a Blob URL of it, so the page works from
// file://. The playback window's English texts come from the desktop's translation as the module
// 'screenreel:playback-en', and the texts of every desktop window as 'screenreel:desktop-en' (the
// controls take from it what they show as the desktop does). Each bundle is a strict function
// called at once: the modules' strictness holds in the output, and the core's glue keeps its own
// (sloppy) mode before the worker's.
'use strict';
const fs = require('fs');
const path = require('path');
const esbuild = require('esbuild');

const src = path.join(__dirname, 'src');
const read = (f) => fs.readFileSync(f, 'utf8');

// The desktop's texts in English, from its translation: { context: { Chinese text: English } }.
function desktopEnglish() {
  const ts = read(path.join(__dirname, '..', 'src', 'ui', 'translations', 'screenreel_en.ts'));
  const xml = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');
  const contexts = {};
  for (const context of ts.matchAll(/<context>\s*<name>([^<]*)<\/name>([\s\S]*?)<\/context>/g)) {
    const texts = {};
    for (const m of context[2].matchAll(/<source>([\s\S]*?)<\/source>\s*<translation[^>]*>([\s\S]*?)<\/translation>/g)) {
      if (m[2]) texts[xml(m[1])] = xml(m[2]);
    }
    contexts[context[1]] = texts;
  }
  if (!contexts.Playback) throw new Error('the translation has no Playback texts');
  return contexts;
}

// The modules the build makes: `name` -> { contents, loader }.
function generatedModules(modules) {
  return {
    name: 'screenreel-generated',
    setup(build) {
      build.onResolve({ filter: /^screenreel:/ }, (args) => {
        if (!modules[args.path]) return { errors: [{ text: `no generated module ${args.path}` }] };
        return { path: args.path, namespace: 'screenreel' };
      });
      build.onLoad({ filter: /.*/, namespace: 'screenreel' }, (args) => modules[args.path]);
    },
  };
}

// Bundles `entry` into one script: the modules in a strict function called at once (no exports).
async function bundle(entry, modules) {
  const result = await esbuild.build({
    entryPoints: [path.join(src, entry)],
    bundle: true,
    write: false,
    format: 'esm',
    charset: 'utf8',
    legalComments: 'none',
    logLevel: 'warning',
    plugins: [generatedModules(modules || {})],
  });
  const code = result.outputFiles[0].text;
  if (/^(export|import)\s/m.test(code)) throw new Error(`${entry}: the bundle still has an import or export`);
  return `(() => {\n'use strict';\n${code}})();\n`;
}

async function main() {
  const [coreFile, outDir] = process.argv.slice(2);
  if (!coreFile || !outDir) {
    console.error('usage: node web/build.js CORE_JS OUT_DIR');
    process.exit(2);
  }
  const workerSource = `${read(coreFile)}\n${await bundle('worker.js')}`;
  const desktop = desktopEnglish();
  const modules = {
    'screenreel:worker-source': { contents: workerSource, loader: 'text' },
    'screenreel:playback-en': { contents: JSON.stringify(desktop.Playback), loader: 'json' },
    'screenreel:desktop-en': { contents: JSON.stringify(desktop), loader: 'json' },
  };
  const player = await bundle('screenreel.js', modules);
  const pageScript = await bundle('page.js', modules);

  const pageTemplate = read(path.join(src, 'page.html'));
  const scriptElement = '<script src="page.js"></script>';
  if (!pageTemplate.includes(scriptElement)) throw new Error(`page.html has no ${scriptElement}`);
  // A script element ends at the first "</script": the inline copy must not contain one.
  const inline = pageScript.replace(/<\/script/gi, '<\\/script');
  const page = pageTemplate.replace(scriptElement, () => `<script>\n${inline}</script>`);

  fs.mkdirSync(outDir, { recursive: true });
  fs.writeFileSync(path.join(outDir, 'screenreel-player.js'), player);
  fs.writeFileSync(path.join(outDir, 'screenreel.html'), page);
  console.log(`web: wrote ${path.join(outDir, 'screenreel.html')} (${Buffer.byteLength(page)} bytes) and ` +
    `screenreel-player.js (${Buffer.byteLength(player)} bytes)`);
}

main().catch((e) => {
  console.error(e.stack || e.message);
  process.exit(1);
});
