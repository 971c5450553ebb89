#!/usr/bin/env bash
# Archive throughput of `screenreel export DIR -o OUTDIR` (figures in the README):
#   - recordings' minutes converted per minute of wall time with --jobs 1 and --jobs 2, and the
#     CPU seconds (all processes, all threads) spent per recording-minute;
#   - the peak resident memory of each export job, taken by /usr/bin/time around each job run
#     alone through `screenreel export --job LINE` (two at once, as --jobs 2 runs them): the
#     kernel's own peak of that process and the export child it waits for, not a sample;
#   - the same two-at-a-time run with each job held to one processor (`taskset`), where libx264,
#     seeing one processor, starts no threads of its own: the exports no longer oversubscribe the
#     cores (libx264's default is about 1.5 threads per processor it sees, per job);
#   - a second run over a finished archive (every recording skipped as done).
# The archive (about 7 minutes of recordings: demos of several lengths and sections at 1024 x 640,
# one 1920 x 1080 screen recording, an ordinary file that is skipped, names with spaces and nested
# folders) is made once into build/bench-archive/archive and reused; the outputs are removed before
# every run, so that no run skips work. The modes take turns in each round, so a change of the
# machine's load falls on all of them; each line gives the load average when the run began and the
# share of the processors other work took during it, and the summary the median of the rounds. Run
# on a quiet machine for figures worth comparing; on a shared one, --quiet waits before each run
# (up to MINUTES) for 10 s in which other work takes under 10% of the processors.
#
# Each line's "peak" is the largest process of the run (for --jobs N: the largest export child).
# Builds screenreel, screenreel-demo and web_decode_bench (whose `make` writes the 1920 x 1080
# recording) in the release build.
#
#   scripts/archive-bench.sh [ROUNDS] [--quiet MINUTES]
#     (default 3 rounds, no waiting; needs GNU parallel for the --job runs)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
quiet_minutes=0
while (($#)); do
  case $1 in
    --quiet)
      quiet_minutes=${2:-}
      shift $(($# > 1 ? 2 : 1))
      ;;
    *)
      rounds=$1
      shift
      ;;
  esac
done
if ! [[ $rounds =~ ^[1-9][0-9]*$ && $quiet_minutes =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/archive-bench.sh [ROUNDS] [--quiet MINUTES]" >&2
  exit 2
fi
for tool in /usr/bin/time parallel taskset jq; do
  command -v "$tool" >/dev/null || { echo "archive-bench: $tool is missing (apt install time parallel util-linux jq)" >&2; exit 1; }
done

cmake --build --preset release --target screenreel screenreel-demo web_decode_bench >/dev/null
app=$PWD/build/release/src/app
screenreel=$app/screenreel
bench=$PWD/build/bench-archive
archive=$bench/archive
out=$bench/out

# The archive: each recording as its path and how it is made. Made again when this list changes.
recipe=(
  "intro/welcome.exe|demo --seconds 20"
  "intro/tour in two minutes.exe|demo --seconds 120"
  "intro/three parts.exe|demo --sections 3 --seconds 30"
  "advanced/séance 4/forty-five.exe|demo --seconds 45"
  "advanced/full hd screen.exe|fullhd"
)
stamp=$(printf '%s\n' "${recipe[@]}")
if [[ ! -f $bench/archive.recipe || $(<"$bench/archive.recipe") != "$stamp" ]]; then
  echo "archive-bench: making the archive in $archive" >&2
  rm -rf "$archive" "$bench/archive.recipe"
  for entry in "${recipe[@]}"; do
    path=$archive/${entry%%|*}
    how=${entry#*|}
    mkdir -p "$(dirname "$path")"
    case $how in
      demo*)
        read -ra words <<<"${how#demo}"
        "$app/screenreel-demo" "$path" "${words[@]}" >/dev/null
        ;;
      # 1920 x 1080, 1500 frames at 10 a second, no sound.
      fullhd) build/release/web/native/web_decode_bench make "$path" ;;
    esac
  done
  printf 'lesson notes, not a recording\n' >"$archive/intro/notes.txt"
  printf '%s\n' "$stamp" >"$bench/archive.recipe"
fi
count=${#recipe[@]}
"$screenreel" export --list "$archive" -o "$out" >"$bench/jobs.jsonl"
[[ $(wc -l <"$bench/jobs.jsonl") -eq $count ]] || { echo "archive-bench: the list has not $count jobs" >&2; exit 1; }

# The minutes of recording the report says were converted, after checking that every one was.
converted_minutes() {
  local report=$out/screenreel-export.jsonl
  local finished
  finished=$(jq -s '[.[] | select(.status == "done")] | length' "$report")
  if [[ $finished -ne $count ]]; then
    echo "archive-bench: $finished of $count recordings converted; the report:" >&2
    cat "$report" >&2
    exit 1
  fi
  jq -s '[.[] | select(.status == "done") | .duration] | add / 60' "$report"
}

results=$bench/results.txt
: >"$results"
# The CPU seconds every process of the machine has used so far (user, nice, system, interrupts,
# steal), from /proc/stat.
busy_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '$1 == "cpu" { print ($2 + $3 + $4 + $7 + $8 + $9) / hz; exit }' /proc/stat
}
# With --quiet: waits until other work takes under 10% of the processors for 10 s (this script is
# idle meanwhile), or until the time given has passed.
wait_for_quiet() {
  local until=$((SECONDS + quiet_minutes * 60)) before
  while ((SECONDS < until)); do
    before=$(busy_seconds)
    sleep 10
    (($(echo "($(busy_seconds) - $before) < 0.1 * 10 * $(nproc)" | bc))) && return
  done
  return 0
}
# One timed run of a mode. Its line in results: the mode, a tab, then the wall seconds, the user +
# system CPU seconds of the run's processes, the largest peak resident memory among them (KB), the
# converted minutes, the load average at the start, the outputs' bytes, and the share of the
# machine's processors that other work took meanwhile (the noise in the figure).
timed() {
  local mode=$1
  shift
  rm -rf "$out" "$bench/mem"
  mkdir -p "$bench/mem"
  wait_for_quiet
  local load busy
  load=$(cut -d' ' -f1 /proc/loadavg)
  busy=$(busy_seconds)
  /usr/bin/time -f '%e %U %S %M' -o "$bench/time.txt" "$@" >/dev/null 2>"$bench/stderr.txt" || {
    echo "archive-bench: $mode failed:" >&2
    cat "$bench/stderr.txt" >&2
    exit 1
  }
  busy=$(echo "$(busy_seconds) - $busy" | bc)
  local wall user sys peak minutes bytes cpu others
  read -r wall user sys peak <"$bench/time.txt"
  minutes=$(converted_minutes)
  bytes=$(jq -s '[.[] | .bytes] | add' "$out/screenreel-export.jsonl")
  cpu=$(echo "$user + $sys" | bc)
  others=$(echo "scale=3; x = ($busy - $cpu) / ($wall * $(nproc)); if (x < 0) 0 else x" | bc)
  printf '%s\t%s %s %s %s %s %s %s\n' "$mode" "$wall" "$cpu" "$peak" "$minutes" "$load" "$bytes" "$others" |
    tee -a "$results" | awk -F'\t' '{
      split($2, v, " ")
      printf "%-18s %4.1f min in %6.2f s: %5.1f recording-min/min, %5.2f CPU s per recording-min, peak %4.0f MB, %5.1f MB out (load %s, other work %2.0f%% of the cpus)\n",
        $1, v[4], v[1], v[4] / (v[1] / 60), v[2] / v[4], v[3] / 1024, v[6] / 1e6, v[5], v[7] * 100 }'
}

# The --job runs: the jobs of the list two at a time by GNU parallel, each under /usr/bin/time (its
# peak memory into mem/LINE-NUMBER); then the same with each of the two slots held to a processor of
# its own.
first_cpu=$(awk '/^Cpus_allowed_list/ { split($2, c, /[-,]/); print c[1] }' /proc/self/status)
memory_table() {
  local label=$1
  local n=0 line source
  while IFS= read -r line; do
    n=$((n + 1))
    source=$(jq -r .source <<<"$line")
    printf '  %-14s %4.0f MB  %s\n' "$label" "$(echo "$(tail -n1 "$bench/mem/$n") / 1024" | bc -l)" "${source#"$archive"/}"
  done <"$bench/jobs.jsonl"
}

echo "archive: $count recordings in $archive; $(nproc) processors; $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  timed "--job, 1 cpu each" parallel -j2 --halt now,fail=1 \
    "taskset -c \$(( $first_cpu + {%} - 1 )) /usr/bin/time -f %M -o $(printf %q "$bench")/mem/{#} $(printf %q "$screenreel") export --job {}" \
    :::: "$bench/jobs.jsonl"
  memory_table "one cpu" >"$bench/mem-pinned.txt"
  timed "--job, 2 at once" parallel -j2 --halt now,fail=1 \
    "/usr/bin/time -f %M -o $(printf %q "$bench")/mem/{#} $(printf %q "$screenreel") export --job {}" :::: "$bench/jobs.jsonl"
  memory_table "threads" >"$bench/mem-default.txt"
  timed "--jobs 1" "$screenreel" export "$archive" -o "$out" --jobs 1
  timed "--jobs 2" "$screenreel" export "$archive" -o "$out" --jobs 2
done

echo "peak resident memory of each job (the last round, two jobs at once; libx264's threads, and one cpu each):"
cat "$bench/mem-default.txt" "$bench/mem-pinned.txt"

echo "medians of $rounds rounds:"
awk -F'\t' '
function median(list,   a, c, i, j, t) {
  c = split(list, a, " ")
  for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
}
{
  split($2, v, " ")
  if (!($1 in wall)) name[++k] = $1
  wall[$1] = wall[$1] " " v[1]; cpu[$1] = cpu[$1] " " v[2]; min[$1] = v[4]; others[$1] = others[$1] " " v[7]
}
END {
  for (i = 1; i <= k; i++) {
    m = name[i]; w = median(wall[m]); c = median(cpu[m])
    printf "  %-18s %6.2f s: %5.1f recording-min/min, %5.2f CPU s per recording-min (other work %2.0f%% of the cpus)\n",
      m, w, min[m] / (w / 60), c / min[m], median(others[m]) * 100
  }
}' "$results"

# Again over the archive the last --jobs 2 run finished: every recording is skipped as done.
load=$(cut -d' ' -f1 /proc/loadavg)
/usr/bin/time -f '%e' -o "$bench/time.txt" "$screenreel" export "$archive" -o "$out" --jobs 2 >/dev/null 2>&1
skipped=$(jq -s '.[-'"$count"':] | [.[] | select(.status == "skipped")] | length' "$out/screenreel-export.jsonl")
echo "again over the finished archive: $(tail -n1 "$bench/time.txt") s, $skipped of $count skipped as done (load $load)"
