#!/usr/bin/env bash
# Checks that the C++ lines changed on this branch are laid out as .clang-format says, leaving old
# lines as they are: `git clang-format --diff` against the merge base with origin/main when there
# is one (a branch checked before it is merged), else against HEAD (what is changed and not yet
# committed; in a fresh clone, where origin/main is HEAD, that is all there is to check). Fails,
# showing the layout clang-format wants, when a changed line differs from it. Files git does not
# track yet are not looked at: `git add` them first.
#
#   scripts/format-check.sh [REPOSITORY]   (default: the one holding this script)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

git_clang_format=$(command -v git-clang-format-14 || true)
if [[ -z $git_clang_format ]]; then
  echo "format-check.sh: git-clang-format-14 is missing (Debian's clang-format-14; scripts/install-deps.sh)" >&2
  exit 2
fi

base=HEAD
if merge_base=$(git merge-base HEAD origin/main 2>/dev/null); then
  base=$merge_base
fi

# C and C++ only: .clang-format describes no other language, and clang-format would take the
# page's scripts and the translation files (.ts) for JavaScript. With --diff it prints the changes
# it would make, or one of two fixed lines when there is nothing to change; it exits non-zero only
# when it cannot run.
status=0
out=$("$git_clang_format" --binary clang-format-14 --extensions c,h,cc,cpp,cxx,hh,hpp,hxx --diff "$base" -- 2>&1) ||
  status=$?
if ((status != 0)); then
  echo "$out" >&2
  echo "format-check.sh: git clang-format-14 could not check the changes" >&2
  exit 2
fi
case $out in
  "" | "no modified files to format" | "clang-format did not modify any files") exit 0 ;;
esac
echo "$out"
echo "format-check.sh: the changed lines above are not formatted as .clang-format says" \
  "(git clang-format-14 $base formats them)" >&2
exit 1
