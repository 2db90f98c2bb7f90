#!/usr/bin/env bash
# The shells' completion scripts as the build wrote them: the bash one sources cleanly and
# completes options, the choices of a value and file names where a value is a path; the
# zsh one parses where zsh is installed.
#   completion_test.sh BASH_SCRIPT ZSH_SCRIPT
set -euo pipefail
bash_script=$1
zsh_script=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/stationspec-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/st199801010000.spc" "$scratch/stations.txt"

# Completes the words given (the last one is being typed) and prints the replies, one a line.
complete_words() {
  (cd "$scratch" && bash --norc --noprofile -c '
    set -u
    source "$0" || exit 3
    COMP_WORDS=("$@")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    _stationspec
    printf "%s\n" "${COMPREPLY[@]}"' "$bash_script" stationspec "$@")
}

bash -n "$bash_script" || fail "the bash script does not parse"
sourced=$(bash --norc --noprofile -c 'source "$0" && complete -p stationspec' "$bash_script" 2>&1) ||
  fail "the bash script does not source: $sourced"
grep -q -- '-F _stationspec' <<<"$sourced" || fail "sourcing does not set the completion: $sourced"

grep -qx -- '--stations' <<<"$(complete_words --sta)" || fail "--sta does not complete to --stations"
[ "$(complete_words --stations-)" = "" ] || fail "--stations- completes to something"
[ "$(complete_words --gaps '' | sort | tr '\n' ' ')" = "end fail keep " ] || fail "--gaps does not offer its choices"
[ "$(complete_words --stations stat)" = "stations.txt" ] || fail "--stations does not complete a file name"
[ "$(complete_words --first st1)" = "st199801010000.spc" ] || fail "--first does not complete a file name"
[ "$(complete_words --step '')" = "" ] || fail "--step offers words for a number"

if command -v zsh >/dev/null; then
  zsh -n "$zsh_script" || fail "the zsh script does not parse"
fi
grep -qx '#compdef stationspec' <(head -1 "$zsh_script") || fail "the zsh script is no #compdef function"
grep -q -- "'--stations\[" "$zsh_script" || fail "the zsh script does not name --stations"
echo "the completion scripts source and complete as they should"
