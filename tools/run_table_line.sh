#!/usr/bin/env bash
# Runs one line of a run table: one independent run's nine values, separated by blanks,
#   first_file start end step output station depth boundary_depth azimuth
# for example
#   /data/hindcast/sjcspc199801010000.spc 0 98010106 6 out/early.eng 118,11 20 10 190
# '#' starts a comment; blank lines are not counted. Paths may be of any length, relative
# to the current folder. The line is run as a command line; the program's console output
# and messages go to the output's name without its extension, then .log (a failure's
# messages to standard error too), and the exit status is the program's.
#   run_table_line.sh TABLE N          run the Nth run of TABLE (from 1)
#   run_table_line.sh --count TABLE    print the number of runs in TABLE
# The program is $STATIONSPEC when set; else the one installed with this script
# (PREFIX/bin beside PREFIX/share/stationspec/tools), or built in the source tree beside
# it (build/), or stationspec on the PATH.
set -euo pipefail

runs() { sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$1" | grep -v '^$' || true; }

if [ "${1:-}" = --count ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --count TABLE" >&2; exit 2; }
  runs "$2" | wc -l
  exit 0
fi
[ $# -eq 2 ] || { echo "usage: $0 TABLE N" >&2; exit 2; }
table=$1
n=$2
case $n in '' | *[!0-9]*) echo "$0: run number '$n' is not a number" >&2; exit 2 ;; esac

line=$(runs "$table" | sed -n "${n}p")
[ -n "$line" ] || { echo "$0: $table has no run $n" >&2; exit 2; }
read -r -a values <<<"$line"
if [ "${#values[@]}" -ne 9 ]; then
  echo "$0: run $n of $table has ${#values[@]} values, not 9: $line" >&2
  exit 2
fi

program=${STATIONSPEC:-}
if [ -z "$program" ]; then
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  for candidate in "$here/../../../bin/stationspec" "$here/../build/stationspec"; do
    if [ -x "$candidate" ]; then program=$candidate; break; fi
  done
  program=${program:-stationspec}
fi

output=${values[4]}
log=${output%.*}.log
status=0
"$program" --first "${values[0]}" --start "${values[1]}" --end "${values[2]}" --step "${values[3]}" \
  --output "$output" --station "${values[5]}" --depth "${values[6]}" --boundary-depth "${values[7]}" \
  --azimuth "${values[8]}" --progress=never >"$log" 2>&1 || status=$?
# A failed run's messages reach the job's own log (Slurm's, or parallel's) as well.
[ "$status" -eq 0 ] || grep '^stationspec: ' "$log" >&2 || true
exit "$status"
