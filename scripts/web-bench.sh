#!/usr/bin/env bash
# The browser player's performance against the native build's (figures in the README):
#   - decoding the 1920 x 1080 benchmark recording (1500 frames, key frames every 300) by the same
#     code built natively and to WebAssembly, run by node (Chromium's engine): three passes in
#     order, and 200 random frames;
#   - in the page (headless Chromium): the time to the first picture and the renderer's memory
#     for the recording and for files of about 100 MB and 1 GB (the same recording behind a larger
#     program image);
#   - the page's MP4 export of the demo recording (2 minutes, 1024 x 640) in each engine that can
#     export, as a multiple of real time and of the native `screenreel export`'s time for the same
#     file (goals: >= 20x real time in Chromium, at most 2x the native time), with the load average;
#     and of the 1 GB file in Chromium, written into a file as it is made, with the renderer's peak
#     memory meanwhile;
#   - the size of screenreel.html, gzip-compressed.
# Run on a quiet machine: the decoding runs are paired, and the best pair counts.
#
#   scripts/web-bench.sh     (after scripts/web.sh has built the page)
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
web=build/web
out=build/bench-web
mkdir -p "$out"
if [[ ! -f $web/screenreel.html || ! -f $web/core/build.ninja ]]; then
  echo "web-bench: build the page first (scripts/web.sh --no-test)" >&2
  exit 1
fi
cmake --build --preset release --target web_decode_bench screenreel screenreel-demo >/dev/null
cmake --build "$web/core" --target web_decode_bench >/dev/null
native=build/release/web/native/web_decode_bench
wasm="node $web/core/web_decode_bench.js"

# Each file: its name and the megabytes of program image padded in front of the recording.
for file in fullhd:0 fullhd-100mb:90 fullhd-1gb:1014; do
  name=${file%%:*}
  pad=${file#*:}
  [[ -f $out/$name.exe ]] || "$native" make "$out/$name.exe" "$pad"
done

runs=()
for i in 1 2; do
  "$native" run "$out/fullhd.exe" >"$out/native-$i.json"
  $wasm run "$out/fullhd.exe" >"$out/wasm-$i.json"
  runs+=("$out/native-$i.json" "$out/wasm-$i.json")
done
node web/bench/summary.js "${runs[@]}"

(cd web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
node web/bench/page.js "$web/screenreel.html" "$out/fullhd.exe" "$out/fullhd-100mb.exe" "$out/fullhd-1gb.exe"
# The export: the demo recording by the page (each engine) and by the native tool.
demo=$out/demo.exe
[[ -f $demo ]] || build/release/src/app/screenreel-demo "$demo" --seconds 120 >/dev/null
start=$(date +%s.%N)
build/release/src/app/screenreel export "$demo" -o "$out/demo-native.mp4" >/dev/null
native_s=$(echo "$(date +%s.%N) - $start" | bc)
echo "native export of the demo: $native_s s (load average $(cut -d' ' -f1 /proc/loadavg))"
for engine in ${SCREENREEL_BROWSERS:-chromium,firefox,webkit}; do
  for e in ${engine//,/ }; do
    SCREENREEL_BROWSERS=$e node web/bench/export.js "$web/screenreel.html" "$demo" --native "$native_s" || true
  done
done
# A 1 GB file exported into a file as it is made, with the renderer's peak memory meanwhile.
node web/bench/export.js "$web/screenreel.html" "$out/fullhd-1gb.exe" --to-file || true

echo "screenreel.html: $(stat -c %s "$web/screenreel.html") bytes, $(gzip -9 -c "$web/screenreel.html" | wc -c) gzip-compressed (goal < 4 MB)"
