#!/usr/bin/env bash
# Splits the bundled example into two periods (00-06 h and 12-18 h), converts both at
# once with tools/parallel_runs.sh (GNU parallel), and checks that the two periods'
# series lines and table rows, put one after the other, are those of a single run over
# the whole series. Both periods are also run as Slurm array tasks would run them
# (SLURM_ARRAY_TASK_ID set by hand, no Slurm needed), from another folder, and must give
# the same files.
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

# The files in a folder whose path is longer than the dialogue's 30 characters, named
# from the table by their whole paths.
data=$scratch/a-folder-whose-path-is-longer-than-thirty-characters
mkdir -p "$data"
cp "$source_dir"/examples/*.spc "$data/"
cat >periods.txt <<TABLE
# first file                          start     end       step output           station depth boundary azimuth
$data/sjcspc199801010000.spc    0         98010106  6    periods/early.eng 118,11  20    10       190

$data/sjcspc199801011200.spc    98010112  99999999  6    periods/late.eng  118,11  20    10       190  # the rest
TABLE

[ "$(bash "$source_dir/tools/run_table_line.sh" --count periods.txt)" -eq 2 ] || fail "the table does not count 2 runs"
bash "$source_dir/tools/parallel_runs.sh" periods.txt -j 2 || fail "parallel_runs.sh ended with status $?"

for period in early late; do
  [ -s "periods/$period.dat" ] || fail "period $period wrote no series"
  grep -q "time steps" "periods/$period.log" || fail "period $period's log holds no end report: $(cat "periods/$period.log")"
done
[ "$(wc -l <periods/early.dat)" -eq 2 ] || fail "the early period wrote $(wc -l <periods/early.dat) series lines, not 2"
cat periods/early.dat periods/late.dat | cmp - out/example.dat || fail "the periods' series lines differ from the single run's"
# The table rows follow two heading lines in each table.
{ head -n 2 out/example.txt; tail -n +3 periods/early.txt; tail -n +3 periods/late.txt; } | cmp - out/example.txt ||
  fail "the periods' table rows differ from the single run's"

# Both runs of the table as the tasks of a job array, submitted from another folder than
# the data's and the tools', with the task script alone in a spool folder as sbatch runs
# it, told where the helpers are.
mkdir -p submit/slurm spool
sed 's|periods/|slurm/|' periods.txt >submit/slurm.txt
cp "$source_dir/tools/slurm_array.sh" spool/
for task in 1 2; do
  (cd submit && SLURM_ARRAY_TASK_ID=$task STATIONSPEC_TOOLS="$source_dir/tools" bash ../spool/slurm_array.sh slurm.txt) ||
    fail "slurm_array.sh task $task ended with status $?"
done
for period in early late; do
  for ext in eng txt dat; do
    cmp "periods/$period.$ext" "submit/slurm/$period.$ext" || fail "the array task's $period.$ext differs from the parallel run's"
  done
done
# Without being told, the spooled copy finds no helper, and says so.
status=0
(cd submit && SLURM_ARRAY_TASK_ID=1 bash ../spool/slurm_array.sh slurm.txt) 2>err.txt || status=$?
[ "$status" -eq 2 ] && grep -q "STATIONSPEC_TOOLS" err.txt || fail "a helper not found gave status $status: $(cat err.txt)"

# A run that fails gives the program's status, and its message in the log and on
# standard error.
echo "$data/sjcspc199801010000.spc 0 99999999 6 out/absent.eng 1,1 20 0 0" >absent.txt
status=0
bash "$source_dir/tools/run_table_line.sh" absent.txt 1 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "a station in no file gave status $status, not 1"
grep -q "^stationspec: station 1,1 (out/absent.eng)" err.txt || fail "a failed run gave on standard error: $(cat err.txt)"
grep -q "^stationspec: station 1,1 (out/absent.eng)" out/absent.log || fail "a failed run's log: $(cat out/absent.log)"

# A line without its nine values is refused before the program runs.
echo "sjcspc199801010000.spc 0 99999999 6 out/bad.eng 118,11 20" >short.txt
status=0
bash "$source_dir/tools/run_table_line.sh" short.txt 1 2>err.txt || status=$?
[ "$status" -eq 2 ] || fail "a short table line gave status $status, not 2"
grep -q "has 7 values, not 9" err.txt || fail "a short table line gave: $(cat err.txt)"
[ ! -e out/bad.log ] || fail "a short table line still ran the program"
echo "two periods in parallel give the single run's series"
