#!/usr/bin/env bash
# Builds stationspec and runs every test, with compiler warnings as errors.
#   tools/test.sh            the developers' build (preset dev), in build-dev/
#   tools/test.sh sanitize   with AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
#   tools/test.sh tsan       with ThreadSanitizer, in build-tsan/
# STATIONSPEC_WERROR=OFF keeps warnings as warnings.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build and the tests need; installed from Debian's packages when it is missing.
# shellcheck disable=SC2046
bash tools/install_missing.sh $(bash tools/missing_packages.sh tests)

case "${1:-dev}" in
  dev) preset=dev ;;
  sanitize) preset=sanitize ;;
  # The threads' checks: the whole suite once more under ThreadSanitizer.
  tsan) preset=tsan ;;
  *) echo "usage: tools/test.sh [sanitize|tsan]" >&2; exit 2 ;;
esac

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset "$preset" -DSTATIONSPEC_WERROR="${STATIONSPEC_WERROR:-ON}"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
