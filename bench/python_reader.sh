#!/usr/bin/env bash
# The Python package's readers on a 30-year hourly station of the bundled example's grid:
# 262,800 steps of 24 frequencies by 35 directions (STEPS to change it). The generator
# writes a day of the example's series (4 six-hourly files of 30 stations), the program
# converts its target station, and its steps are repeated with hourly stamps into one
# model spectrum file of about 2.5 GB. Then bench/python_reader.py times the line-by-line
# reader (the baseline, on its first 20,000 steps) and the array reader (on the whole file).
#   bench/python_reader.sh [SCRATCH_DIR]      (default: ${TMPDIR:-/tmp}/stationspec-bench)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
bench_scratch "${1:-}"
steps=${STEPS:-262800}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import numpy' 2>/dev/null || { echo "python_reader.sh: numpy is needed (Debian's python3-numpy)" >&2; exit 1; }

build=$repo/build-bench
bench_build "$build" stationspec generate_series
dir=$scratch/python-reader
write_series "$build/generate_series" "$dir/day" "--files 4 --stations 30 --frequencies 24 --directions 35 --start 98010100 --target 118 13 --target-at 0.5 --per-line 5 --seed 31"
(cd "$dir/day" && "$build/stationspec" <answers.txt >/dev/null)
eng=$dir/station-$steps.eng
if [ ! -f "$eng" ]; then
  # The day's steps over and over, each stamped an hour after the one before from 1990.
  "$python" - "$dir/day/out/bench.eng" "$eng.part" "$steps" <<'PY'
import datetime, sys
source, target, steps = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(source, "rb").read()
lines = data.split(b"\r\n")
nf, nd = int(lines[0][0:3]), int(lines[0][3:6])
head = 1 + -(-nf // 10)
per_step = 1 + nf * -(-nd // 7)
blocks = [lines[head + k * per_step:head + (k + 1) * per_step] for k in range((len(lines) - 1 - head) // per_step)]
start = datetime.datetime(1990, 1, 1)
with open(target, "wb") as out:
    out.write(b"\r\n".join(lines[:head]) + b"\r\n")
    for n in range(steps):
        block = blocks[n % len(blocks)]
        stamp = (start + datetime.timedelta(hours=n)).strftime("%y%m%d%H").encode()
        out.write(stamp + block[0][8:] + b"\r\n" + b"\r\n".join(block[1:]) + b"\r\n")
PY
  mv "$eng.part" "$eng"
fi
cat /dev/null "$eng" >/dev/null  # into the page cache
"$python" "$repo/bench/python_reader.py" "$repo/python" "$eng" 20000
