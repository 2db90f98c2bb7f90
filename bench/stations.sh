#!/usr/bin/env bash
# Many stations in one pass: K = 1, 5 and 20 stations spread through each file of the
# benchmark series, run once with a stations table against K separate runs of one
# station each, and the one pass against one station at the farthest position of the K.
# Then the run at scale: K = 1, 20, 200, 2000 and 8000 stations of a 16-file series of
# 8000 stations, its outputs on a RAM disk (/dev/shm) and on disk, each with its wall,
# user and system time, the cores it kept busy (CPU over wall x cores), its system share
# of the CPU, peak memory and bytes written, beside a parallel `cp` of the same files
# (`ls | xargs -P<cores> -n 1600 cp -t`) in the same run; and the 8000 stations once more
# under `ulimit -n 1024`, every station checked.
#
#   bench/stations.sh [SERIES_DIR [BUILD_DIR]]
#
# SERIES_DIR is a series written by bench/run.sh (default its 2000-station series); BUILD_DIR
# holds its build (default build-bench). Set RUNS to change the number of timed runs (5).
# BASELINE=PROGRAM runs another build of the program beside each scale run (its wall and
# user time, or "failed"). SCALE=0 leaves the scale table out.
set -euo pipefail
shopt -s inherit_errexit

repo=$(cd "$(dirname "$0")/.." && pwd)
series=${1:-${TMPDIR:-/tmp}/stationspec-bench/stations-2000}
build=${2:-$repo/build-bench}
runs=${RUNS:-5}
program=$(cd "$build" && pwd)/stationspec
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
baseline_program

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

one_pass() { (cd "$series" && "${PROGRAM:-$program}" --first "$first" --step 6 --stations "$work/table$1" >/dev/null); }
separate() {
  while read -r ni nj depth boundary azimuth output; do
    (cd "$series" && "$program" --first "$first" --step 6 --station "$ni,$nj" --depth "$depth" \
      --boundary-depth "$boundary" --azimuth "$azimuth" --output "$output" >/dev/null)
  done <"$work/table$1"
}
farthest() { tail -n 1 "$work/table$1" >"$work/far$1"; (cd "$series" && "${PROGRAM:-$program}" --first "$first" --step 6 --stations "$work/far$1" >/dev/null); }

mkdir -p "$series/out"
echo "many stations in one pass (median of $runs runs, $count stations per file):"
printf '  %-4s %12s %14s %12s %18s\n' K "one pass s" "K runs s" "farthest s" "pass / farthest"
for k in 1 5 20; do
  table "$k" >"$work/table$k"
  read -r pass_s baseline_pass_s < <(paired_medians "$runs" one_pass "$k")
  separate_s=$(median_of separate "$k")
  read -r far_s baseline_far_s < <(paired_medians "$runs" farthest "$k")
  was=""
  if [ "$baseline_pass_s" != - ]; then
    was="(was $baseline_pass_s / $baseline_far_s = $(awk -v a="$baseline_pass_s" -v b="$baseline_far_s" 'BEGIN { printf "%.2f", a / b }'))"
  fi
  printf '  %-4s %12s %14s %12s %18s %s\n' "$k" "$pass_s" "$separate_s" "$far_s" \
    "$(awk -v a="$pass_s" -v b="$far_s" 'BEGIN { printf "%.2f", a / b }')" "$was"
done
# The same ratio in instructions, which no load moves: the whole run of 20 stations over
# the run of the farthest alone.
if command -v valgrind >/dev/null; then
  pass_ir=$(cd "$series" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" --first "$first" --step 6 \
    --stations "$work/table20" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
  far_ir=$(cd "$series" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" --first "$first" --step 6 \
    --stations "$work/far20" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
  was=""
  if [ -n "${BASELINE:-}" ]; then
    baseline_pass_ir=$(cd "$series" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$BASELINE" --first "$first" \
      --step 6 --stations "$work/table20" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
    baseline_far_ir=$(cd "$series" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$BASELINE" --first "$first" \
      --step 6 --stations "$work/far20" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
    was="(was $baseline_pass_ir / $baseline_far_ir = $(awk -v a="$baseline_pass_ir" -v b="$baseline_far_ir" 'BEGIN { printf "%.3f", a / b }'))"
  fi
  echo "  20 stations in instructions: $pass_ir / $far_ir = $(awk -v a="$pass_ir" -v b="$far_ir" 'BEGIN { printf "%.3f", a / b }') $was"
fi
echo "  goal: 20 stations in one pass within 1.3 times one station at the farthest position"

[ "${SCALE:-1}" = 0 ] && exit 0

# --- The run at scale ---
[ -x /usr/bin/time ] || bash "$repo/tools/install_missing.sh" time
generator=$(cd "$build" && pwd)/generate_series
[ -x "$generator" ] || cmake --build "$build" --target generate_series -j 6 >/dev/null
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
big=$(dirname "$series")/stations-8000x16
write_series "$generator" "$big" "--files 16 --stations 8000 --frequencies 28 --directions 35 --start 98010100 --target 118 13 --target-at 0.9 --per-line 8 --seed 1998"
big_first=$(head -n 1 "$big/manifest" | cut -d' ' -f1)
files=$(wc -l <"$big/manifest")
awk 'NR > 1 && /^  [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9] / { print $2, $3 }' "$big/$big_first" >"$work/big_order"
big_count=$(wc -l <"$work/big_order")

# scale_table K DIR: K stations spread evenly through the file, their outputs in DIR.
scale_table() {
  awk -v k="$1" -v n="$big_count" -v dir="$2" 'BEGIN { for (s = 0; s < k; ++s) want[int(n * s / k)] = s }
    (NR - 1) in want { printf "%s %s 20 10 190 %s/s%d.eng\n", $1, $2, dir, want[NR - 1] }' "$work/big_order"
}

# timed PROGRAM TABLE [LIMIT]: "wall user system peak_KiB status" of one pass.
timed() {
  local program=$1 table=$2 limit=${3:-unlimited} status=0
  (cd "$big" && ulimit -n "${limit/unlimited/$(ulimit -Hn)}" &&
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$program" --first "$big_first" --step 6 --stations "$table" \
      >/dev/null 2>"$work/errors") || status=$?
  echo "$(cat "$work/time" | tail -n 1) $status"
}

# complete DIR K: how many of the K stations' series files hold every step.
complete() {
  local n=0
  for f in "$1"/s*.dat; do [ "$(wc -l <"$f")" -eq "$files" ] && n=$((n + 1)); done
  echo "$n"
}

ram=/dev/shm/stationspec-bench-$$
disk=$work/disk
trap 'rm -rf "$work" "$ram"' EXIT
echo
echo "the run at scale ($files files of $big_count stations; time in s, memory in MiB, bytes in MB):"
cores=$(nproc)
printf '  %-5s %-5s %8s %8s %8s %6s %6s %8s %10s %8s %8s %10s %10s\n' where K wall user system busy sys peak written \
  "cp -P s" "wall/cp" "per st-step" baseline
for where in ram disk; do
  base=${!where}
  for k in 1 20 200 2000 8000; do
    out=$base/out$k
    rm -rf "$base" && mkdir -p "$out"
    scale_table "$k" "$out" >"$work/scale$k"
    read -r wall user system peak status < <(timed "$program" "$work/scale$k")
    [ "$status" = 0 ] || { echo "the run of $k stations failed:" >&2; head -n 5 "$work/errors" >&2; exit 1; }
    written=$(find "$out" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
    mkdir -p "$base/copy$k"
    start=$(date +%s.%N)
    (cd "$out" && find . -maxdepth 1 -type f -printf '%f\n' | xargs -P"$cores" -n 1600 cp -t "$base/copy$k")
    sync -f "$base/copy$k" 2>/dev/null || true
    end=$(date +%s.%N)
    cp_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    per=$(awk -v w="$wall" -v k="$k" -v f="$files" 'BEGIN { printf "%.1f us", 1e6 * w / (k * f) }')
    against=-
    if [ -n "${BASELINE:-}" ]; then
      rm -rf "$out" && mkdir -p "$out"
      read -r bwall buser _ _ bstatus < <(timed "$BASELINE" "$work/scale$k")
      against=$([ "$bstatus" = 0 ] && echo "$bwall/$buser" || echo failed)
    fi
    # (In awk a ">" among printf's arguments would redirect it: the tests stand in brackets.)
    busy=$(awk -v u="$user" -v s="$system" -v w="$wall" -v n="$cores" \
      'BEGIN { printf "%.0f%%", (w > 0) ? 100 * (u + s) / (w * n) : 0 }')
    sys_share=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f%%", (u + s > 0) ? 100 * s / (u + s) : 0 }')
    printf '  %-5s %-5s %8s %8s %8s %6s %6s %8.0f %10s %8s %8s %10s %10s\n' "$where" "$k" "$wall" "$user" "$system" \
      "$busy" "$sys_share" "$(awk -v m="$peak" 'BEGIN { print m / 1024 }')" "$written" "$cp_s" \
      "$(awk -v w="$wall" -v c="$cp_s" 'BEGIN { printf "%.1f", (c > 0) ? w / c : 0 }')" "$per" "$against"
    rm -rf "$base/copy$k"
  done
done
out=$ram/out8000
rm -rf "$ram" && mkdir -p "$out"
scale_table 8000 "$out" >"$work/scale8000"
read -r wall user system peak status < <(timed "$program" "$work/scale8000" 1024)
echo "  8000 stations under ulimit -n 1024: status $status, wall $wall s, user $user s, system $system s," \
  "peak $((peak / 1024)) MiB, $(complete "$out") of 8000 stations complete"
echo "  goals at 8000 stations: wall at most 6 times the parallel cp, busy at least 75 %, system at most 25 %" \
  "of the CPU, peak at most 256 MiB under ulimit -n 1024"
