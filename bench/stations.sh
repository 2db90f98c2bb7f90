#!/usr/bin/env bash
# Many stations in one pass: K = 1, 5 and 20 stations spread through each file of the
# benchmark series, run once with a stations table against K separate runs of one
# station each, and the one pass against one station at the farthest position of the K.
#
#   bench/stations.sh [SERIES_DIR [BUILD_DIR]]
#
# SERIES_DIR is a series written by bench/run.sh (default its 2000-station series); BUILD_DIR
# holds its build (default build-bench). Set RUNS to change the number of timed runs (5).
set -euo pipefail
shopt -s inherit_errexit

repo=$(cd "$(dirname "$0")/.." && pwd)
series=${1:-${TMPDIR:-/tmp}/stationspec-bench/stations-2000}
build=${2:-$repo/build-bench}
runs=${RUNS:-5}
program=$(cd "$build" && pwd)/stationspec

if [ ! -f "$series/manifest" ]; then
  echo "no benchmark series in $series: bench/run.sh writes it" >&2
  exit 1
fi
first=$(head -n 1 "$series/manifest" | cut -d' ' -f1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stations of the first file in the order of their records.
awk 'NR > 1 && /^  [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9] / { print $2, $3 }' "$series/$first" >"$work/order"
count=$(wc -l <"$work/order")

# median_of COMMAND...: warm-up, then the median wall time of the runs.
median_of() {
  "$@" >/dev/null
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# table K: K stations at 90 % (k + 1) / K of each file, the last at the farthest.
table() {
  local k=$1
  awk -v k="$k" -v n="$count" 'BEGIN { for (s = 0; s < k; ++s) want[int(0.9 * n * (s + 1) / k)] = s }
    (NR - 1) in want { printf "%s %s 20 10 190 out/s%d.eng\n", $1, $2, want[NR - 1] }' "$work/order"
}

one_pass() { (cd "$series" && "$program" --first "$first" --step 6 --stations "$work/table$1" >/dev/null); }
separate() {
  while read -r ni nj depth boundary azimuth output; do
    (cd "$series" && "$program" --first "$first" --step 6 --station "$ni,$nj" --depth "$depth" \
      --boundary-depth "$boundary" --azimuth "$azimuth" --output "$output" >/dev/null)
  done <"$work/table$1"
}
farthest() { tail -n 1 "$work/table$1" >"$work/far$1"; (cd "$series" && "$program" --first "$first" --step 6 --stations "$work/far$1" >/dev/null); }

mkdir -p "$series/out"
echo "many stations in one pass (median of $runs runs, $count stations per file):"
printf '  %-4s %12s %14s %12s %18s\n' K "one pass s" "K runs s" "farthest s" "pass / farthest"
for k in 1 5 20; do
  table "$k" >"$work/table$k"
  pass_s=$(median_of one_pass "$k")
  separate_s=$(median_of separate "$k")
  far_s=$(median_of farthest "$k")
  printf '  %-4s %12s %14s %12s %18s\n' "$k" "$pass_s" "$separate_s" "$far_s" \
    "$(awk -v a="$pass_s" -v b="$far_s" 'BEGIN { printf "%.2f", a / b }')"
done
echo "  goal: 20 stations in one pass within 1.3 times one station at the farthest position"
