#!/usr/bin/env bash
# Installs every Debian 12 package that Screenreel needs to build, test and run.
# Idempotent: packages already present are left alone; apt-get runs only when something is missing.
# Run as root (or through sudo) on a fresh machine.
#
#   scripts/install-deps.sh         the desktop build's packages
#   scripts/install-deps.sh --web   also the browser player's (scripts/web.sh): emscripten, Node.js and
#                                   npm, the browsers of the tests (Chromium, Firefox ESR, WebKitGTK's
#                                   WebDriver with Xvfb), and source packages (deb-src)
set -euo pipefail

web=false
if [[ ${1:-} == --web ]]; then web=true; fi

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # container: zlib and libjpeg-turbo (libiconv is part of glibc)
  zlib1g-dev libjpeg62-turbo-dev libpng-dev
  # container: libdeflate, for the Adler-32 check of the inflater of frame blocks (the tests and the
  # inflate fuzzer also compare that inflater with libdeflate's)
  libdeflate-dev
  # engine and windows: Qt 6 (Gui for drawing, Widgets for the windows)
  qt6-base-dev
  # the English interface: lupdate/lrelease and their CMake functions
  qt6-l10n-tools qt6-tools-dev
  # engine: CJK fonts for captions and the time display (a Song/Ming face for 宋体, a sans face for 黑体)
  fontconfig fonts-arphic-uming fonts-wqy-zenhei
  # platform: wave-audio device (FFmpeg decoding, SDL2 output)
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsdl2-dev
  # platform: the sound at other speeds, stretched with its pitch kept (FFmpeg's atempo filter)
  libavfilter-dev
  # video export: MP4 by libavformat, H.264 by libx264 through libavcodec, AAC by libavcodec
  libx264-164
  # the archive export's report and job lines: a JSON reader for lines from other machines
  nlohmann-json3-dev
  # `screenreel text`: Tesseract's C++ API (with Leptonica) and its English and Chinese language data
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-chi-sim
  # tests and benchmarks (ffmpeg: ffprobe and ffmpeg read the exported videos back)
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
  # the test of `export --job` spread by GNU parallel over ssh (an sshd of its own on a free port)
  openssh-server openssh-client parallel
  # the Debian package (scripts/package.sh): CPack's DEB generator runs dpkg-shlibdeps; its test
  # runs lintian and file
  dpkg-dev lintian file
  # the install test (scripts/install-test.sh): a clean Debian 12 root made by mmdebstrap
  mmdebstrap
  # the manual pages' test formats them with man; the completion is tried with bash-completion
  man-db bash-completion
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the layout check of changed lines (scripts/format-check.sh): git clang-format-14
  clang-format-14 git
)

# The browser player: emscripten builds the core and the libraries it needs (from Debian's source
# packages) for WebAssembly; the tests run the page in each browser engine, driven from Node.js:
# Chromium and Firefox headless, WebKitGTK (its WebDriver starts its MiniBrowser) on an Xvfb display.
web_packages=(
  emscripten chromium firefox-esr webkit2gtk-driver xvfb
  # apt-get source unpacks with dpkg-source
  dpkg-dev
  # zlib's and FFmpeg's own builds run make
  make
)
# Node.js and npm as Debian has them, unless the machine already brings its own `node` and `npm`
# (a node from elsewhere carries its own npm, which Debian's npm package would fight).
web_node_packages() {
  command -v node >/dev/null || echo nodejs
  command -v npm >/dev/null || echo npm
}

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

# apt-get source needs deb-src entries. When the machine has none, one is added for each of its own
# Debian entries: the same mirror, suites and components, read from its apt sources as they are.
ensure_deb_src() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  local existing=()
  for f in "${lists[@]}"; do [[ -f $f ]] && existing+=("$f"); done
  if ((${#existing[@]} > 0)) && grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${existing[@]}"; then
    return 0
  fi
  local out=/etc/apt/sources.list.d/screenreel-deb-src.sources entries=""
  for f in "${existing[@]}"; do
    case $f in
      *.sources)
        # deb822 stanzas of Debian's own archive (signed by its keyring), with Types: deb-src.
        entries+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
          /Types:[^\n]*deb/ && /debian-archive-keyring/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f")
        entries+=$'\n' ;;
      *.list)
        # one-line entries of deb.debian.org-style Debian mirrors
        entries+=$(awk '$1 == "deb" && $0 ~ /debian/ { $1 = "deb-src"; print }' "$f")
        entries+=$'\n' ;;
    esac
  done
  if [[ -z ${entries//[$'\n' ]/} ]]; then
    echo "install-deps: no Debian entry in the apt sources to add a deb-src entry for" >&2
    return 1
  fi
  echo "install-deps: adding deb-src entries ($out)"
  printf '%s\n' "$entries" | $sudo tee "$out" >/dev/null
  $sudo apt-get update -q
}

if $web; then
  packages+=("${web_packages[@]}")
  mapfile -t node_packages < <(web_node_packages)
  packages+=("${node_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
else
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if $web; then ensure_deb_src; fi
