#!/usr/bin/env bash
# Installs everything, builds, makes the demo player file and shows what is inside it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target screenreel screenreel-demo

demo=build/release/demo/demo.player
mkdir -p "$(dirname "$demo")"
build/release/src/app/screenreel-demo "$demo"
build/release/src/app/screenreel info "$demo"
