#!/usr/bin/env bash
# Builds the program alone, in parallel, in build/: installs from Debian's packages what
# its build lacks (CMake, Ninja, g++, the option parser, the decoders), and nothing the
# tests need.
#
# A first build should be quick on a small machine: the sources are compiled a few to a
# unit, since most of a unit's time goes to the standard headers they share; the
# command-line unit, the longest, is compiled alone and first (see CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2046
bash tools/install_missing.sh $(bash tools/missing_packages.sh program)
generator=()
[ -f build/CMakeCache.txt ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" -DSTATIONSPEC_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=4 >/dev/null
cmake --build build --target stationspec -j "$(nproc 2>/dev/null || echo 2)"
