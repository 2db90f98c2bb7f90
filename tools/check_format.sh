#!/usr/bin/env bash
# Checks that the C++ sources are laid out as .clang-format has them, so that a diff shows
# behaviour, not layout. Lists the files that are not; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed (Debian: clang-format)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests tools fuzz bench -name '*.cpp' -o -name '*.h')
bad=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done
if [ "${#bad[@]}" -gt 0 ]; then
  printf 'not laid out as .clang-format has it: %s\n' "${bad[@]}" >&2
  exit 1
fi
