#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them for SECONDS (default 60), all at once.
#   fuzz/run.sh [SECONDS]
#
# The build (build-fuzz/) uses clang++-14 with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; clang-14 and libclang-rt-14-dev are installed from Debian's
# packages when missing. Each target starts from its seed inputs (fuzz/corpus/<target>/)
# with its dictionary (fuzz/<target>.dict); what it learns goes to build-fuzz/corpus/<target>/
# and every faulty input to build-fuzz/findings/<target>/. Keep a finding, once minimised
# (build-fuzz/<target>_fuzz -minimize_crash=1 -runs=100000 FILE), in
# fuzz/regressions/<target>/: the ordinary test suite replays it.
#
# Environment:
#   FUZZ_JOBS      worker processes per target (default: the cores shared out among the
#                  targets, at least 1); with more than one, workers run under -fork and a
#                  finding does not stop the others
#   FUZZ_RUN_JOBS  worker processes for the whole run, the slowest target (default: FUZZ_JOBS)
#   FUZZ_TARGETS   the targets to run (default: all six)
#   FUZZ_OPTIONS   further libFuzzer options for every target
#   STATIONSPEC_FUZZ_SKIP_KNOWN  when set, the targets look past findings already reported
#                  (fuzz_support.h says which), so that they do not hide others
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
read -r -a targets <<<"${FUZZ_TARGETS:-free_form columns spectrum_file run netcdf point_text}"

missing=()
command -v clang++-14 >/dev/null || missing+=(clang-14)
compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || missing+=(libclang-rt-14-dev)
command -v cmake >/dev/null || missing+=(cmake)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
bash tools/install_missing.sh ${missing[@]+"${missing[@]}"}

cores=$(nproc 2>/dev/null || echo 2)
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$cores" >/dev/null

jobs=${FUZZ_JOBS:-$(( cores / ${#targets[@]} ))}
[ "$jobs" -ge 1 ] || jobs=1
# The whole run is the slowest target by far; FUZZ_RUN_JOBS gives it workers of its own.
run_jobs=${FUZZ_RUN_JOBS:-$jobs}
# The whole run's scratch directories go to memory where there is a tmpfs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

logs=build-fuzz/logs
mkdir -p "$logs"
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
  # A NetCDF-4 file is an HDF5 file of some kilobytes even when it holds little.
  max_len=4096
  [ "$target" != netcdf ] || max_len=65536
  options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=512
           -dict="fuzz/$target.dict" -artifact_prefix="build-fuzz/findings/$target/" -print_final_stats=1)
  workers=$jobs
  [ "$target" != run ] || workers=$run_jobs
  if [ "$workers" -gt 1 ]; then options+=(-fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1); fi
  # shellcheck disable=SC2086
  "build-fuzz/${target}_fuzz" "${options[@]}" ${FUZZ_OPTIONS:-} \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$logs/$target.log" 2>&1 &
done
echo "fuzzing ${targets[*]} for $seconds s, $jobs worker(s) each ($run_jobs for run); logs in $logs/"
wait

# Executions: the single-process summary, or the last progress line of a -fork run.
printf '\n%-14s %14s %10s\n' target executions findings
for target in "${targets[@]}"; do
  log="$logs/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  findings=$(find "build-fuzz/findings/$target" -type f | wc -l)
  printf '%-14s %14s %10s\n' "$target" "${executions:-?}" "$findings"
done

total_findings=$(find build-fuzz/findings -type f | wc -l)

# Each finding replayed once, so that its kind and place are shown; equal reports are
# counted together.
for target in "${targets[@]}"; do
  files=$(find "build-fuzz/findings/$target" -type f | sort)
  [ -n "$files" ] || continue
  echo
  echo "== $target findings (build-fuzz/findings/$target/)"
  while read -r file; do
    report=$(timeout 120 "build-fuzz/${target}_fuzz" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 "$file" 2>&1 || true)
    summary=$(grep -m 1 -E '^SUMMARY:|fuzz check failed' <<<"$report" || echo "no fault on replay")
    place=$(grep -m 1 -E '#[0-9]+ .* /[^ ]*/(src|fuzz)/' <<<"$report" | sed -E 's/.* in (.*) (\/[^ ]+)$/\2 \1/' | cut -c1-160 || true)
    echo "$summary | ${place:-}"
  done <<<"$files" | sort | uniq -c | sort -rn
done
# Findings make the script fail, so that a scripted campaign notices them.
[ "$total_findings" -eq 0 ]
