#!/usr/bin/env bash
# Builds stationspec and runs every test.
#   tools/test.sh            the ordinary build, in build/
#   tools/test.sh sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build needs; installed from Debian's packages when it is missing.
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
bash tools/install_missing.sh ${missing[@]+"${missing[@]}"}

jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = sanitize ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSTATIONSPEC_SANITIZE=ON
  cmake --build build-sanitize -j "$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
else
  cmake -S . -B build
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure -j "$jobs"
fi
