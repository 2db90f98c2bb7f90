#!/usr/bin/env bash
# The check of skipped rows on one core, whatever the width of the values: the benchmark
# series (8 files of 2000 stations, 28 x 35, 8 values to a line, target at 90 %) written
# three ways (F9.5, %g's varying widths, E17.8), and the F9.5 one with CR LF line ends
# (crlf), and for each, measured in the same run:
#   - the program's MB/s over the bytes it scans (median of RUNS runs, pinned to one core);
#   - `cat` over the same files (one process, their whole bytes) and the bare std::from_chars loop (bench_parse_limit);
#   - instructions per scanned byte of the program and of the loop (callgrind, one file);
#   - and, in a second table, the program's instructions per scanned byte with each kernel of
#     the check forced (STATIONSPEC_KERNEL), "-" for one the processor lacks.
#
#   bench/simd.sh [SCRATCH_DIR]     (default: ${TMPDIR:-/tmp}/stationspec-bench)
#
# BASELINE=PROGRAM runs another build beside the program, alternating, its MB/s and
# instructions per byte in brackets.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
bench_scratch "${1:-}"
runs=${RUNS:-5}
baseline_program

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v valgrind >/dev/null || missing+=(valgrind)
bash "$repo/tools/install_missing.sh" ${missing[@]+"${missing[@]}"}

build=$repo/build-bench
bench_build "$build" stationspec generate_series bench_parse_limit
program=$build/stationspec
generator=$build/generate_series
parse_limit=$build/bench/bench_parse_limit
pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

# series DIR FILES FORMAT: as bench/run.sh writes it, the values in FORMAT.
series() {
  local dir=$1 files=$2 format=$3
  write_series "$generator" "$dir" "--files $files --stations 2000 --frequencies 28 --directions 35 --start 98010100 --target 118 13 --target-at 0.9 --per-line 8 --seed 1998 --values $format"
}

# crlf_copy SOURCE DIR: the series in SOURCE with CR LF line ends, unless DIR holds it
# already; its manifest's sizes and scanned bytes count the CRs.
crlf_copy() {
  local source=$1 dir=$2 name size scanned
  if [ -f "$dir/manifest" ] && [ "$dir/manifest" -nt "$source/manifest" ]; then
    return
  fi
  rm -rf "$dir"
  mkdir -p "$dir/out"
  while read -r name size scanned; do
    sed 's/$/\r/' "$source/$name" >"$dir/$name"
    echo "$name $(stat -c %s "$dir/$name") $((scanned + $(head -c "$scanned" "$source/$name" | wc -l)))"
  done <"$source/manifest" >"$dir/manifest.part"
  mv "$dir/manifest.part" "$dir/manifest"
  cp "$source/answers.txt" "$dir/answers.txt"
}

median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.6f", a[int((NR + 1) / 2)] / 1e6 }'; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }

# seconds DIR COMMAND...: the median wall time of RUNS runs after a warm-up, each from
# the shell's start of the command to its end. The shell that runs them is itself pinned
# to the core and reads the clock without starting a process, so that what is timed is the
# command's own run, not the start of a shell or of taskset before it.
seconds() {
  local dir=$1
  shift
  (
    cd "$dir"
    [ ${#pin[@]} -eq 0 ] || taskset -cp 0 "$BASHPID" >/dev/null
    "$@" >/dev/null 2>&1
    for ((i = 0; i < runs; i++)); do
      t0=${EPOCHREALTIME/[.,]/}
      "$@" >/dev/null 2>&1
      t1=${EPOCHREALTIME/[.,]/}
      echo $((10#$t1 - 10#$t0))
    done
  ) | median
}

run_program() { "${PROGRAM:-$program}" <answers.txt; }

# program_seconds DIR: the program's median seconds pinned as seconds pins them, and the
# baseline's beside them, the two run in turn.
program_seconds() {
  (
    cd "$1"
    [ ${#pin[@]} -eq 0 ] || taskset -cp 0 "$BASHPID" >/dev/null
    paired_medians "$runs" run_program
  )
}
ratio_of() { if [ "$2" = - ]; then echo -; else awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; fi; }
run_cat() { cat ./*.spc; }

echo "one core${pin[*]:+ (${pin[*]})}, $runs runs each, MB/s over the bytes the program scans"
printf '  %-8s %9s %10s %10s %10s %12s %12s %8s\n' values "MB scanned" program cat from_chars "instr/byte" "loop i/byte" \
  "cat/prog"
for format in fixed general e17.8 crlf; do
  dir=$scratch/simd-$format
  one=$scratch/simd-$format-one
  if [ "$format" = crlf ]; then
    crlf_copy "$scratch/simd-fixed" "$dir"
    crlf_copy "$scratch/simd-fixed-one" "$one"
  else
    series "$dir" 8 "$format"
    series "$one" 1 "$format"
  fi
  bytes=$(scanned_bytes "$dir")
  cat "$dir"/*.spc >/dev/null
  read -r program_s baseline_s < <(program_seconds "$dir")
  # One cat on the same core reads the whole files (the page cache's copy into a process,
  # the floor of any reader of them), its MB/s over their whole bytes.
  cat_s=$(seconds "$dir" run_cat)
  # shellcheck disable=SC2046
  loop_s=$("${pin[@]}" "$parse_limit" --repeat "$runs" $(file_bytes_pairs "$dir") | awk '{ print $4 }')
  one_bytes=$(scanned_bytes "$one")
  program_ir=$(callgrind_ir "$one" "$program" <"$one/answers.txt")
  baseline_ir=-
  [ -z "${BASELINE:-}" ] || baseline_ir=$(callgrind_ir "$one" "$BASELINE" <"$one/answers.txt")
  # shellcheck disable=SC2046
  loop_ir=$(callgrind_ir "$one" "$parse_limit" --repeat 0 $(file_bytes_pairs "$one"))
  # cat's time over the program's, both over the same files (cat reads them whole).
  printf '  %-8s %9.1f %10s %10s %10s %12.2f %12.2f %8s %s\n' "$format" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
    "$(mbps "$bytes" "$program_s")" "$(mbps "$(file_bytes "$dir")" "$cat_s")" "$(mbps "$bytes" "$loop_s")" \
    "$(awk -v i="$program_ir" -v b="$one_bytes" 'BEGIN { print i / b }')" \
    "$(awk -v i="$loop_ir" -v b="$one_bytes" 'BEGIN { print i / b }')" "$(ratio_of "$cat_s" "$program_s")" \
    "$([ "$baseline_s" = - ] || echo "(was $(mbps "$bytes" "$baseline_s") MB/s, $(awk -v i="$baseline_ir" -v b="$one_bytes" 'BEGIN { printf "%.2f", i / b }') i/byte, cat/program $(ratio_of "$cat_s" "$baseline_s"))")"
done

echo "instructions per scanned byte with each kernel of the check (STATIONSPEC_KERNEL), one file"
kernels=(avx2 sse42 portable)
printf '  %-8s' values
printf ' %10s' "${kernels[@]}"
echo
for format in fixed general e17.8 crlf; do
  one=$scratch/simd-$format-one
  one_bytes=$(scanned_bytes "$one")
  printf '  %-8s' "$format"
  for kernel in "${kernels[@]}"; do
    # The program warns, and checks with another kernel, where the processor lacks this one.
    if (cd "$one" && STATIONSPEC_KERNEL=$kernel "$program" <answers.txt 2>&1 >/dev/null | grep -q STATIONSPEC_KERNEL); then
      printf ' %10s' -
    else
      ir=$(STATIONSPEC_KERNEL=$kernel callgrind_ir "$one" "$program" <"$one/answers.txt")
      printf ' %10.2f' "$(awk -v i="$ir" -v b="$one_bytes" 'BEGIN { print i / b }')"
    fi
  done
  echo
done
