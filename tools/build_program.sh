#!/usr/bin/env bash
# Builds the program alone, in parallel, in build/: installs from Debian's packages what
# its build lacks (CMake, g++, the option parser, the decoders), and nothing the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2046
bash tools/install_missing.sh $(bash tools/missing_packages.sh program)
cmake -S . -B build -DSTATIONSPEC_TESTS=OFF >/dev/null
cmake --build build --target stationspec -j "$(nproc 2>/dev/null || echo 2)"
