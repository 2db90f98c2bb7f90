#!/usr/bin/env bash
# The manual page: groff reads it, as man does, without one warning; and it names every
# option the program's usage text lists, so that an option added to the program and not
# to the page is caught.
#   manual_page_test.sh MANUAL_PAGE BUILT_PROGRAM
set -euo pipefail
page=$1
program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "the usage text names no option"
for option in $options; do
  # The page writes each hyphen as \-.
  grep -qF -- "${option//-/\\-}" "$page" || fail "the manual page does not name $option"
done
echo "the manual page reads cleanly and names every option"
