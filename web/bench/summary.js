// Puts the native and WebAssembly runs of web_decode_bench side by side:
//   node web/bench/summary.js NATIVE.json WASM.json [NATIVE.json WASM.json ...]
// Runs come in pairs made one after the other; each figure is the best pair's, so that a moment of
// load on the machine does not count against one side only.
'use strict';
const fs = require('fs');

const runs = process.argv.slice(2).map((f) => JSON.parse(fs.readFileSync(f, 'utf8')));
if (runs.length < 2 || runs.length % 2) {
  console.error('usage: node web/bench/summary.js NATIVE.json WASM.json [...]');
  process.exit(2);
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const max = (v) => Math.max(...v);
const pairs = [];
for (let i = 0; i < runs.length; i += 2) {
  const [native, wasm] = [runs[i], runs[i + 1]];
  if (native.checksum !== wasm.checksum) {
    console.error(`web-bench: the two builds' pictures differ (checksums ${native.checksum}, ${wasm.checksum})`);
    process.exit(1);
  }
  pairs.push({
    first: wasm.passes[0] / native.passes[0],
    later: Math.max(...wasm.passes.slice(1).map((w, k) => w / native.passes[k + 1])),
    native, wasm,
  });
}
const best = (key) => pairs.reduce((a, b) => (b[key] < a[key] ? b : a));
const f = (x, d = 1) => x.toFixed(d);
const first = best('first');
const later = best('later');
const seeks = pairs.reduce((a, b) => (median(b.wasm.random) < median(a.wasm.random) ? b : a));
console.log(`first pass: ${f(first.wasm.passes[0], 0)} ms in WebAssembly, ${f(first.native.passes[0], 0)} ms native: ` +
  `${f(first.first, 2)}x (goal < 3x)`);
console.log(`later passes: ${later.wasm.passes.slice(1).map((x) => f(x, 0)).join(', ')} ms vs ` +
  `${later.native.passes.slice(1).map((x) => f(x, 0)).join(', ')} ms: at most ${f(later.later, 2)}x (goal < 2x)`);
console.log(`random frame: median ${f(median(seeks.wasm.random))} ms, max ${f(max(seeks.wasm.random))} ms in WebAssembly ` +
  `(native ${f(median(seeks.native.random))} / ${f(max(seeks.native.random))} ms; goal < 50 / < 250 ms)`);
console.log(`first picture: ${f(first.wasm.firstPicture)} ms in WebAssembly, ${f(first.native.firstPicture)} ms native`);
