#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program,
# the man page and, when the source has it, the quick-look script. The installed
# program then converts the bundled example, and its console output and three files
# must be byte for byte those of the build's own program.
#   install_test.sh SOURCE_DIR BUILD_DIR BUILT_PROGRAM
set -euo pipefail
source_dir=$1
build_dir=$2
built=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stationspec-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$scratch/prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

installed=$scratch/prefix/bin/stationspec
[ -x "$installed" ] || fail "no program at bin/stationspec"
[ -s "$scratch/prefix/share/man/man1/stationspec.1" ] || fail "no man page at share/man/man1/stationspec.1"
cmp -s "$source_dir/docs/stationspec.1" "$scratch/prefix/share/man/man1/stationspec.1" ||
  fail "the installed man page differs from docs/stationspec.1"
if [ -f "$source_dir/tools/quicklook.py" ]; then
  [ -x "$scratch/prefix/bin/quicklook.py" ] || fail "no executable quick-look script at bin/quicklook.py"
fi

convert() {
  local program=$1 folder=$2 status=0
  mkdir -p "$folder"
  cp "$source_dir"/examples/*.spc "$source_dir/examples/answers.txt" "$folder/"
  mkdir -p "$folder/out"
  (cd "$folder" && "$program" <answers.txt >out/console.txt 2>out/errors.txt) || status=$?
  [ "$status" -eq 0 ] || { cat "$folder/out/errors.txt" >&2; fail "$program ended with status $status"; }
}
convert "$built" "$scratch/built"
# Run from outside the build and source trees, as an installed program is.
convert "$installed" "$scratch/installed"

for file in example.eng example.txt example.dat console.txt errors.txt; do
  [ -f "$scratch/built/out/$file" ] || fail "the build's program wrote no out/$file"
  cmp "$scratch/built/out/$file" "$scratch/installed/out/$file" || fail "out/$file differs"
done
[ -s "$scratch/installed/out/example.dat" ] || fail "the installed program wrote an empty series"
echo "installed program matches the build's"
