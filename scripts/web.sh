#!/usr/bin/env bash
# Builds the browser player and runs its tests in each browser engine (Chromium, Firefox, WebKit):
#
#   build/web/screenreel.html        the player as one self-contained page (works from file://)
#   build/web/screenreel-player.js   the player for embedding in a page: Screenreel.create(...)
#
# The libraries the core needs (zlib, libdeflate, libpng, libjpeg-turbo, FFmpeg's WAV reader, audio
# decoders, AAC encoder and MP4 muxer) are built for WebAssembly from Debian's source packages into
# build/web/deps once; a later run reuses them while the source package's version and the way it is
# built (the build function's text) stay the same.
#
#   scripts/web.sh            install what is missing, build, test
#   scripts/web.sh --no-test  build only
#   SCREENREEL_BROWSERS=chromium,firefox scripts/web.sh   test in those engines only (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

run_tests=true
if [[ ${1:-} == --no-test ]]; then run_tests=false; fi

scripts/install-deps.sh --web

# The machine is shared with other builds: this one yields.
renice -n 10 -p $$ >/dev/null

# emcc's JavaScript tools load Debian's node modules (acorn, ...), also when the node on PATH is
# not Debian's. CMake under emcmake runs its check programs with node; node's experimental fetch
# makes emscripten's generated code take the wrong path and exit.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
node_emulator="$(command -v node);--no-experimental-fetch"
jobs=$(nproc)

web=$root/build/web
deps=$web/deps
prefix=$deps/prefix
mkdir -p "$deps/src" "$deps/stamps" "$prefix"

# The cross-compiling CMake setup every library and the core share.
emcmake_configure() {
  local src=$1 build=$2
  shift 2
  emcmake cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" "$@"
}

# Source packages come from the release's own suite (the machine's mirror may serve the security
# suite's binaries without its sources).
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# Builds Debian's source package `pkg` with the function `fn` unless the same version was built
# before.
build_dep() {
  local pkg=$1 fn=$2
  local dsc
  dsc=$(apt-get source --print-uris -qq "$pkg/$codename" | awk '/\.dsc/ { gsub(/\x27/, "", $2); print $2 }')
  if [[ -z $dsc ]]; then
    echo "web: no source package $pkg (is there a deb-src entry?)" >&2
    return 1
  fi
  # The stamp names the source and the build function's text: changed configure options rebuild.
  local stamp
  stamp="$dsc $(declare -f "$fn" | sha256sum | cut -c1-16)"
  if [[ -f $deps/stamps/$pkg && $(cat "$deps/stamps/$pkg") == "$stamp" ]]; then
    echo "web: $pkg ($dsc) already built"
    return 0
  fi
  echo "web: building $pkg ($dsc) for WebAssembly"
  local dir=$deps/src/$pkg
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq "$pkg/$codename" >/dev/null 2>"$dir/apt-source.log") || {
    cat "$dir/apt-source.log" >&2
    return 1
  }
  local tree
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  (cd "$tree" && "$fn" "$dir") >"$dir/build.log" 2>&1 || {
    tail -n 40 "$dir/build.log" >&2
    echo "web: building $pkg failed (log: $dir/build.log)" >&2
    return 1
  }
  echo "$stamp" >"$deps/stamps/$pkg"
}

build_zlib() {
  CFLAGS="-O2" emconfigure ./configure --static --prefix="$prefix"
  emmake make -j"$jobs" libz.a
  emmake make install
}

build_libdeflate() {
  # Its makefile's install target also builds the gzip program: only the library and its
  # pkg-config file are taken.
  emmake make -j"$jobs" DISABLE_SHARED=1 CC=emcc AR=emar libdeflate.a
  install -d "$prefix/lib/pkgconfig" "$prefix/include"
  install -m644 libdeflate.a "$prefix/lib"
  install -m644 libdeflate.h "$prefix/include"
  sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
    -e "s|@VERSION@|$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' libdeflate.h)|" \
    libdeflate.pc.in >"$prefix/lib/pkgconfig/libdeflate.pc"
}

build_libpng() {
  emcmake_configure . "$1/build" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include"
  cmake --build "$1/build" -j "$jobs" --target png_static
  cmake --install "$1/build"
}

build_libjpeg_turbo() {
  emcmake_configure . "$1/build" -DWITH_SIMD=0 -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=0 \
    -DWITH_JAVA=0
  cmake --build "$1/build" -j "$jobs" --target jpeg-static
  # Its install step wants the command-line programs as well: the library and headers are taken.
  install -d "$prefix/lib" "$prefix/include"
  install -m644 "$1/build/libjpeg.a" "$prefix/lib"
  install -m644 jpeglib.h jerror.h jmorecfg.h "$1/build/jconfig.h" "$prefix/include"
}

# FFmpeg: only what the WAV decoder uses (the WAV reader, the file protocol, the decoders of the
# codings a recording's sound may have, the MPEG audio parser, libswresample) and what the page's
# export muxes with (the AAC encoder, the MP4 muxer), in plain C (vectorised by the compiler for
# WebAssembly's SIMD, which the AAC encoder gains most from): no assembly, threads, network,
# programs or documentation.
build_ffmpeg() {
  local decoders=pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_alaw,pcm_mulaw
  decoders+=,adpcm_ima_wav,adpcm_ms,gsm,gsm_ms,mp1,mp1float,mp2,mp2float,mp3,mp3float
  ./configure --prefix="$prefix" --target-os=none --arch=x86_32 --enable-cross-compile \
    --cc=emcc --cxx=em++ --ar=emar --ranlib=emranlib --nm=emnm \
    --disable-asm --disable-inline-asm --disable-x86asm --disable-runtime-cpudetect \
    --disable-autodetect --disable-programs --disable-doc --disable-debug --disable-stripping \
    --disable-network --disable-pthreads --disable-w32threads --disable-os2threads \
    --disable-everything --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
    --enable-demuxer=wav --enable-protocol=file --enable-parser=mpegaudio --enable-decoder="$decoders" \
    --enable-encoder=aac --enable-muxer=mp4 --extra-cflags=-msimd128
  emmake make -j"$jobs"
  emmake make install
}

build_dep zlib build_zlib
build_dep libdeflate build_libdeflate
build_dep libpng1.6 build_libpng
build_dep libjpeg-turbo build_libjpeg_turbo
build_dep ffmpeg build_ffmpeg

# The native build makes what the core takes from Qt (the click marks' pixels) and, for the tests,
# the recordings and the expected pictures.
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
if [[ ! -f build/release/CMakeCache.txt ]]; then cmake --preset release; fi
cmake --build --preset release --target web_click_marks screenreel web_test_recordings
native=$root/build/release
mkdir -p "$web/gen"
"$native/web/native/web_click_marks" "$web/gen/click_marks.inc"

# The core, with the CP936 tables generated by a program built for this machine.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=
emcmake_configure web "$web/core" -DSR_WEB_GENERATED_DIR="$web/gen" >"$web/core-configure.log" 2>&1 || {
  cat "$web/core-configure.log" >&2
  exit 1
}
cmake --build "$web/core" -j "$jobs"
# The page's modules are bundled by esbuild, which web/package.json pins with the tests' packages.
(cd web && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
node web/build.js "$web/core/screenreel-core.js" "$web"

if ! $run_tests; then exit 0; fi

# The tests compare the page with the native build: the recordings are made by the writer, the
# expected pictures by `screenreel frames`, the expected messages by `screenreel info`.
data=$web/test
rm -rf "$data"
mkdir -p "$data/recordings" "$data/frames" "$data/malformed"
"$native/tests/web_test_recordings" "$data/recordings"
for f in "$data"/recordings/*.exe; do
  name=$(basename "$f" .exe)
  password=()
  if [[ $name == password ]]; then password=(--password-stdin); fi
  printf '%s\n' '密码 pw' | "$native/src/app/screenreel" frames "$f" -o "$data/frames/$name" --clicks --time "${password[@]}" \
    2>"$data/frames/$name.log"
  "$native/src/app/screenreel" info --json "$f" >"$data/frames/$name.json"
done

# Each section's sound of the recordings with sound, as `screenreel sound` writes it.
for f in "$data"/recordings/sound/*.exe; do
  for json in "${f%.exe}".s*.json; do
    section=${json%.json}
    section=${section##*.s}
    "$native/src/app/screenreel" sound "$f" --section "$section" -o "${f%.exe}.s$section.wav"
  done
done

# MP4s as `screenreel export` makes them, for the page's export to be compared with: the pictures
# with click marks and the time (as `frames` above makes them), and a recording with sound.
mkdir -p "$data/exports"
"$native/src/app/screenreel" export "$data/recordings/zlib-open.exe" -o "$data/exports/zlib-open.mp4" --clicks --time
"$native/src/app/screenreel" export "$data/recordings/sound/two-sections.exe" -o "$data/exports/two-sections.mp4"
# A small recording of noise, exported as it is and its source frames, for the pictures' quality.
"$native/src/app/screenreel" export "$data/recordings/export/noisy.exe" -o "$data/exports/noisy.mp4"
"$native/src/app/screenreel" frames "$data/recordings/export/noisy.exe" -o "$data/frames/noisy"

# Every malformed file (the writer's broken ones and those of tests/data) with the message the
# command line gives for it.
cp "$data"/recordings/malformed/* "$data/malformed/"
find tests/data -type f -exec cp {} "$data/malformed/" \;
{
  echo "{"
  first=true
  for f in "$data"/malformed/*; do
    name=$(basename "$f")
    [[ $name == messages.json ]] && continue
    if "$native/src/app/screenreel" info "$f" >/dev/null 2>"$data/info.err"; then
      echo "web: $name is not malformed for screenreel info" >&2
      exit 1
    fi
    # The page names a file as its picker does: by its name without the folder.
    message=$(head -n 1 "$data/info.err")
    message=${message#"screenreel: "}
    message=${message//"$f"/"$name"}
    $first || echo ","
    first=false
    node -e 'process.stdout.write(JSON.stringify(process.argv[1]) + ": " + JSON.stringify(process.argv[2]))' "$name" "$message"
  done
  echo "}"
} >"$data/malformed/messages.json"

# The page's code, checked before the browsers: ESLint's recommended rules, and the types its JSDoc
# and web/src/types.d.ts give (tsc, the page's modules and the worker's apart).
(cd web && npm run --silent lint && npm run --silent typecheck)
node web/test/run.js "$web/screenreel.html" "$data/recordings" "$data/frames" "$data/malformed" "$data/exports"
