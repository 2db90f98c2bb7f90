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
# An option whose value is one of a few words (--gaps end|keep) has each of them set in
# bold in its entry, from its .TP to the next, where the page tells what it does.
while read -r option choices; do
  entry=$(awk -v name="${option//-/\\\\-}" '
    /^\.TP/ { inside = 0 }
    index($0, name) && previous ~ /^\.TP/ { inside = 1 }
    inside { print }
    { previous = $0 }' "$page")
  [ -n "$entry" ] || fail "the manual page has no entry for $option"
  for choice in ${choices//|/ }; do
    grep -E '^\.B[RI]? ' <<<"$entry" | grep -qw -- "$choice" || fail "the manual page's entry for $option does not describe $choice"
  done
done < <("$program" --help | sed -n 's/^ *\(--[a-z][a-z-]*\) \([a-z]*|[a-z|]*\) .*/\1 \2/p')
echo "the manual page reads cleanly and names every option, and every choice of a value"
