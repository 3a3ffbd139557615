#!/usr/bin/env bash
# completion.sh FILE: vireloc-scan's bash completion offers the forms after -f
# and --format=, the options after a dash, files after --merge and --known,
# and nothing after -t.
set -uo pipefail
# shellcheck disable=SC1090
source "$1"
complete_words() { # the completions of the command line "$@" (the last word being completed)
  COMP_WORDS=(vireloc-scan "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _comp_vireloc_scan 2>/dev/null
  echo "${COMPREPLY[*]}"
}
fail=0
expect() { # want, words...
  local want=$1 got
  shift
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "completion of '$*': got '$got', wanted '$want'" >&2
    fail=1
  fi
}
expect "table csv tsv json" -f ""
expect "csv" --format c
expect "json" --format=j
expect "json" --format = j
expect "--no-names --new" --n
expect "--known=" --k
files=$(mktemp -d)
touch "$files/mac.ini"
expect "$files/mac.ini" --known "$files/m"
expect "$files/mac.ini" --known = "$files/m"
rm -rf "$files"
expect "--threads=" --t
expect "" -t ""
complete -p vireloc-scan >/dev/null || { echo "no completion registered for vireloc-scan" >&2; fail=1; }
[ "$fail" = 0 ] && echo "bash completion of vireloc-scan as expected"
exit "$fail"
