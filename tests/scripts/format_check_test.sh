#!/usr/bin/env bash
# scripts/format-check.sh on scratch repositories: a clean checkout passes; a changed line that is
# not formatted fails, committed on a branch (against the merge base with origin/main) or not yet
# committed (against HEAD); formatted changes pass, and old badly formatted lines that were not
# touched are left alone.
#
#   tests/scripts/format_check_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
check=$src/scripts/format-check.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

git_in() { git -C "$1" -c user.name=test -c user.email=test@example.invalid "${@:2}"; }

# The main line: one formatted function and one old line laid out badly.
main=$scratch/main
mkdir -p "$main"
git_in "$main" init -q -b main
cp "$src/.clang-format" "$main/"
cat >"$main/a.cpp" <<'CPP'
int formatted(int x) { return x + 1; }

int   old_layout( int x ){return x;}
CPP
git_in "$main" add -A
git_in "$main" commit -q -m main

# expects NAME WANT(pass|fail) REPO: runs the check in REPO.
expects() {
  local name=$1 want=$2 repo=$3 got=pass
  "$check" "$repo" >"$scratch/out" 2>&1 || got=fail
  if [[ $got != "$want" ]]; then
    fail "$name: the check answered $got, $want expected"
    sed 's/^/  | /' "$scratch/out"
  fi
}

# A clone, as CI checks one out: origin/main is its HEAD.
fresh() {
  rm -rf "$scratch/clone"
  git clone -q "$main" "$scratch/clone"
  echo "$scratch/clone"
}

clone=$(fresh)
expects "clean checkout" pass "$clone"

clone=$(fresh)
echo 'int added( int y ){return y;}' >>"$clone/a.cpp"
expects "badly formatted line, not committed" fail "$clone"

clone=$(fresh)
echo 'int added(int y) { return y; }' >>"$clone/a.cpp"
expects "formatted line, not committed, old bad line untouched" pass "$clone"

clone=$(fresh)
printf 'int other( ){return 2;}\n' >"$clone/b.cpp"
git_in "$clone" add b.cpp
expects "badly formatted new file, staged" fail "$clone"

# The page's scripts and the translation files are not C++: clang-format is not asked about them.
clone=$(fresh)
printf 'const  x={a:1};\n' >"$clone/page.js"
printf '<TS version="2.1"><context></context></TS>\n' >"$clone/screenreel_en.ts"
git_in "$clone" add page.js screenreel_en.ts
expects "changed JavaScript and translation files" pass "$clone"

clone=$(fresh)
git_in "$clone" checkout -q -b topic
echo 'int added( int y ){return y;}' >>"$clone/a.cpp"
git_in "$clone" commit -q -am "bad line"
echo 'int later(int z) { return z; }' >>"$clone/a.cpp"
git_in "$clone" commit -q -am "good line"
expects "badly formatted line committed on a branch" fail "$clone"

clone=$(fresh)
git_in "$clone" checkout -q -b topic
echo 'int added(int y) { return y; }' >>"$clone/a.cpp"
git_in "$clone" commit -q -am "good line"
expects "formatted line committed on a branch" pass "$clone"

# Without origin/main (a repository of its own): against HEAD.
expects "no origin, clean" pass "$main"
echo 'int added( int y ){return y;}' >>"$main/a.cpp"
expects "no origin, badly formatted line" fail "$main"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "format-check.sh: all cases passed"
