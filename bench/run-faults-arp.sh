#!/usr/bin/env bash
# The ARP schedule on the lab's faulty network (lab-faults.sh): the /20 with
# two hosts that ignore every other request, paired with arp-scan's defaults
# and --retry 3, and the /24 of late answerers; hosts found and time of each
# run, medians. As root, with the lab up (fault stage included), under the
# lab's lock:
#
#   flock /run/vlab.lock bench/run-faults-arp.sh [--runs N] [--late-runs N]
#
# Environment: SCAN (default build/cli/vireloc-scan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=10
late_runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --late-runs) late_runs=$2; shift ;;
    *) echo "usage: $0 [--runs N] [--late-runs N]" >&2; exit 2 ;;
  esac
  shift
done
scan=${SCAN:-$root/${VIRELOC_BUILD_DIR:-build}/cli/vireloc-scan}
lab="$root/tests/lab/run-in-lab.sh"
"$lab" test -f /run/vlab/faults.env || { echo "the lab's fault stage is not up, or this is not root" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/faults.env
out=$(mktemp -d /tmp/vireloc-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
truth=/run/vlab/truth-faults.tsv
alt=$(awk -F'\t' '$4 == "alt" { print $1 }' "$truth")
late_hosts=$(awk -F'\t' '$1 ~ /^10\.79\.1\./ && $4 != "scanner"' "$truth" | wc -l)

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# found FILE: the addresses with a MAC in vireloc-scan's TSV or arp-scan's output, one a line.
found() { awk -F'\t' '$2 ~ /^[0-9A-Fa-f][0-9A-Fa-f]([-:][0-9A-Fa-f][0-9A-Fa-f])+$/ { print $1 }' "$1" | sort -u; }
run() { # NAME COMMAND…: appends "seconds hosts alt-found" to the name's file
  local name=$1 t0 t1
  shift
  t0=$(now)
  "$lab" "$@" >"$out/last" 2>/dev/null || true
  t1=$(now)
  local hosts alts=0 a
  hosts=$(found "$out/last" | wc -l)
  for a in $alt; do found "$out/last" | grep -qx "$a" && alts=$((alts + 1)); done
  echo "$(calc "$t1 - $t0") $hosts $alts" >>"$out/$name"
  printf '  %-24s %8s s  %4d hosts  %d/2 alternating\n' "$name" "$(calc "$t1 - $t0")" "$hosts" "$alts"
}
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$runs"); do
  echo "round $r (/20 with hosts that ignore every other request)"
  run vireloc20 "$scan" "$FAULT_NET/20"
  run arpscan20 arp-scan -I "$FAULT_SCANNER_IF" 10.79.0.1-10.79.15.254
  run arpscan20r3 arp-scan -I "$FAULT_SCANNER_IF" --retry 3 10.79.0.1-10.79.15.254
done
for r in $(seq "$late_runs"); do
  echo "round $r (/24 with ten late answerers)"
  run late24 "$scan" "$LATE_NET/24"
done
summary() { # FILE LABEL REF
  local m both
  m=$(awk '{print $1}' "$out/$1" | median)
  both=$(awk '$3 == 2' "$out/$1" | wc -l)
  printf '| %-28s | %8.3f | %5.2f | %s | %d/%d |\n' "$2" "$m" "$(calc "$m / $3")" \
    "$(awk '{print $2}' "$out/$1" | median)" "$both" "$(wc -l <"$out/$1")"
}
ref=$(awk '{print $1}' "$out/arpscan20" | median)
echo "| contender | median s | ÷ arp-scan | median hosts | runs with both alternating hosts |"
echo "|---|---:|---:|---:|---:|"
summary vireloc20 "vireloc-scan /20" "$ref"
summary arpscan20 "arp-scan /20" "$ref"
summary arpscan20r3 "arp-scan --retry 3 /20" "$ref"
echo "late /24: $late_hosts hosts; runs (seconds, hosts found):"
awk '{ printf "  %s s, %s hosts\n", $1, $2 }' "$out/late24"
