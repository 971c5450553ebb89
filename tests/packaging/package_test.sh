#!/usr/bin/env bash
# Makes the Debian package from a built tree with CPack (into a temporary folder) and checks it:
# exactly the expected files, a Depends line computed from the programs' shared libraries that
# names the libraries they use, the project's version in the package, its file name and the
# programs, and no error and no hardening tag from lintian.
#
#   tests/packaging/package_test.sh BUILD_DIR VERSION
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$work/out/screenreel_${version}_amd64.deb
[[ -f $deb ]] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

# The files (not the folders), exactly: both programs and nothing else of the build (no demo
# writer, no test or benchmark program), and the desktop and documentation files.
expected=$(sort <<'LIST'
./usr/bin/screenreel
./usr/bin/screenreel-player
./usr/share/applications/screenreel-player.desktop
./usr/share/bash-completion/completions/screenreel
./usr/share/doc/screenreel/changelog.gz
./usr/share/doc/screenreel/copyright
./usr/share/icons/hicolor/scalable/apps/screenreel.svg
./usr/share/man/man1/screenreel-player.1.gz
./usr/share/man/man1/screenreel.1.gz
./usr/share/thumbnailers/screenreel.thumbnailer
LIST
)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
if [[ $actual != "$expected" ]]; then
  fail "the package's files differ from the expected list (< expected, > in the package):"
  diff <(echo "$expected") <(echo "$actual") || true
fi

# Depends: computed, so it names the libraries the programs link (Qt, FFmpeg, SDL2, libjpeg,
# zlib, libpng), each at most once, and no development package.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
IFS=',' read -ra entries <<<"$depends"
names=()
for e in "${entries[@]}"; do
  e=${e# }
  names+=("${e%% *}")
done
for want in 'libqt6core6' 'libqt6gui6' 'libqt6widgets6' 'libavformat[0-9]+' 'libavcodec[0-9]+' \
            'libavutil[0-9]+' 'libswresample[0-9]+' 'libsdl2-2\.0-0' 'libjpeg62-turbo' 'zlib1g' 'libpng16-16'; do
  n=$(printf '%s\n' "${names[@]}" | grep -cE "^($want)$" || true)
  ((n == 1)) || fail "Depends names $want $n times (expected once)"
done
if printf '%s\n' "${names[@]}" | grep -qE -- '-dev$'; then fail "Depends names a development package"; fi

# The version: the project's, in the control file, the file name and the packaged programs.
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), expected $version"
dpkg-deb -x "$deb" "$work/root"
got=$("$work/root/usr/bin/screenreel" --version)
[[ $got == "screenreel $version" ]] || fail "the packaged screenreel --version says '$got'"
zcat "$work/root/usr/share/doc/screenreel/changelog.gz" | head -1 | grep -qF "screenreel ($version)" ||
  fail "the changelog's first entry is not version $version"

# The desktop entry opens, and the thumbnailer draws, the same kinds of files (Windows programs).
mime() { grep -E '^MimeType=' "$1" | cut -d= -f2 | tr ';' '\n' | grep -v '^$' | sort; }
desktop_types=$(mime "$work/root/usr/share/applications/screenreel-player.desktop")
thumbnailer_types=$(mime "$work/root/usr/share/thumbnailers/screenreel.thumbnailer")
[[ -n $desktop_types && $desktop_types == "$thumbnailer_types" ]] ||
  fail "the desktop entry's MIME types ($(echo $desktop_types)) differ from the thumbnailer's ($(echo $thumbnailer_types))"
grep -qx 'application/vnd.microsoft.portable-executable' <<<"$desktop_types" ||
  fail "the desktop entry does not open application/vnd.microsoft.portable-executable"

# The programs are stripped (shipped without their symbol tables).
for p in screenreel screenreel-player; do
  file "$work/root/usr/bin/$p" | grep -q ', stripped' || fail "usr/bin/$p is not stripped"
done

# lintian: no error, and none of its hardening tags (stack protector, fortified functions, RELRO,
# bind-now, PIE), the informational ones included.
if command -v lintian >/dev/null; then
  if ! lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian reports errors:"
    cat "$work/lintian.log"
  fi
  if grep -E '^[EWI]: .*: hardening-' "$work/lintian.log"; then
    fail "lintian reports the hardening tags above"
  fi
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

if ((failures)); then
  echo "$failures package checks failed"
  exit 1
fi
echo "package checks passed: $(basename "$deb")"
