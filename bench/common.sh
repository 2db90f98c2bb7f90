# What the benchmark scripts share; sourced, with repo set to the project's root.

# bench_scratch [DIR]: the folder the series are kept in (default
# ${TMPDIR:-/tmp}/stationspec-bench), made and set as an absolute path in scratch.
bench_scratch() {
  scratch=${1:-${TMPDIR:-/tmp}/stationspec-bench}
  mkdir -p "$scratch"
  scratch=$(cd "$scratch" && pwd)
}

# bench_build BUILD_DIR TARGET...: a Release build of the targets, without the tests.
bench_build() {
  local build=$1
  shift
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTATIONSPEC_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
}

# write_series GENERATOR DIR SETTINGS: the generator's series with SETTINGS (its options,
# one string) in DIR, unless DIR holds it already. DIR/manifest lists each file with its
# size and the bytes scanned to the target station; DIR/answers.txt is the dialogue on it:
# first file, the whole window, 6-hourly steps, the output name, the target station, its
# depth, a shallower model boundary and a revised azimuth.
write_series() {
  local generator=$1 dir=$2 settings=$3 target
  if [ -f "$dir/manifest" ] && [ "$(cat "$dir/settings" 2>/dev/null)" = "$settings" ]; then
    return
  fi
  rm -rf "$dir"
  mkdir -p "$dir/out"
  # shellcheck disable=SC2086
  "$generator" --out "$dir" $settings >"$dir/manifest.part"
  mv "$dir/manifest.part" "$dir/manifest"
  echo "$settings" >"$dir/settings"
  target=$(echo "$settings" | awk '{ for (k = 1; k < NF; ++k) if ($k == "--target") print $(k + 1) "," $(k + 2) }')
  printf '%s\n0\n99999999\n6\nout/bench.eng\n%s\n20\n10\n190\n' "$(head -n 1 "$dir/manifest" | cut -d' ' -f1)" \
    "$target" >"$dir/answers.txt"
}

scanned_bytes() { awk '{ s += $3 } END { print s }' "$1/manifest"; }
file_bytes() { awk '{ s += $2 } END { print s }' "$1/manifest"; }
file_bytes_pairs() { awk -v d="$1" '{ printf "%s/%s %s ", d, $1, $3 }' "$1/manifest"; }

# callgrind_ir DIR COMMAND...: the instructions the command runs in DIR.
callgrind_ir() {
  local dir=$1
  shift
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    awk '/Collected :/ { print $NF }'
}

# BASELINE, when set, names another build of the program (an earlier commit's, say): the
# benchmarks then run it beside this build, alternating the two run by run so that a busy
# machine weighs on both alike, and print its figure beside each of the program's.
baseline_program() {
  [ -n "${BASELINE:-}" ] || return 0
  if [ ! -x "$BASELINE" ]; then
    echo "BASELINE=$BASELINE is no program" >&2
    exit 1
  fi
  BASELINE=$(cd "$(dirname "$BASELINE")" && pwd)/$(basename "$BASELINE")
  export BASELINE
}

# median_of_microseconds: the median of the numbers on standard input, in seconds.
median_of_microseconds() { sort -n | awk '{ a[NR] = $1 } END { printf "%.6f", a[int((NR + 1) / 2)] / 1e6 }'; }

# paired_medians COUNT COMMAND...: COMMAND runs with PROGRAM set to the program (the
# variable program), and with PROGRAM set to BASELINE when that is set, in turn: a warm-up
# of each, then COUNT timed runs of each. Prints the program's median seconds, then the
# baseline's ("-" without one). The clock is read from bash itself.
paired_medians() {
  local count=$1 i t0 t1
  shift
  local mine=() theirs=()
  PROGRAM=$program "$@" >/dev/null
  [ -z "${BASELINE:-}" ] || PROGRAM=$BASELINE "$@" >/dev/null
  for ((i = 0; i < count; i++)); do
    t0=${EPOCHREALTIME/[.,]/}
    PROGRAM=$program "$@" >/dev/null
    t1=${EPOCHREALTIME/[.,]/}
    mine+=($((10#$t1 - 10#$t0)))
    if [ -n "${BASELINE:-}" ]; then
      t0=${EPOCHREALTIME/[.,]/}
      PROGRAM=$BASELINE "$@" >/dev/null
      t1=${EPOCHREALTIME/[.,]/}
      theirs+=($((10#$t1 - 10#$t0)))
    fi
  done
  local their_median=-
  [ ${#theirs[@]} -eq 0 ] || their_median=$(printf '%s\n' "${theirs[@]}" | median_of_microseconds)
  printf '%s %s\n' "$(printf '%s\n' "${mine[@]}" | median_of_microseconds)" "$their_median"
}

# beside FIGURE BASELINE_FIGURE: the figure, with the baseline's in brackets when there is one.
beside() { if [ "$2" = - ] || [ -z "$2" ]; then echo "$1"; else echo "$1 (was $2)"; fi; }
