#!/usr/bin/env bash
# Installs every Debian 12 package that Screenreel needs to build, test and run.
# Idempotent: packages already present are left alone; apt-get runs only when something is missing.
# Run as root (or through sudo) on a fresh machine.
set -euo pipefail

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
  # engine: CJK fonts for captions and the time display (a Song/Ming face for 宋体, a sans face for 黑体)
  fontconfig fonts-arphic-uming fonts-wqy-zenhei
  # platform: wave-audio device (FFmpeg decoding, SDL2 output)
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libsdl2-dev
  # video export: MP4 by libavformat, H.264 by libx264 through libavcodec, AAC by libavcodec
  libx264-164
  # tests and benchmarks (ffmpeg: ffprobe and ffmpeg read the exported videos back)
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
  # the Debian package (scripts/package.sh): CPack's DEB generator runs dpkg-shlibdeps; its test
  # runs lintian and file
  dpkg-dev lintian file
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
