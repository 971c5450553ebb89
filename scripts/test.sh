#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the optimised build, the Debian package
# installed and run in a clean Debian 12 root, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the browser player in Chromium, Firefox and WebKit (scripts/web.sh),
# and a short fuzzing run of every fuzz target.
#
#   FUZZ_SECONDS=N scripts/test.sh    (seconds per fuzz target, default 30; 0 skips the fuzzing)
#   FUZZ_SEED=N scripts/test.sh       (the fuzzing's random seed, default 1: the same inputs every run)
#   WEB=0 scripts/test.sh             (skips the browser player)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The changed lines laid out as .clang-format says.
scripts/format-check.sh

# No display and no sound card needed.
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy

cmake --preset release
cmake --build --preset release
ctest --preset release
# The Debian package installed with apt in a clean Debian 12 root and run there.
scripts/install-test.sh

cmake --preset debug
cmake --build --preset debug
ctest --preset debug

# The browser player: built for WebAssembly and tested against the optimised build above.
if [[ ${WEB:-1} != 0 ]]; then
  scripts/web.sh
fi

fuzz_seconds=${FUZZ_SECONDS:-30}
if ((fuzz_seconds > 0)); then
  FUZZ_SEED=${FUZZ_SEED:-1} scripts/fuzz.sh "$fuzz_seconds"
fi
echo "all tests passed"
