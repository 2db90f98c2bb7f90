#!/usr/bin/env bash
# NetCDF at the library's speed: a run of 50 stations (and of 1) from a WAVEWATCH III
# point-spectrum file of TIMES times x 50 stations x 30 frequencies x 36 directions, as
# NetCDF-4 chunked (1, 50, 30, 36) and as NetCDF-3, against the same run over the file's
# own --dump-legacy text files. Paired runs (one of each in turn), the ratio of each pair's
# wall times, median (min); the goal is at most 1.1.
#
#   bench/netcdf.sh [SCRATCH_DIR [BUILD_DIR]]   (default ${TMPDIR:-/tmp}/stationspec-bench, build-bench)
#
# The files are kept in SCRATCH_DIR/netcdf-TIMES and reused. TIMES sets the times (500;
# the issue's figures are for 2000, files of 430 MB and a dump of 1 GB), RUNS the pairs
# (5). BASELINE=PROGRAM times another build of the program on the same files beside it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
bench_scratch "${1:-}"
build=${2:-$repo/build-bench}
times=${TIMES:-500}
runs=${RUNS:-5}

[ -d "$build" ] || bench_build "$build" stationspec
cmake --build "$build" --target stationspec bench_netcdf_series -j "$(nproc 2>/dev/null || echo 2)" >/dev/null ||
  { echo "netcdf: this build has no NetCDF (libnetcdf-dev)"; exit 0; }
program=$(cd "$build" && pwd)/stationspec
generator=$(cd "$build" && pwd)/bench/bench_netcdf_series

dir=$scratch/netcdf-$times
azimuth=300
if [ ! -f "$dir/done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/dump"
  "$generator" --out "$dir/points4.nc" --kind nc4 --times "$times"
  "$generator" --out "$dir/points3.nc" --kind nc3 --times "$times"
  "$program" --dump-legacy "$dir/dump" --azimuth "$azimuth" --files "$dir/points4.nc" -q
  touch "$dir/done"
fi
first_dump=$(cd "$dir/dump" && ls | head -n 1)
# The same stations both ways: by index in the NetCDF file, as record (index, 1) of the dump.
for count in 1 50; do
  : >"$dir/netcdf-$count.txt"
  : >"$dir/text-$count.txt"
  for k in $(seq "$count"); do
    echo "site=$k 20 10 out/s$k.eng" >>"$dir/netcdf-$count.txt"
    echo "$k 1 20 10 $azimuth out/s$k.eng" >>"$dir/text-$count.txt"
  done
done

work=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/stationspec-netcdf.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

now() { echo "${EPOCHREALTIME/./}"; }
timed() {
  local start end
  start=$(now)
  (cd "$work" && "$@" >/dev/null 2>"$work/errors") || { cat "$work/errors" >&2; exit 1; }
  end=$(now)
  echo $((end - start))
}
netcdf_run() { "$1" --files "$dir/$2" --step 6 --stations "$dir/netcdf-$3.txt" --azimuth "$azimuth" -q; }
text_run() { "$1" --first "$dir/dump/$first_dump" --step 6 --stations "$dir/text-$2.txt" -q; }

# pair LABEL PROGRAM FILE COUNT
pair() {
  local label=$1 subject=$2 file=$3 count=$4 ratios=() seconds=()
  netcdf_run "$subject" "$file" "$count" >/dev/null 2>&1 || true
  text_run "$program" "$count" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    local n t
    n=$(timed netcdf_run "$subject" "$file" "$count")
    t=$(timed text_run "$program" "$count")
    ratios+=("$(awk -v n="$n" -v t="$t" 'BEGIN { printf "%.3f", n / t }')")
    seconds+=("$(awk -v n="$n" 'BEGIN { printf "%.3f", n / 1e6 }')")
  done
  printf '  %-30s %7s s   %5s x text (min %s)\n' "$label" \
    "$(printf '%s\n' "${seconds[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)"
}

echo "NetCDF against its --dump-legacy text: $times times x 50 stations x 30 x 36, load $(cut -d' ' -f1 /proc/loadavg), goal at most 1.1x"
for count in 50 1; do
  pair "NetCDF-4, $count stations" "$program" points4.nc "$count"
  pair "NetCDF-3, $count stations" "$program" points3.nc "$count"
  if [ -n "${BASELINE:-}" ]; then
    pair "  baseline NetCDF-4, $count" "$BASELINE" points4.nc "$count"
    pair "  baseline NetCDF-3, $count" "$BASELINE" points3.nc "$count"
  fi
done
