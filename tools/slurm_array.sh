#!/usr/bin/env bash
# One task of a Slurm job array: each task runs one line of a run table (see
# tools/run_table_line.sh), the line numbered by its SLURM_ARRAY_TASK_ID. Submit it with
# one task per run, from the folder the table's names are relative to:
#   sbatch --array=1-$(tools/run_table_line.sh --count runs.txt) tools/slurm_array.sh runs.txt
#SBATCH --job-name=stationspec
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=stationspec-%A_%a.out
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: sbatch --array=1-N $0 TABLE" >&2; exit 2; }
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || { echo "$0: SLURM_ARRAY_TASK_ID is not set: submit with sbatch --array" >&2; exit 2; }
# sbatch runs a copy of this script from its spool folder; the helper beside it is
# found from the submitting folder's tools/ then.
here=$(cd "$(dirname "$0")" && pwd)
helper=$here/run_table_line.sh
[ -f "$helper" ] || helper=${SLURM_SUBMIT_DIR:-.}/tools/run_table_line.sh
exec bash "$helper" "$1" "$SLURM_ARRAY_TASK_ID"
