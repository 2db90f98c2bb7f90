#!/usr/bin/env bash
# The examples of the README and the user's guide run as written: each command of their
# sh blocks that calls stationspec runs in a copy of examples/ with the built program on
# PATH, the NetCDF example's files made from their CDL text where ncgen is there, and
# ends with status 0. Commands on an archive the repository does not hold, and the
# cluster's, are left out. The README also stays a user's page: at most 1,500 words of
# prose outside its code blocks.
#   examples_test.sh SOURCE_DIR BUILT_PROGRAM
set -euo pipefail
source_dir=$1
built=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/stationspec-examples.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

words=$(awk '/^```/ { code = !code; next } !code' "$source_dir/README.md" | wc -w)
[ "$words" -le 1500 ] || fail "README.md has $words words of prose, more than 1,500: move detail to docs/guide.md"

mkdir -p "$scratch/bin"
ln -s "$built" "$scratch/bin/stationspec"
cp -r "$source_dir/examples" "$scratch/examples"
rm -rf "$scratch/examples/out" "$scratch"/examples/*.nc
mkdir -p "$scratch/examples/out"
netcdf=no
if command -v ncgen >/dev/null && "$built" -V | grep -q NetCDF; then
  netcdf=yes
  for cdl in "$scratch"/examples/*.cdl; do ncgen -k nc4 -o "${cdl%.cdl}.nc" "$cdl"; done
fi

# The sh blocks' commands, continuation lines joined, that call the program.
commands() {
  awk '/^```sh/ { code = 1; next } /^```/ { code = 0; next }
       code { line = line $0; if (sub(/\\$/, "", line)) next; print line; line = "" }' "$1" |
    grep -E '(^|[;&|] *)stationspec ' | grep -vE 'archive/|sbatch|tools='
}
ran=0
for doc in README.md docs/guide.md; do
  while IFS= read -r command; do
    if [ $netcdf = no ] && [[ $command == *.nc* ]]; then continue; fi
    (cd "$scratch/examples" && PATH="$scratch/bin:$PATH" bash -c "set -o pipefail; $command" \
      >"$scratch/out.txt" 2>&1) || fail "$doc: '$command' failed: $(cat "$scratch/out.txt")"
    ran=$((ran + 1))
  done < <(commands "$source_dir/$doc")
done
[ $ran -ge 4 ] || fail "only $ran commands found in the READMEs' sh blocks"
echo "$ran example commands ran as written (NetCDF: $netcdf)"
