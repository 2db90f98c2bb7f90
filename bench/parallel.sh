#!/usr/bin/env bash
# Files scanned ahead on several cores: a series of 32 six-hourly files of 8000 stations
# (28 frequencies by 35 directions, 8 values to a line, the target station at 90 % of each
# file), walked through the read-ahead by bench_read_ahead with 1, 2, 4 and 8 jobs and
# with one per core, beside cat of the same files on one core, and the program's own run
# of the target station on one job and on all cores; with the peak resident memory of the
# walk on all cores. The files are in the page cache when timed.
#
#   bench/parallel.sh [SCRATCH_DIR] [BUILD_DIR]
#
# SCRATCH_DIR as for bench/run.sh (the series takes about 2.5 GB there and is reused);
# BUILD_DIR a Release build folder (default build-bench). RUNS sets the timed walks (5).
# BASELINE=PROGRAM runs another build beside the program's own runs, alternating.
# On fewer cores: taskset -c 0,1 bash bench/parallel.sh (every count here follows nproc,
# which counts the cores the process may run on).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
bench_scratch "${1:-}"
build=${2:-$repo/build-bench}
runs=${RUNS:-5}
baseline_program

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -x /usr/bin/time ] || missing+=(time)
bash "$repo/tools/install_missing.sh" ${missing[@]+"${missing[@]}"}

bench_build "$build" generate_series bench_read_ahead stationspec
walker=$build/bench/bench_read_ahead
program=$build/stationspec

target_i=118
target_j=13
dir=$scratch/parallel-32x8000
settings="--files 32 --stations 8000 --frequencies 28 --directions 35 --start 98010100 --target $target_i $target_j --target-at 0.9 --per-line 8 --seed 1998"
write_series "$build/generate_series" "$dir" "$settings"
mapfile -t files < <(awk -v d="$dir" '{ print d "/" $1 }' "$dir/manifest")
scanned=$(scanned_bytes "$dir")
total=$(file_bytes "$dir")
cores=$(nproc 2>/dev/null || echo 2)

mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }

# program_seconds JOBS: the median wall time of the program's own run of the target
# station over the whole series, its three files written to the scratch folder, and the
# baseline's beside it ("-" without one).
program_run() {
  "${PROGRAM:-$program}" --first "${files[0]}" --step 6 --station "$target_i,$target_j" --depth 20 \
    --output "$scratch/parallel-run/target.eng" --jobs "$1"
}
program_seconds() {
  mkdir -p "$scratch/parallel-run"
  paired_medians "$runs" program_run "$1"
}

# all_cats_seconds: the median wall time of one cat per file, as many at once as there
# are cores (xargs -P), the floor of any reader of the files on every core.
all_cats() { printf '%s\n' "${files[@]}" | xargs -P "$cores" -n 1 cat >/dev/null; }
all_cats_seconds() {
  local times=() i t0 t1
  all_cats
  for ((i = 0; i < runs; i++)); do
    t0=${EPOCHREALTIME/[.,]/}
    all_cats
    t1=${EPOCHREALTIME/[.,]/}
    times+=($((10#$t1 - 10#$t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.6f", a[int((NR + 1) / 2)] / 1e6 }'
}

# cat_seconds: the median wall time of cat reading every file once, on one core.
cat_seconds() {
  local times=() i t0 t1
  cat "${files[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    t0=${EPOCHREALTIME/[.,]/}
    cat "${files[@]}" >/dev/null
    t1=${EPOCHREALTIME/[.,]/}
    times+=($((10#$t1 - 10#$t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.6f", a[int((NR + 1) / 2)] / 1e6 }'
}

echo
echo "read-ahead: 32 files x 8000 stations, 28 x 35, target at 90 %, $cores cores"
echo "  files                      $(awk -v t="$total" 'BEGIN { printf "%.1f MB", t / 1e6 }') in $dir"
echo "  bytes scanned              $scanned"
c=$(cat_seconds)
printf '  %-26s %s s  %s MB/s (whole files)\n' "cat, one core" "$c" "$(mbps "$total" "$c")"
for jobs in 1 2 4 8 "$cores"; do
  line=$("$walker" --jobs "$jobs" --station "$target_i" "$target_j" --repeat "$runs" "${files[@]}")
  s=$(echo "$line" | awk '{ print $4 }')
  ahead=$(echo "$line" | awk '{ print $6 }')
  printf '  %-26s %s s  %s MB/s  (%s of %s scans served ahead)\n' "jobs $jobs" "$s" "$(mbps "$scanned" "$s")" \
    "$ahead" "${#files[@]}"
done
all_c=$(all_cats_seconds)
printf '  %-26s %s s  %s MB/s (whole files)\n' "cat, xargs -P $cores" "$all_c" "$(mbps "$total" "$all_c")"
for jobs in 1 "$cores"; do
  read -r s baseline_s < <(program_seconds "$jobs")
  reference=$([ "$jobs" = 1 ] && echo "$c" || echo "$all_c")
  printf '  %-26s %s s  %s MB/s  cat/program %s %s\n' "the program, jobs $jobs" "$s" "$(mbps "$scanned" "$s")" \
    "$(awk -v a="$reference" -v b="$s" 'BEGIN { printf "%.2f", a / b }')" \
    "$([ "$baseline_s" = - ] || echo "(was $baseline_s s, cat/program $(awk -v a="$reference" -v b="$baseline_s" 'BEGIN { printf "%.2f", a / b }'))")"
done
rss_kib=$(/usr/bin/time -v "$walker" --jobs "$cores" --station "$target_i" "$target_j" --repeat 1 "${files[@]}" 2>&1 >/dev/null |
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
echo "  peak resident memory       ${rss_kib} KiB ($(awk -v k="$rss_kib" 'BEGIN { printf "%.2f", k / 1024 }') MiB), jobs $cores"
