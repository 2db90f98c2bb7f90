#!/usr/bin/env bash
# Splits the bundled example into two periods (00-06 h and 12-18 h), converts both at
# once with tools/parallel_runs.sh (GNU parallel), and checks that the two periods'
# series lines and table rows, put one after the other, are those of a single run over
# the whole series. The second period is also run as a Slurm array task would run it
# (SLURM_ARRAY_TASK_ID set by hand, no Slurm needed) and must give the same files.
#   parallel_runs_test.sh SOURCE_DIR BUILT_PROGRAM
set -euo pipefail
source_dir=$1
export STATIONSPEC=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stationspec-parallel.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$source_dir"/examples/*.spc "$source_dir/examples/answers.txt" "$scratch/"
mkdir -p "$scratch/out" "$scratch/periods" "$scratch/slurm"
cd "$scratch"

"$STATIONSPEC" <answers.txt >out/console.txt || fail "the single run failed"

cat >periods.txt <<'TABLE'
# first file              start     end       step output           station depth boundary azimuth
sjcspc199801010000.spc    0         98010106  6    periods/early.eng 118,11  20    10       190

sjcspc199801011200.spc    98010112  99999999  6    periods/late.eng  118,11  20    10       190  # the rest
TABLE

[ "$(bash "$source_dir/tools/run_table_line.sh" --count periods.txt)" -eq 2 ] || fail "the table does not count 2 runs"
bash "$source_dir/tools/parallel_runs.sh" periods.txt -j 2 || fail "parallel_runs.sh ended with status $?"

for period in early late; do
  [ -s "periods/$period.dat" ] || fail "period $period wrote no series"
done
[ "$(wc -l <periods/early.dat)" -eq 2 ] || fail "the early period wrote $(wc -l <periods/early.dat) series lines, not 2"
cat periods/early.dat periods/late.dat | cmp - out/example.dat || fail "the periods' series lines differ from the single run's"
# The table rows follow two heading lines in each table.
{ head -n 2 out/example.txt; tail -n +3 periods/early.txt; tail -n +3 periods/late.txt; } | cmp - out/example.txt ||
  fail "the periods' table rows differ from the single run's"

# Run 2 of the table as the second task of a job array.
sed 's|periods/|slurm/|' periods.txt >slurm.txt
SLURM_ARRAY_TASK_ID=2 bash "$source_dir/tools/slurm_array.sh" slurm.txt || fail "slurm_array.sh ended with status $?"
for ext in eng txt dat; do
  cmp periods/late.$ext slurm/late.$ext || fail "the array task's late.$ext differs from the parallel run's"
done

# A line without its nine answers is refused before the program runs.
echo "sjcspc199801010000.spc 0 99999999 6 out/bad.eng 118,11 20" >short.txt
status=0
bash "$source_dir/tools/run_table_line.sh" short.txt 1 2>err.txt || status=$?
[ "$status" -eq 2 ] || fail "a short table line gave status $status, not 2"
grep -q "has 7 answers, not 9" err.txt || fail "a short table line gave: $(cat err.txt)"
[ ! -e out/bad.answers ] || fail "a short table line still wrote its answers"
echo "two periods in parallel give the single run's series"
