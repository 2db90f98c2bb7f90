#!/usr/bin/env bash
# One task of a Slurm job array: each task runs one line of a run table (see
# run_table_line.sh beside this script), the line numbered by its SLURM_ARRAY_TASK_ID.
# Submit it with one task per run, from the folder the table's relative paths start at:
#   sbatch --array=1-$(run_table_line.sh --count runs.txt) slurm_array.sh runs.txt
#SBATCH --job-name=stationspec
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=stationspec-%A_%a.out
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: sbatch --array=1-N $0 TABLE" >&2; exit 2; }
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || { echo "$0: SLURM_ARRAY_TASK_ID is not set: submit with sbatch --array" >&2; exit 2; }

# The folder the helpers were installed to; set by the installation.
installed_tools=""

# sbatch runs a copy of this script from its spool folder, so the helper is looked for in
# STATIONSPEC_TOOLS, beside this script, beside the script as submitted (which Slurm
# knows), then where the installation put it; never in the submitting folder.
helper_folder() {
  local here submitted
  if [ -n "${STATIONSPEC_TOOLS:-}" ]; then echo "$STATIONSPEC_TOOLS"; return; fi
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if [ -f "$here/run_table_line.sh" ]; then echo "$here"; return; fi
  if [ -n "${SLURM_JOB_ID:-}" ] && command -v scontrol >/dev/null; then
    submitted=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=\([^ ]*\).*/\1/p' | head -n 1)
    if [ -n "$submitted" ] && [ -f "$(dirname "$submitted")/run_table_line.sh" ]; then
      dirname "$submitted"
      return
    fi
  fi
  echo "$installed_tools"
}
folder=$(helper_folder)
if [ -z "$folder" ] || [ ! -f "$folder/run_table_line.sh" ]; then
  echo "$0: run_table_line.sh not found; set STATIONSPEC_TOOLS to the folder that holds it" >&2
  exit 2
fi
exec bash "$folder/run_table_line.sh" "$1" "$SLURM_ARRAY_TASK_ID"
