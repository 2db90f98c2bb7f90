#!/usr/bin/env bash
# What a run costs before it reads: `-V`, and a run of the bundled example's first file
# alone, each against `cat` of that file, as paired runs (one of each in turn), the
# ratio of each pair's times taken and the median (min) of the ratios given. The loop of
# each side starts the same number of processes, so that the ratio is the program's start
# over a process's start. Also the shared objects the program loads on the text run.
#
#   bench/startup.sh [BUILD_DIR]    (default build-bench)
#
# BASELINE=PROGRAM measures another build of the program beside it, in the same pairs.
# Set RUNS to change the number of pairs (15) and LOOP the processes per side (20).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
program=$(cd "$build" && pwd)/stationspec
runs=${RUNS:-15}
loop=${LOOP:-20}

# On a RAM disk where there is one, as the figures are usually taken: the run creates and
# renames its three outputs, which a loaded disk makes slow.
work=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/stationspec-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$repo"/examples/*.spc "$work/"
mkdir -p "$work/out"
first=sjcspc199801010000.spc
cd "$work"

now() { echo "${EPOCHREALTIME/./}"; }
# spent COMMAND...: microseconds for LOOP runs of the command.
spent() {
  local start end
  start=$(now)
  for _ in $(seq "$loop"); do "$@" >/dev/null 2>&1; done
  end=$(now)
  echo $((end - start))
}
one_file() { "$1" --first "$first" --end 98010100 --step 6 --station 118,11 --depth 20 --output out/b.eng -q; }
version() { "$1" -V; }

# pairs NAME RUN PROGRAM: the median (min) of program / cat over the pairs, and the
# program's median time a run.
pairs() {
  local name=$1 run=$2 subject=$3 ratios=() times=()
  "$run" "$subject" >/dev/null 2>&1 || { echo "$name: the program failed" >&2; "$run" "$subject"; exit 1; }
  for _ in $(seq "$runs"); do
    local c p
    c=$(spent cat "$first")
    p=$(spent "$run" "$subject")
    ratios+=("$(awk -v p="$p" -v c="$c" 'BEGIN { printf "%.3f", p / c }')")
    times+=("$(awk -v p="$p" -v n="$loop" 'BEGIN { printf "%.3f", p / n / 1000 }')")
  done
  local median least ms
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
  least=$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)
  ms=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
  printf '  %-34s %6s ms   %5s x cat (min %s)\n' "$name" "$ms" "$median" "$least"
}

objects() { (LD_DEBUG=files "$@" 2>&1 >/dev/null || true) | grep -c 'calling init:' || true; }

echo "start-up against cat of $first ($(stat -c %s "$first") bytes), load $(cut -d' ' -f1 /proc/loadavg), goal at most 2x"
pairs "-V" version "$program"
pairs "first file" one_file "$program"
echo "  shared objects initialised on the text run: $(objects "$program" --first "$first" --end 98010100 --step 6 \
  --station 118,11 --depth 20 --output out/b.eng -q)"
if [ -n "${BASELINE:-}" ]; then
  echo " baseline $BASELINE:"
  pairs "-V" version "$BASELINE"
  pairs "first file" one_file "$BASELINE"
  echo "  shared objects initialised on the text run: $(objects "$BASELINE" --first "$first" --end 98010100 --step 6 \
    --station 118,11 --depth 20 --output out/b.eng -q)"
fi
