#!/usr/bin/env bash
# The series engine at scale: K stations of a large series in one pass, their outputs on
# a RAM disk, with the wall and user time, the peak memory and the cost of one
# station-step (wall / (K x files)) beside its cost at the smallest K; and at the small
# end, 20 stations in one pass against one station at the farthest of their positions.
#
#   bench/engine.sh PROGRAM LARGE_SERIES [SMALL_SERIES]
#
# LARGE_SERIES is a folder written by generate_series (say 16 files of 8000 stations),
# SMALL_SERIES another (say 8 files of 2000); each holds the generator's files and nothing
# else. Set KS to change the station counts (default "200 2000 8000"), OUT for the RAM
# disk (default /dev/shm) and RUNS for the timed runs of the small end (5).
set -euo pipefail
shopt -s inherit_errexit

program=$(realpath "$1")
large=$(realpath "$2")
small=${3:+$(realpath "$3")}
ks=${KS:-200 2000 8000}
runs=${RUNS:-5}
out_root=${OUT:-/dev/shm}
work=$(mktemp -d)
outputs=$(mktemp -d "$out_root/stationspec-engine.XXXXXX")
trap 'rm -rf "$work" "$outputs"' EXIT

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

first_of() { find "$1" -maxdepth 1 -name '*.spc' -printf '%f\n' | sort | head -n 1; }
files_of() { find "$1" -maxdepth 1 -name '*.spc' | wc -l; }

# The stations of a file in the order of their records.
order_of() {
  awk 'NR > 1 && /^  [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9] / { print $2, $3 }' "$1"
}

# spread COUNT K: K stations spread evenly through the COUNT of the order file, each
# with its own outputs.
spread() {
  awk -v k="$2" -v n="$1" -v out="$outputs" 'BEGIN { for (s = 0; s < k; ++s) want[int(n * s / k)] = s }
    (NR - 1) in want { printf "%s %s 20 10 190 %s/s%d.eng\n", $1, $2, out, want[NR - 1] }' "$work/order"
}

# A build that holds each station's files open for the whole run, compared beside this
# one, needs three descriptors a station: as many as the system allows.
ulimit -n "$(ulimit -Hn)"

# measure DIR TABLE: "wall user peak_kib" of one run of the table over the series in DIR;
# the wall clock from bash itself, to the microsecond.
measure() {
  rm -rf "${outputs:?}"/*
  local first start end
  first=$(first_of "$1")
  start=$EPOCHREALTIME
  (cd "$1" && /usr/bin/time -f '%U %M' -o "$work/time" "$program" --first "$first" --step 6 \
    --stations "$2" >/dev/null 2>"$work/errors") || { cat "$work/errors" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(cat "$work/time")"
}

order_of "$large/$(first_of "$large")" >"$work/order"
count=$(wc -l <"$work/order")
files=$(files_of "$large")
cat "$large"/*.spc >/dev/null
echo "one pass over $files files of $count stations, outputs in $out_root:"
printf '  %-6s %8s %8s %10s %14s %8s\n' K "wall s" "user s" "peak MiB" "us/station-step" ratio
base=
for k in $ks; do
  spread "$count" "$k" >"$work/table$k"
  read -r wall user peak < <(measure "$large" "$work/table$k")
  per=$(awk -v w="$wall" -v k="$k" -v f="$files" 'BEGIN { printf "%.1f", 1e6 * w / (k * f) }')
  base=${base:-$per}
  printf '  %-6s %8s %8s %10s %14s %8s\n' "$k" "$wall" "$user" "$((peak / 1024))" "$per" \
    "$(awk -v a="$per" -v b="$base" 'BEGIN { printf "%.2f", a / b }')"
done

[ -n "$small" ] || exit 0
# median WALLS...: the middle one.
median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
timed() {
  local walls=() wall user peak
  measure "$small" "$1" >/dev/null
  for _ in $(seq "$runs"); do
    read -r wall user peak < <(measure "$small" "$1")
    walls+=("$wall")
  done
  median "${walls[@]}"
}
order_of "$small/$(first_of "$small")" >"$work/order"
count=$(wc -l <"$work/order")
cat "$small"/*.spc >/dev/null
# 20 stations at 90 % (s + 1) / 20 of each file, the last at the farthest.
awk -v n="$count" -v out="$outputs" 'BEGIN { for (s = 0; s < 20; ++s) want[int(0.9 * n * (s + 1) / 20)] = s }
  (NR - 1) in want { printf "%s %s 20 10 190 %s/s%d.eng\n", $1, $2, out, want[NR - 1] }' "$work/order" >"$work/twenty"
tail -n 1 "$work/twenty" >"$work/farthest"
pass=$(timed "$work/twenty")
far=$(timed "$work/farthest")
echo "small end, $(files_of "$small") files of $count stations (median of $runs runs):"
echo "  20 stations in one pass ${pass} s, one at the farthest ${far} s, ratio $(awk -v a="$pass" -v b="$far" 'BEGIN { printf "%.2f", a / b }')"
