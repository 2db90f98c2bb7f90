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
