#!/usr/bin/env bash
# The station-scan benchmark. Builds a Release build, writes a large hindcast series
# with tools/generate_series (8 six-hourly files of 2000 stations, 28 frequencies by
# 35 directions, 8 values to a line, the target station at 90 % of each file), and
# measures on it, with the files in the page cache:
#   - the whole program (median of several runs after a warm-up) on a dialogue that
#     rotates and depth-transforms, and the bare std::from_chars loop over the same bytes
#     (bench_parse_limit); bytes scanned, MB/s of both and their ratio;
#   - the program's peak resident memory (/usr/bin/time -v);
#   - instructions per scanned byte (valgrind --tool=callgrind, one file);
#   - the time at 500, 2000 and 8000 stations per file.
#
#   bench/run.sh [SCRATCH_DIR]      (default: ${TMPDIR:-/tmp}/stationspec-bench)
#
# BASELINE=PROGRAM (another build, an earlier commit's) runs beside the program in every
# table, alternating run by run, its figures in brackets: "(was ...)".
#
# The series are kept in SCRATCH_DIR and reused by later runs with the same settings;
# the largest takes about 600 MB. Set RUNS to change the number of timed runs (5).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
bench_scratch "${1:-}"
runs=${RUNS:-5}
baseline_program

# What the benchmark needs, from Debian's packages when it is missing.
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -x /usr/bin/time ] || missing+=(time)
command -v valgrind >/dev/null || missing+=(valgrind)
bash "$repo/tools/install_missing.sh" ${missing[@]+"${missing[@]}"}

build=$repo/build-bench
bench_build "$build" stationspec generate_series bench_parse_limit
program=$build/stationspec
generator=$build/generate_series
parse_limit=$build/bench/bench_parse_limit

target_i=118
target_j=13

# series DIR STATIONS FILES: writes the series into DIR unless it is there already.
series() {
  local dir=$1 stations=$2 files=$3
  write_series "$generator" "$dir" "--files $files --stations $stations --frequencies 28 --directions 35 --start 98010100 --target $target_i $target_j --target-at 0.9 --per-line 8 --seed 1998"
}


# run_once DIR: one whole run of the program; fails loudly when the run did not end in
# order or did not write one series line per file.
run_once() {
  local dir=$1
  (cd "$dir" && "${PROGRAM:-$program}" <answers.txt >out/console.txt 2>out/errors.txt) || {
    echo "the program failed in $dir:" >&2
    cat "$dir/out/errors.txt" >&2
    exit 1
  }
}

check_outputs() {
  local dir=$1 want lines
  want=$(wc -l <"$dir/manifest")
  lines=$(wc -l <"$dir/out/bench.dat")
  if [ "$lines" -ne "$want" ]; then
    echo "warning: $dir/out/bench.dat has $lines lines for $want files" >&2
  fi
}

# The wall clock is read from bash itself (EPOCHREALTIME, microseconds), so that reading
# it starts no process inside the timed span.

# median_seconds DIR COUNT: warm-up run, then the median wall time of COUNT runs, and the
# baseline's beside it ("-" without one); each timed run writes its files afresh, as a
# first run does.
fresh_run() {
  rm -f "$1"/out/bench.eng "$1"/out/bench.txt "$1"/out/bench.dat
  run_once "$1"
}
median_seconds() {
  local dir=$1 count=$2
  cat "$dir"/*.spc >/dev/null
  run_once "$dir"
  check_outputs "$dir"
  paired_medians "$count" fresh_run "$dir"
}

mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }

main=$scratch/stations-2000
series "$main" 2000 8
bytes=$(scanned_bytes "$main")
total=$(awk '{ s += $2 } END { print s }' "$main/manifest")

read -r program_s baseline_s < <(median_seconds "$main" "$runs")
# shellcheck disable=SC2046
limit_line=$("$parse_limit" --repeat "$runs" $(file_bytes_pairs "$main"))
limit_s=$(echo "$limit_line" | awk '{ print $4 }')
limit_bytes=$(echo "$limit_line" | awk '{ print $2 }')
if [ "$limit_bytes" -ne "$bytes" ]; then
  echo "warning: the parse loop read $limit_bytes bytes, the manifest says $bytes" >&2
fi

rss_kib=$( (cd "$main" && /usr/bin/time -v "$program" <answers.txt >/dev/null) 2>&1 |
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

# Instructions on one file: a series of a single file, the same as the first above.
one=$scratch/one-file
series "$one" 2000 1
one_bytes=$(scanned_bytes "$one")
program_ir=$(callgrind_ir "$one" "$program" <"$one/answers.txt")
baseline_ir=-
[ -z "${BASELINE:-}" ] || baseline_ir=$(callgrind_ir "$one" "$BASELINE" <"$one/answers.txt")
# shellcheck disable=SC2046
limit_ir=$(callgrind_ir "$one" "$parse_limit" --repeat 0 $(file_bytes_pairs "$one"))

echo
echo "series: 8 files x 2000 stations, 28 x 35, 8 values to a line, target at 90 %"
echo "  files                      $(awk -v t="$total" 'BEGIN { printf "%.1f MB", t / 1e6 }') in $scratch"
echo "  bytes scanned              $bytes"
baseline_mbps=-
[ "$baseline_s" = - ] || baseline_mbps=$(mbps "$bytes" "$baseline_s")
echo "  whole program              $(beside "${program_s} s" "$baseline_s")  $(beside "$(mbps "$bytes" "$program_s") MB/s" "$baseline_mbps")  (median of $runs)"
echo "  from_chars loop            ${limit_s} s  $(mbps "$bytes" "$limit_s") MB/s"
echo "  ratio program / loop       $(awk -v a="$limit_s" -v b="$program_s" 'BEGIN { printf "%.2f", a / b }')"
echo "  peak resident memory       ${rss_kib} KiB ($(awk -v k="$rss_kib" 'BEGIN { printf "%.2f", k / 1024 }') MiB)"
per_byte_of() { if [ "$1" = - ]; then echo -; else awk -v i="$1" -v b="$one_bytes" 'BEGIN { printf "%.2f", i / b }'; fi; }
echo "  instructions per byte      $(beside "$(per_byte_of "$program_ir")" "$(per_byte_of "$baseline_ir")") (callgrind, one file, $one_bytes bytes)"
echo "  loop instructions per byte $(awk -v i="$limit_ir" -v b="$one_bytes" 'BEGIN { printf "%.2f", i / b }')"

echo
echo "time by stations per file (8 files each):"
# A run's fixed cost (process start, dialogue, opening files, writing the outputs) is
# measured on a series of one station per file and taken off, so that what remains is
# the cost of scanning: linear when its time per byte is the same at every size.
tiny=$scratch/stations-1
series "$tiny" 1 8
read -r fixed_s fixed_baseline_s < <(median_seconds "$tiny" "$runs")
echo "  fixed cost of a run        $(beside "${fixed_s} s" "$fixed_baseline_s") (one station per file)"
printf '  %-9s %14s %10s %10s %12s %16s\n' stations "bytes scanned" seconds MB/s "ns per byte" "net ns per byte"
declare -A per_byte net_per_byte
for stations in 500 2000 8000; do
  dir=$scratch/stations-$stations
  series "$dir" "$stations" 8
  b=$(scanned_bytes "$dir")
  read -r s baseline_s < <(median_seconds "$dir" "$runs")
  per_byte[$stations]=$(awk -v b="$b" -v s="$s" 'BEGIN { printf "%.4f", s / b * 1e9 }')
  net_per_byte[$stations]=$(awk -v b="$b" -v s="$s" -v f="$fixed_s" 'BEGIN { printf "%.4f", (s - f) / b * 1e9 }')
  printf '  %-9s %14s %10s %10s %12s %16s %s\n' "$stations" "$b" "$s" "$(mbps "$b" "$s")" "${per_byte[$stations]}" \
    "${net_per_byte[$stations]}" "$([ "$baseline_s" = - ] || echo "(was $baseline_s s)")"
done
spread() {
  awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN {
    lo = a; if (b < lo) lo = b; if (c < lo) lo = c
    hi = a; if (b > hi) hi = b; if (c > hi) hi = c
    printf "%.1f %%", (hi / lo - 1) * 100 }'
}
echo "  spread of time per byte    $(spread "${per_byte[500]}" "${per_byte[2000]}" "${per_byte[8000]}") (largest over smallest)"
echo "  spread net of fixed cost   $(spread "${net_per_byte[500]}" "${net_per_byte[2000]}" "${net_per_byte[8000]}")"
bash "$repo/bench/compressed.sh" "$main" "$build"
echo
bash "$repo/bench/simd.sh" "$scratch"
echo
bash "$repo/bench/parallel.sh" "$scratch" "$build"
echo
bash "$repo/bench/stations.sh" "$main" "$build"
echo
bash "$repo/bench/startup.sh" "$build"
echo
bash "$repo/bench/netcdf.sh" "$scratch" "$build"
