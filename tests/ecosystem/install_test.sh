#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program,
# the man page, the quick look in bin/ as stationspec-quicklook (no .py names there), the
# Python package in lib/ (and, from its source in share/, installed by pip), and the cluster
# helpers, which run from where they are installed. The installed program then converts
# the bundled example, and its console output and three files must be byte for byte
# those of the build's own program.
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
[ -x "$scratch/prefix/bin/stationspec-quicklook" ] || fail "no executable quick look at bin/stationspec-quicklook"
! ls "$scratch"/prefix/bin/*.py >/dev/null 2>&1 || fail "a .py name is in bin/: $(ls "$scratch"/prefix/bin/*.py)"
# Debian's interpreter, where its numpy and matplotlib are; else the first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# The command imports the package before it reads its arguments.
"$python" "$scratch/prefix/bin/stationspec-quicklook" --help >"$scratch/quicklook.txt" 2>&1 ||
  fail "the installed quick look does not start: $(cat "$scratch/quicklook.txt")"
[ -s "$scratch/prefix/share/bash-completion/completions/stationspec" ] ||
  fail "no bash completion at share/bash-completion/completions/stationspec"
[ -s "$scratch/prefix/share/zsh/site-functions/_stationspec" ] ||
  fail "no zsh completion at share/zsh/site-functions/_stationspec"
# The package where the prefix's interpreter imports it, and from its installed source by
# pip, offline and without a build environment of its own; each imported from elsewhere.
site=$(find "$scratch/prefix/lib" -path '*/site-packages/stationspec/__init__.py' | head -n 1)
[ -n "$site" ] || fail "no package stationspec in the prefix's lib/pythonX.Y/site-packages"
mkdir -p "$scratch/elsewhere"
(cd "$scratch/elsewhere" && PYTHONPATH=$(dirname "$(dirname "$site")") "$python" -c 'import stationspec.files') ||
  fail "the installed package does not import"
if "$python" -m pip --version >/dev/null 2>&1 && "$python" -c 'import setuptools' 2>/dev/null; then
  cp -r "$scratch/prefix/share/stationspec/python" "$scratch/package"
  "$python" -m pip install --no-build-isolation --no-index --no-deps --target "$scratch/pip" "$scratch/package" \
    >"$scratch/pip.log" 2>&1 || fail "pip install failed: $(cat "$scratch/pip.log")"
  [ -x "$scratch/pip/bin/stationspec-quicklook" ] || fail "pip installed no stationspec-quicklook"
  (cd "$scratch/elsewhere" && PYTHONPATH=$scratch/pip "$python" -c '
import stationspec, stationspec.files, stationspec.quicklook
assert stationspec.__file__.startswith("'"$scratch/pip"'"), stationspec.__file__') ||
    fail "the package pip installed does not import"
else
  echo "pip or setuptools missing: the pip install is left out"
fi
tools=$scratch/prefix/share/stationspec/tools
for helper in run_table_line.sh parallel_runs.sh slurm_array.sh; do
  [ -x "$tools/$helper" ] || fail "no executable $helper in share/stationspec/tools"
done

# A build with NetCDF installs its module where the installed program looks for it, and
# the program says so without loading it.
if "$built" -V | grep -q '^NetCDF module: /'; then
  module=$(find "$scratch/prefix" -name stationspec-netcdf.so -path '*/stationspec/*')
  [ -n "$module" ] || fail "no NetCDF module installed"
  "$installed" -V | grep -qxF "NetCDF module: $(cd "$scratch/prefix/bin" && realpath -m "$(dirname "$module")")/stationspec-netcdf.so" ||
    fail "the installed program does not find its module: $("$installed" -V)"
  ! ldd "$installed" | grep -q netcdf || fail "the installed program links libnetcdf"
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
# The compression libraries are opened by name when a file needs one, not linked: the
# installed program finds them as the build's does, and reads the example gzip-compressed.
! ldd "$installed" | grep -qE 'lib(isal|z|zstd|lzma|bz2)\.' || fail "the installed program links a compression library"
if "$built" -V | grep -q '^reads time-step files: .*gzip' && command -v gzip >/dev/null; then
  first=sjcspc199801010000.spc
  for side in built installed; do
    program=$built
    [ "$side" = built ] || program=$installed
    mkdir -p "$scratch/gzip-$side/out"
    gzip -c "$source_dir/examples/$first" >"$scratch/gzip-$side/$first.gz"
    (cd "$scratch/gzip-$side" && "$program" --first "$first.gz" --end 98010100 --step 6 --station 118,11 \
      --depth 20 --output out/first.eng -q >/dev/null 2>out/errors.txt) ||
      fail "the $side program does not read a gzip file: $(cat "$scratch/gzip-$side/out/errors.txt")"
  done
  cmp "$scratch/gzip-built/out/first.eng" "$scratch/gzip-installed/out/first.eng" ||
    fail "the installed program's run on a gzip file differs"
fi

# A Slurm task runs a copy of the installed task script from a spool folder, in the
# submitting folder, with no program on the PATH: it finds the installed helper, which
# finds the installed program.
mkdir -p "$scratch/spool" "$scratch/submit/out"
cp "$tools/slurm_array.sh" "$scratch/spool/"
echo "$scratch/installed/sjcspc199801010000.spc 0 99999999 6 out/task.eng 118,11 20 10 190" >"$scratch/submit/runs.txt"
(cd "$scratch/submit" && env -u STATIONSPEC -u STATIONSPEC_TOOLS PATH=/usr/bin:/bin SLURM_ARRAY_TASK_ID=1 \
  bash "$scratch/spool/slurm_array.sh" runs.txt) || fail "the spooled task ended with status $?"
cmp "$scratch/submit/out/task.eng" "$scratch/installed/out/example.eng" || fail "the spooled task's file differs"
echo "installed program matches the build's"
