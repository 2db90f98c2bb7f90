#!/usr/bin/env bash
# Compressed time-step files: the benchmark series stored gzip-, zstd-, xz- and
# bzip2-compressed, and MB/s of decompressed text for
#   - the decoder alone: bench_decompress reading every file through the program's
#     reader to nothing, decoding ahead on the reader's thread as the program does and in
#     step on one thread, and the libraries' own tools (igzip, zstd, xz, bzip2; gzip
#     besides, the usual tool) to /dev/null;
#   - the whole program on the compressed series, beside its plain run.
#
#   bench/compressed.sh [SERIES_DIR [BUILD_DIR]]
#
# The decoders' MB/s count the whole text of each file; the run's count the text it scans,
# up to its station at 90 % of each file (the manifest's third column), so that
# run/decoder compares the seconds per byte of the same text, over the faster of the
# reader's two ways of decoding. SERIES_DIR is a series written by bench/run.sh (default its 2000-station series); the
# compressed copies go to SERIES_DIR/gzip and SERIES_DIR/zstd and are reused while they
# are newer than the series. BUILD_DIR (default build-bench) is configured and built when
# bench_decompress is not there. Set RUNS to change the number of timed runs (5).
# BASELINE=PROGRAM runs another build beside the program, alternating, its run in brackets.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$repo/bench/common.sh"
baseline_program
series=${1:-${TMPDIR:-/tmp}/stationspec-bench/stations-2000}
build=${2:-$repo/build-bench}
runs=${RUNS:-5}

if [ ! -f "$series/manifest" ] || [ ! -f "$series/answers.txt" ]; then
  echo "no benchmark series in $series: bench/run.sh writes it" >&2
  exit 1
fi

missing=()
command -v gzip >/dev/null || missing+=(gzip)
command -v zstd >/dev/null || missing+=(zstd)
command -v igzip >/dev/null || missing+=(isal)
command -v xz >/dev/null || missing+=(xz-utils)
command -v bzip2 >/dev/null || missing+=(bzip2)
for need in pkgconf:/usr/bin/pkg-config libisal-dev:/usr/include/isa-l/igzip_lib.h libzstd-dev:/usr/include/zstd.h; do [ -e "${need#*:}" ] || missing+=("${need%%:*}"); done
bash "$repo/tools/install_missing.sh" ${missing[@]+"${missing[@]}"}

if [ ! -x "$build/bench/bench_decompress" ] || [ ! -x "$build/stationspec" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTATIONSPEC_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target stationspec bench_decompress -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
program=$build/stationspec
decoder=$build/bench/bench_decompress

mapfile -t names < <(cut -d' ' -f1 "$series/manifest")
text_bytes=$(awk '{ s += $2 } END { print s }' "$series/manifest")
scanned_bytes=$(awk '{ s += $3 } END { print s }' "$series/manifest")

# compress KIND SUFFIX COMMAND...: every file of the series into SERIES_DIR/KIND, each
# file's compressor in parallel, unless the copies are newer than the series.
compress() {
  local kind=$1 suffix=$2
  shift 2
  local dir=$series/$kind name
  if [ -f "$dir/done" ] && [ "$dir/done" -nt "$series/manifest" ]; then return; fi
  rm -rf "$dir"
  mkdir -p "$dir/out"
  for name in "${names[@]}"; do
    "$@" <"$series/$name" >"$dir/$name$suffix" &
  done
  wait
  touch "$dir/done"
}
compress gzip .gz gzip -6
compress zstd .zst zstd -q -3
compress xz .xz xz -3
compress bzip2 .bz2 bzip2 -9

stored_bytes() { du -cb "$1"/*"$2" | tail -n 1 | cut -f1; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }

# median_of COUNT COMMAND...: the median wall seconds of COUNT runs after a warm-up, the
# clock read from bash itself so that no process starts inside the timed span.
median_of() {
  local count=$1 t0 t1 i
  shift
  "$@" >/dev/null
  local times=()
  for ((i = 0; i < count; i++)); do
    t0=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null
    t1=${EPOCHREALTIME/[.,]/}
    times+=($((10#$t1 - 10#$t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.6f", a[int((NR + 1) / 2)] / 1e6 }'
}

# decode_seconds [--in-step] FILE...: the decoder's median seconds for one pass over the files.
decode_seconds() {
  "$decoder" --repeat "$runs" "$@" |
    awk -v want="$text_bytes" '{ if ($2 != want) print "warning: the decoder gave " $2 " bytes of " want > "/dev/stderr"; print $4 }'
}

tool_to_null() {
  local tool=$1 dir=$2 suffix=$3 name
  for name in "${names[@]}"; do "$tool" -dc "$dir/$name$suffix"; done >/dev/null
}

# run_in DIR SUFFIX: the benchmark's dialogue on the series in DIR, its first file named
# with SUFFIX; fails when the run did not end in order with one series line per file.
run_in() {
  local dir=$1 suffix=$2
  mkdir -p "$dir/out"
  sed "1s/\$/$suffix/" "$series/answers.txt" >"$dir/answers-run$suffix.txt"
  rm -f "$dir"/out/bench.eng "$dir"/out/bench.txt "$dir"/out/bench.dat
  (cd "$dir" && "${PROGRAM:-$program}" <"answers-run$suffix.txt" >out/console.txt 2>out/errors.txt) || return 1
  [ "$(wc -l <"$dir/out/bench.dat")" -eq "${#names[@]}" ]
}

echo
echo "compressed series: ${#names[@]} files, $(awk -v t="$text_bytes" 'BEGIN { printf "%.1f MB", t / 1e6 }') of text; MB/s of decompressed text"
printf '  %-6s %10s %14s %14s %28s %10s %12s\n' format stored "decoder ahead" "in step" "tools alone" run run/decoder
plain_run_s=""
plain_baseline_s=-
if run_in "$series" ""; then read -r plain_run_s plain_baseline_s < <(paired_medians "$runs" run_in "$series" ""); fi
for kind in plain gzip zstd xz bzip2; do
  case $kind in
    plain) dir=$series suffix="" tool="" ;;
    gzip) dir=$series/gzip suffix=.gz tool=igzip ;;
    zstd) dir=$series/zstd suffix=.zst tool=zstd ;;
    xz) dir=$series/xz suffix=.xz tool=xz ;;
    bzip2) dir=$series/bzip2 suffix=.bz2 tool=bzip2 ;;
  esac
  stored=$(stored_bytes "$dir" "${suffix:-.spc}")
  [ "$kind" = plain ] && stored=$text_bytes
  files=()
  for name in "${names[@]}"; do files+=("$dir/$name$suffix"); done
  ahead_s=$(decode_seconds "${files[@]}")
  in_step_s=$(decode_seconds --in-step "${files[@]}")
  decode_s=$(awk -v a="$ahead_s" -v b="$in_step_s" 'BEGIN { print (a < b ? a : b) }')
  if [ "$kind" = plain ]; then
    tool_text="-"
  else
    tool_text="$(mbps "$text_bytes" "$(median_of "$runs" tool_to_null "$tool" "$dir" "$suffix")") ($tool)"
  fi
  if [ "$kind" = gzip ]; then
    tool_text="$tool_text, $(mbps "$text_bytes" "$(median_of "$runs" tool_to_null gzip "$dir" "$suffix")") (gzip)"
  fi
  baseline_s=-
  if [ "$kind" = plain ] && [ -n "$plain_run_s" ]; then
    run_s=$plain_run_s
    baseline_s=$plain_baseline_s
  elif [ "$kind" != plain ] && run_in "$dir" "$suffix"; then
    read -r run_s baseline_s < <(paired_medians "$runs" run_in "$dir" "$suffix")
  else
    run_s=""
  fi
  if [ -n "$run_s" ]; then
    run_text="$(mbps "$scanned_bytes" "$run_s")"
    ratio=$(awk -v r="$run_s" -v d="$decode_s" -v s="$scanned_bytes" -v t="$text_bytes" \
      'BEGIN { printf "%.2f", (r / s) / (d / t) }')
  else
    run_text="not yet"
    ratio="-"
  fi
  was=""
  if [ -n "$run_s" ] && [ "$baseline_s" != - ]; then
    was="(was $(mbps "$scanned_bytes" "$baseline_s"), $(awk -v r="$baseline_s" -v d="$decode_s" -v s="$scanned_bytes" \
      -v t="$text_bytes" 'BEGIN { printf "%.2f", (r / s) / (d / t) }'))"
  fi
  printf '  %-6s %10s %14s %14s %28s %10s %12s %s\n' "$kind" "$(awk -v b="$stored" 'BEGIN { printf "%.1f MB", b / 1e6 }')" \
    "$(mbps "$text_bytes" "$ahead_s")" "$(mbps "$text_bytes" "$in_step_s")" "$tool_text" "$run_text" "$ratio" "$was"
done
echo "  (run/decoder: the whole run's seconds per byte of text scanned over the faster decoder's alone on the same files)"
