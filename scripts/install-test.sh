#!/usr/bin/env bash
# Installs the Debian package in a clean Debian 12 root and runs it there: apt must bring every
# library the programs need, from the package's Depends line alone (no Recommends, no build tools
# in the root), and the installed programs must read, export and play a writer-made recording.
#
#   scripts/install-test.sh [DEB]     (default: the package made by scripts/package.sh)
#
# Needs root (chroot, mounts). The root is made with mmdebstrap from the Debian archive named in
# this machine's own apt sources, and is kept in build/install-root/, keyed by a hash of the
# archive, the package's dependency fields and this script: a later run with the same key only
# installs the package into a fresh overlay of it (no download), a changed Depends line makes a
# new root. A library the package uses but does not name is then missing from the root, and the
# programs fail to start.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

if [[ $(id -u) -ne 0 ]]; then exec sudo --preserve-env=PATH "$0" "$@"; fi

suite=bookworm
started=$SECONDS
log() { echo "install-test: $*"; }

deb=${1:-}
if [[ -z $deb ]]; then deb=$(scripts/package.sh --no-deps | tail -1); fi
deb=$(realpath "$deb")
demo=build/release/src/app/screenreel-demo
[[ -x $demo ]] || cmake --build --preset release --target screenreel-demo >/dev/null

# The Debian archive of this machine, as "deb URI SUITE COMPONENTS" lines for Debian 12 and its
# updates and security suites, from /etc/apt/sources.list (one-line form) and
# /etc/apt/sources.list.d/*.list and *.sources (deb822 form).
archive_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk -v suite="$suite" \
      '$1 == "deb" && ($3 == suite || $3 == suite "-updates" || $3 == suite "-security") {
         line = "deb " $2 " " $3; for (i = 4; i <= NF; i++) line = line " " $i; print line }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v suite="$suite" '
      function flush(   nu, ns, u, s, i, j, uris, suites) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          nu = split(uris_, uris, " "); ns = split(suites_, suites, " ")
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
            if (suites[j] == suite || suites[j] == suite "-updates" || suites[j] == suite "-security")
              print "deb " uris[i] " " suites[j] " " comps
        }
        types = ""; uris_ = ""; suites_ = ""; comps = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris_ = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites_ = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Enabled:/ { sub(/^Enabled:[ \t]*/, ""); enabled = tolower($0) }
      END { flush() }' "$f"
  done
}
mapfile -t archive < <(archive_lines | sort -u)
if ((${#archive[@]} == 0)); then
  echo "install-test: no Debian 12 ($suite) archive in this machine's apt sources" >&2
  exit 1
fi

# apt settings of this machine that the root's apt needs too (e.g. an archive snapshot whose
# Release files are past their Valid-Until date).
aptopts=()
for opt in Acquire::Check-Valid-Until Acquire::Check-Date Acquire::http::Proxy Acquire::https::Proxy; do
  value=$(apt-config dump "$opt" | awk -v o="$opt" '$1 == o { $1 = ""; sub(/^ /, ""); sub(/;$/, ""); print }')
  [[ -n $value ]] && aptopts+=("--aptopt=$opt $value;")
done

command -v mmdebstrap >/dev/null || { echo "install-test: mmdebstrap is missing (scripts/install-deps.sh)" >&2; exit 1; }
fields=$(dpkg-deb -f "$deb" Pre-Depends Depends)
key=$( { printf '%s\n' "${archive[@]}" "${aptopts[@]}"; echo "$fields"; cat "$0"; } | sha256sum | cut -c1-16)
cache=$repo/build/install-root
base=$cache/root-$key

if [[ ! -d $base ]]; then
  log "making a clean Debian 12 root with the package's dependencies (key $key)"
  rm -rf "$cache"
  mkdir -p "$cache"
  # The apt variant: the essential packages and apt, nothing to build with. The package is
  # installed with its dependencies (apt resolves them; no Recommends) and then purged again, so
  # that the root holds exactly what its Depends line brings.
  # The packages this machine has downloaded already (its own installs: Qt, FFmpeg, ...) are
  # hard-linked into the root's apt cache, so that apt downloads only the rest; it checks each
  # file against the archive's index as it would a download.
  mmdebstrap --quiet --variant=apt --mode=root "${aptopts[@]}" \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"; cp -l /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
    --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
    --include="$deb" \
    --customize-hook='chroot "$1" dpkg --purge screenreel' \
    "$suite" "$base.tmp" "${archive[@]}"
  mv "$base.tmp" "$base"
fi
log "root ready after $((SECONDS - started)) s"

# Everything below runs in a private mount namespace: a fresh writable overlay of the cached root,
# with /proc, /dev and the test files mounted; all of it disappears when the run ends.
work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/upper" "$work/overlay-work" "$work/root" "$work/files"
cp "$deb" "$work/files/screenreel.deb"
"$demo" "$work/files/demo.exe" --seconds 2 >/dev/null 2>&1
cat >"$work/files/run.sh" <<'INNER'
#!/bin/sh
# Runs inside the root.
set -eu
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
for tool in cc gcc g++ c++ cmake make; do
  if command -v "$tool" >/dev/null 2>&1; then echo "the root has a build tool: $tool"; exit 1; fi
done
if dpkg-query -W screenreel >/dev/null 2>&1; then echo "the root already has the package"; exit 1; fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  /test/screenreel.deb >/test/apt.log 2>&1 || { cat /test/apt.log; exit 1; }
echo "== screenreel --version"
screenreel --version
echo "== screenreel info"
screenreel info /test/demo.exe
echo "== screenreel frames"
screenreel frames /test/demo.exe -o /test/frames --to 5
n=$(ls /test/frames | wc -l)
[ "$n" -eq 5 ] || { echo "screenreel frames wrote $n files, expected 5"; exit 1; }
echo "== the thumbnailer's command, as a file manager runs it"
command=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/screenreel.thumbnailer |
  sed -e 's|%i|/test/demo.exe|' -e 's|%o|/test/thumbnail.png|' -e 's|%s|128|')
$command
[ -s /test/thumbnail.png ] || { echo "no thumbnail"; exit 1; }
if screenreel thumbnail /usr/bin/screenreel /test/refused.png 2>/dev/null || [ -e /test/refused.png ]; then
  echo "a program without a recording got a thumbnail"; exit 1
fi
echo "== screenreel sheet"
screenreel sheet /test/demo.exe /test/sheet.png --columns 3
[ -s /test/sheet.png ] || { echo "no sheet"; exit 1; }
echo "== screenreel-player playfromto(0,5)"
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=/tmp/runtime \
  timeout 60 screenreel-player /test/demo.exe 'playfromto(0,5)'
echo "== the player ended by itself"
INNER
chmod +x "$work/files/run.sh"
mkdir -p "$work/root"
log "installing $(basename "$deb") with apt and running it in the root"
unshare --mount --propagation private -- sh -ec '
  work=$1
  mount -t overlay overlay -o "lowerdir=$2,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  mount -t proc proc "$work/root/proc"
  mount --bind /dev "$work/root/dev"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$work/root/dev/pts"
  mkdir -p "$work/root/test" "$work/root/tmp/runtime"
  chmod 0700 "$work/root/tmp/runtime"
  mount --bind "$work/files" "$work/root/test"
  exec chroot "$work/root" /test/run.sh
' sh "$work" "$base"
log "passed in $((SECONDS - started)) s"
