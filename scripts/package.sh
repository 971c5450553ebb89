#!/usr/bin/env bash
# Builds the Debian package screenreel_VERSION_amd64.deb from the optimised build (build/release)
# and prints its path. Install it with:  sudo apt install ./build/release/package/screenreel_*.deb
#
#   scripts/package.sh [--no-deps]    (--no-deps: do not run scripts/install-deps.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --no-deps ]]; then scripts/install-deps.sh; fi

cmake --preset release >/dev/null
# Only what the package holds; the tests and benchmarks are not needed for it.
cmake --build --preset release --target screenreel screenreel-player package_files

out=build/release/package
rm -f "$out"/screenreel_*.deb
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls "$out"/screenreel_*_amd64.deb)
echo "$deb"
