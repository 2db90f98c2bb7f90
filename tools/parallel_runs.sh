#!/usr/bin/env bash
# Runs every line of a run table (see run_table_line.sh beside this script) as an
# independent run, several at a time, with GNU parallel. Options after TABLE go to
# parallel (such as -j 4, or --joblog runs.log); by default one run per core.
#   parallel_runs.sh TABLE [PARALLEL_OPTION...]
# The exit status is the number of runs that failed (0 when all ended in order).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 TABLE [PARALLEL_OPTION...]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
table=$1
shift
count=$(bash "$here/run_table_line.sh" --count "$table")
[ "$count" -gt 0 ] || { echo "$0: $table holds no run" >&2; exit 2; }
seq 1 "$count" | parallel "$@" bash "$here/run_table_line.sh" "$table" '{}'
