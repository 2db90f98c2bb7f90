#!/usr/bin/env bash
# tools/build_program.sh where Debian's packages cannot be installed (no apt-get, as on a
# cluster's login node) or their installation fails: it names the missing packages, goes on
# to build with what CMake finds, a conda environment added to CMAKE_PREFIX_PATH, and names
# the formats the configure left out. CMake is a stand-in that records how it was called.
#   build_program_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/stationspec-build-program.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$scratch/tree/tools" "$scratch/bin"
cp "$source_dir/tools/build_program.sh" "$scratch/tree/tools/"
printf '#!/usr/bin/env bash\necho libisal-dev\necho libnetcdf-dev\n' >"$scratch/tree/tools/missing_packages.sh"
printf '#!/usr/bin/env bash\necho "$*" >>"%s/installs"\nexit 100\n' "$scratch" >"$scratch/tree/tools/install_missing.sh"
cat >"$scratch/bin/cmake" <<STUB
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$scratch/cmake-calls"
if [ "\$1" = -S ]; then
  echo "-- The CXX compiler identification is GNU 12.2.0"
  echo "-- libisal-dev not found: gzip files are read with zlib, several times slower (install libisal-dev)"
  echo "-- libnetcdf not found: this build reads no NetCDF spectrum files (install libnetcdf-dev)"
fi
STUB
chmod +x "$scratch/bin/cmake"
# The few programs the script uses, and neither apt-get nor sudo.
for tool in bash env mktemp grep sed rm id nproc dirname cat; do
  ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done

for with_apt in no yes; do
  rm -f "$scratch/cmake-calls" "$scratch/installs"
  # An apt-get that is there: the script, run as root or with sudo, tries to install and
  # the installation fails (no network).
  if [ $with_apt = yes ]; then
    printf '#!/bin/sh\nexit 100\n' >"$scratch/bin/apt-get"
    chmod +x "$scratch/bin/apt-get"
    printf '#!/bin/sh\n"$@"\n' >"$scratch/bin/sudo"
    chmod +x "$scratch/bin/sudo"
  fi
  status=0
  env -i PATH="$scratch/bin" HOME="$scratch" CONDA_PREFIX=/opt/conda/envs/waves CMAKE_PREFIX_PATH=/opt/netcdf \
    bash "$scratch/tree/tools/build_program.sh" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  [ $status -eq 0 ] || fail "with apt-get $with_apt: status $status: $(cat "$scratch/err")"
  grep -qF "missing: libisal-dev libnetcdf-dev" "$scratch/err" || fail "the missing packages are not named: $(cat "$scratch/err")"
  grep -qF "conda environment /opt/conda/envs/waves" "$scratch/err" || fail "the conda environment is not named"
  grep -qF -- "-DCMAKE_PREFIX_PATH=/opt/conda/envs/waves;/opt/netcdf" "$scratch/cmake-calls" ||
    fail "CMake was not given the conda environment: $(cat "$scratch/cmake-calls")"
  grep -qF -- "--build build --target stationspec" "$scratch/cmake-calls" || fail "the program was not built"
  grep -qF "without:" "$scratch/err" && grep -qF "reads no NetCDF spectrum files" "$scratch/err" ||
    fail "the formats left out are not named: $(cat "$scratch/err")"
  if [ $with_apt = yes ]; then
    grep -qxF "libisal-dev libnetcdf-dev" "$scratch/installs" || fail "no installation was tried where apt-get is"
  else
    [ ! -e "$scratch/installs" ] || fail "an installation was tried without apt-get"
  fi
done
echo "build_program.sh builds with what it finds where nothing can be installed"
