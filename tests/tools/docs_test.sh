#!/usr/bin/env bash
# The README's promises about itself: it opens with exactly the two commands, the example's
# README gives the same build command, and every file it links or shows is there.
#   docs_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(sed -n 3p README.md)" = '```sh' ] && [ "$(sed -n 6p README.md)" = '```' ] ||
  fail "README.md does not open with one block of two commands"
first=$(sed -n 4p README.md)
[[ $first == "bash tools/build_program.sh "* ]] || fail "the first command is not the program's build: $first"
[ "$(sed -n 5p README.md)" = "bash tools/test.sh" ] || fail "the second command is not bash tools/test.sh"
grep -qxF -- "$first" examples/README.md || fail "examples/README.md does not give the README's build command"

for readme in README.md examples/README.md; do
  folder=$(dirname "$readme")
  for target in $(grep -o '](\([^)#]*\))' "$readme" | sed 's/^](\(.*\))$/\1/' | grep -v '^https\?:'); do
    [ -e "$folder/$target" ] || fail "$readme links $target, which is not there"
  done
done
echo "the READMEs open and link as they should"
