#!/usr/bin/env bash
# Builds the program alone, in parallel, in build/: installs from Debian's packages what
# its build lacks (CMake, Ninja, g++, the option parser, the decoders), and nothing the
# tests need. Where nothing can be installed (no root, no sudo, no apt-get: a cluster's
# login node), it names what is missing and builds with what CMake finds: the system's
# libraries, those under CMAKE_PREFIX_PATH, and those of an active conda environment
# (environment.yml lists them). A decoder or the NetCDF library that is not found leaves
# its format out, which the end of the build names.
#
# A first build should be quick on a small machine: the rooms of src/ are compiled in a
# few large units, since much of a unit's time goes to the standard headers its sources
# share, the longest units first (see CMakeLists.txt). The developers' build keeps a unit
# per room, which its tests need.
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether Debian's packages can be installed here without asking anyone.
can_install() {
    command -v apt-get >/dev/null || return 1
    [ "$(id -u)" -eq 0 ] && return 0
    command -v sudo >/dev/null || return 1
    # A password asked on a terminal is the user's to give; a batch job has none.
    sudo -n true 2>/dev/null || [ -t 0 ]
}

mapfile -t missing < <(bash tools/missing_packages.sh program)
if [ ${#missing[@]} -gt 0 ]; then
    if can_install && bash tools/install_missing.sh "${missing[@]}"; then
        :
    else
        echo "build_program.sh: cannot install Debian packages here; missing: ${missing[*]}" >&2
        echo "build_program.sh: building with what CMake finds${CONDA_PREFIX:+ (conda environment $CONDA_PREFIX)}${CMAKE_PREFIX_PATH:+ (CMAKE_PREFIX_PATH $CMAKE_PREFIX_PATH)}" >&2
    fi
fi
command -v cmake >/dev/null || {
    echo "build_program.sh: CMake is needed: install Debian's cmake, or 'conda env create -f environment.yml'" >&2
    exit 1
}

configure=(-DSTATIONSPEC_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DSTATIONSPEC_FEW_UNITS=ON)
# CMake looks in CMAKE_PREFIX_PATH (from the environment) by itself; a conda environment
# is added to it.
if [ -n "${CONDA_PREFIX:-}" ]; then
    configure+=("-DCMAKE_PREFIX_PATH=$CONDA_PREFIX${CMAKE_PREFIX_PATH:+;${CMAKE_PREFIX_PATH//:/;}}")
fi
[ -f build/CMakeCache.txt ] || ! command -v ninja >/dev/null || configure+=(-G Ninja)
log=$(mktemp "${TMPDIR:-/tmp}/stationspec-configure.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B build "${configure[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
# The formats this build leaves out, as the configure found their libraries missing.
left_out=$(grep -E '^-- .* not found: ' "$log" || true)
# The completion scripts too, which `cmake --install build` installs.
cmake --build build --target stationspec stationspec_completion -j "$(nproc 2>/dev/null || echo 2)"
# The NetCDF example's files, from their CDL text, where ncgen is there (Debian's
# netcdf-bin, or the conda environment's libnetcdf): NetCDF-4, as WAVEWATCH III writes.
if command -v ncgen >/dev/null; then
    for cdl in examples/*.cdl; do
        [ -e "$cdl" ] || continue
        nc=${cdl%.cdl}.nc
        [ "$nc" -nt "$cdl" ] || ncgen -k nc4 -o "$nc" "$cdl" || ncgen -o "$nc" "$cdl"
    done
fi
if [ -n "$left_out" ]; then
    echo "build_program.sh: built build/stationspec without:" >&2
    sed 's/^-- /  /' <<<"$left_out" >&2
fi
