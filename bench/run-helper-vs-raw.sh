#!/usr/bin/env bash
# The ARP helper against the in-process packet socket on the small lab's /24,
# paired in one run: N pairs, the order alternating (raw first, then helper
# first), each scan a fresh process checked against the lab's truth (any
# difference stops the run). Prints every scan, then the medians and the
# ratio helper / raw of the medians and of each pair. Root, lab up.
#
#   sudo bench/run-helper-vs-raw.sh [PAIRS] [THREADS]     (defaults 10, 32)
#
# Environment: BENCH (driver, default build/bench/vireloc_scan_bench), HELPER
# (the helper to start, default the build tree's helper/vireloc-arp-helper).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-10}
threads=${2:-32}
build=$root/${VIRELOC_BUILD_DIR:-build}
bench=${BENCH:-$build/bench/vireloc_scan_bench}
helper=${HELPER:-$build/helper/vireloc-arp-helper}
lab="$root/tests/lab/run-in-lab.sh"
"$lab" true || { echo "the lab is not up or this is not root: sudo tests/lab/lab-up.sh" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env

scan() { # scan KIND: prints its seconds; fails on any difference from the truth or another mechanism
  local out
  out=$("$lab" "$bench" "$SMALL_NET" "$SMALL_MASK" "$threads" --truth /run/vlab/truth-small.tsv \
        --arp "$1" --helper "$helper") || { echo "$out" >&2; echo "the $1 scan differs from the truth" >&2; return 1; }
  grep -q "^threads=.* arp=$1$" <<<"$out" || { echo "$out" >&2; echo "not served by $1" >&2; return 1; }
  sed -n 's/^threads=.* seconds=\([0-9.]*\) .*/\1/p' <<<"$out"
}

raw=() helped=()
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then r=$(scan raw); h=$(scan helper); else h=$(scan helper); r=$(scan raw); fi
  raw+=("$r") helped+=("$h")
  printf 'pair %2d  raw %s s  helper %s s  ratio %.3f\n' "$i" "$r" "$h" "$(echo "$h / $r" | bc -l)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mr=$(median "${raw[@]}")
mh=$(median "${helped[@]}")
printf 'median raw %.3f s, helper %.3f s, ratio %.3f (%d pairs, %d threads, every scan equal to the truth)\n' \
  "$mr" "$mh" "$(echo "$mh / $mr" | bc -l)" "$pairs" "$threads"
