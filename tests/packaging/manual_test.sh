#!/usr/bin/env bash
# The manual pages and the bash completion against the programs' own --help: the same commands,
# the same options for each command (an option's further spellings, "-o, --output", may stand
# after it in the manual), the completion offering exactly the manual's options, the player's
# command-line words, and every SCREENREEL_* variable the sources read documented.
#
#   tests/packaging/manual_test.sh SCREENREEL SCREENREEL_PLAYER SOURCE_DIR
set -euo pipefail
trap 'echo "manual_test.sh: stopped by a failing command at line $LINENO"' ERR

screenreel=$1
player=$2
src=$3
tool_man=$src/packaging/man/screenreel.1.in
player_man=$src/packaging/man/screenreel-player.1.in
completion=$src/packaging/bash-completion/screenreel
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Options named in a text, sorted, one a line; -h, --help and --version (valid everywhere) left out.
options_in() {
  { grep -oE -- '(^|[^A-Za-z0-9_-])--?[a-z][a-z0-9-]*' || true; } | sed -E 's/^[^-]//' |
    { grep -vxE -- '-h|--help|--version' || true; } | sort -u
}

# The .TP items of a stretch of roff: each item's first line with the fonts and escapes removed.
tp_items() {
  awk 'tp { print; tp = 0; next } /^\.TP/ { tp = 1 }' |
    sed -E -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/^\.[A-Z]+ //' -e 's/"//g' -e 's/\\e/\\/g'
}

# The roff between `.SS NAME` and the next heading.
subsection() {
  awk -v name="$2" '/^\.S[HS]/ { on = ($0 == ".SS " name); next } on' "$1"
}
# The roff of `.SH NAME`, up to the next .SH.
section() {
  awk -v name="$2" '/^\.SH/ { on = ($0 == ".SH " name); next } on' "$1"
}

primary_options() { tp_items | { grep -oE -- '^--?[a-z][a-z0-9-]*' || true; } | { grep -vxE -- '-h|--help|--version' || true; } | sort -u; }
all_options() { tp_items | options_in; }

compare() {  # what, expected, actual
  if [[ $2 != "$3" ]]; then
    fail "$1 (< expected, > found):"
    diff <(echo "$2") <(echo "$3") || true
  fi
}

# The completion's answer for the words given (the last word is being completed).
complete_words() {
  bash -c '
    [[ -f /usr/share/bash-completion/bash_completion ]] && source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _screenreel screenreel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" "$@" | sort -u
}

# The commands: the --help's usage lines, the manual's subsections, the completion's first word.
help=$("$screenreel" --help)
commands=$(echo "$help" | { grep -oE '^usage: screenreel [a-z]+' || true; } | awk '{ print $3 }' | sort -u)
[[ -n $commands ]] || fail "screenreel --help names no command"
man_commands=$(section "$tool_man" COMMANDS | awk '/^\.SS / { print $2 }' | sort -u)
compare "commands in screenreel(1)" "$commands" "$man_commands"
completion_commands=$(complete_words screenreel "" | { grep -v '^-' || true; })
compare "commands the completion offers" "$commands" "$completion_commands"

# The options of the tool as a whole.
global_help=$(echo "$help" | sed '/^commands:/,$d' | { grep -oE -- '(^|[^A-Za-z0-9_-])--?[a-z][a-z0-9-]*' || true; } |
  sed -E 's/^[^-]//' | sort -u)
global_man=$(section "$tool_man" OPTIONS | tp_items | { grep -oE -- '--?[a-z][a-z0-9-]*' || true; } | sort -u)
compare "options of screenreel itself in screenreel(1)" "$global_help" "$(comm -12 <(echo "$global_help") <(echo "$global_man"))"

for command in $commands; do
  usage=$("$screenreel" "$command" --help) || fail "screenreel $command --help failed"
  help_options=$(echo "$usage" | options_in)
  [[ -n $help_options ]] || fail "screenreel $command --help names no option"
  man_roff=$(subsection "$tool_man" "$command")
  compare "options of $command in screenreel(1)" "$help_options" "$(echo "$man_roff" | primary_options)"
  man_all=$(echo "$man_roff" | all_options)
  completed=$(complete_words screenreel "$command" FILE - | { grep -vxE -- '--help|--version' || true; })
  compare "options of $command the completion offers, against the manual" "$man_all" "$completed"
  [[ $("$screenreel" "$command" --version 2>&1) == "$("$screenreel" --version)" ]] || fail "screenreel $command --version"

done

# The player: the words of its usage lines against the manual's OPTIONS items (an option's
# one-letter value, "--speed S", is described with its option).
player_help=$("$player" --help 2>&1) || fail "screenreel-player --help failed"
player_words=$(echo "$player_help" | { grep -E '^(usage: +|  +)screenreel-player' || true; } | sed -E 's/^usage://' |
  tr ' []|' '\n' | sed -E 's/\(.*//' | awk 'NF && $0 != "screenreel-player" && $0 !~ /^[A-Z]$/' | sort -u)
man_words=$(section "$player_man" OPTIONS | tp_items | awk '{ print $1 }' | sed -E 's/\(.*//; s/,$//' | sort -u)
compare "words of screenreel-player in screenreel-player(1)" "$player_words" "$man_words"

# Every SCREENREEL_* variable the sources read is documented: in the player's page, and in the
# tool's page too unless only the windows or the player's start read it.
for variable in $(grep -rhoE '"SCREENREEL_[A-Z0-9_]+"' "$src/src" | tr -d '"' | sort -u); do
  grep -q "$variable" "$player_man" || fail "$variable is not in screenreel-player(1)"
  readers=$(grep -rlF "\"$variable\"" "$src/src" | grep -vE '/src/ui/|/src/app/player_main\.cpp$' || true)
  if [[ -n $readers ]]; then grep -q "$variable" "$tool_man" || fail "$variable is not in screenreel(1)"; fi
done

# The pages format without a warning.
for page in "$tool_man" "$player_man"; do
  warnings=$(sed 's/@PROJECT_VERSION@/0/' "$page" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z - 2>&1 >/dev/null || true)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done

if ((failures)); then
  echo "$failures manual checks failed"
  exit 1
fi
echo "manual checks passed: $(echo $commands)"
