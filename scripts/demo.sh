#!/usr/bin/env bash
# Installs everything, builds, makes the bundled demo recording as a self-contained player file
# (the player program with the recording appended) and plays it.
#
#   scripts/demo.sh [--sections N] [--password PW] [--seconds S]   (passed to screenreel-demo)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target screenreel screenreel-player screenreel-demo

bin=build/release/src/app
demo=build/release/demo/screenreel-demo.player
mkdir -p "$(dirname "$demo")"
"$bin/screenreel-demo" "$demo" --image "$bin/screenreel-player" "$@"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo
  echo "There is no display here, so the demo cannot be shown. What it holds:"
  echo
  "$bin/screenreel" info "$demo"
  echo
  echo "On a desktop, run it as any player file:  $demo"
  echo "Export its frames:  $bin/screenreel frames $demo -o /tmp/demo-frames --to 20"
  echo "Or as a video:      $bin/screenreel export $demo /tmp/demo.mp4"
  exit 0
fi
exec "$demo"
