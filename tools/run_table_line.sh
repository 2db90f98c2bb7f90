#!/usr/bin/env bash
# Runs one line of a run table: the dialogue's nine answers for one independent run,
# separated by blanks, in the order the program asks for them:
#   first_file start end step output station depth boundary_depth azimuth
# for example
#   sjcspc199801010000.spc 0 98010106 6 out/early.eng 118,11 20 10 190
# '#' starts a comment; blank lines are not counted. The answers are written beside the
# output (OUTPUT without its extension, .answers), the console dialogue to .log, and the
# program is run in the current folder; the exit status is the program's.
#   tools/run_table_line.sh TABLE N          run the Nth run of TABLE (from 1)
#   tools/run_table_line.sh --count TABLE    print the number of runs in TABLE
# The program is $STATIONSPEC when set, else stationspec on the PATH.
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
read -r -a answers <<<"$line"
if [ "${#answers[@]}" -ne 9 ]; then
  echo "$0: run $n of $table has ${#answers[@]} answers, not 9: $line" >&2
  exit 2
fi

output=${answers[4]}
stem=${output%.*}
printf '%s\n' "${answers[@]}" >"$stem.answers"
exec "${STATIONSPEC:-stationspec}" <"$stem.answers" >"$stem.log"
