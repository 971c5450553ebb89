#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a while from its seed corpus.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
#
# Default: 30 seconds for every target (the smoke run of the test script); give e.g. 1800 for a
# long run. New corpus entries go to build/fuzz/work/<target>/ (the seeds in fuzz/corpus/ are not
# touched); a crashing input is kept as build/fuzz/artifacts/<target>/crash-* and the script exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
# Each input has a budget: one that takes longer than unit_seconds, or a process that grows past
# rss_mb (AddressSanitizer's own memory included; a single allocation above it counts too), is a
# finding as a crash is. A few bytes must not buy seconds of work or gigabytes of memory.
unit_seconds=10
rss_mb=2048
# FUZZ_SEED fixes libFuzzer's random choices, so that a short run in the test script tries the same
# inputs every time; without it every run explores afresh (what a long run is for).
seed_option=()
[[ -n ${FUZZ_SEED:-} ]] && seed_option=(-seed="$FUZZ_SEED")

cmake --preset fuzz >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build --preset fuzz --target "${targets[@]}"

status=0
for t in "${targets[@]}"; do
  work=build/fuzz/work/$t
  artifacts=build/fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  seeds=fuzz/corpus/$t
  [[ -d $seeds ]] || seeds=""
  log=build/fuzz/$t.log
  if build/fuzz/fuzz/"$t" "$work" $seeds -max_total_time="$seconds" -timeout="$unit_seconds" -rss_limit_mb="$rss_mb" "${seed_option[@]}" \
       -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $t: ${seconds}s, $runs runs, no finding"
  else
    echo "fuzz: $t: FINDING (see $log and $artifacts/)"
    tail -n 30 "$log"
    status=1
  fi
done
exit $status
