#!/usr/bin/env bash
# Scans the part of the small lab that holds the lossy host (which drops about
# one ARP request in ten) N times with the scan driver, one thread, and counts
# the scans that found it with its exact MAC. Root, lab up.
#
#   sudo bench/run-lossy.sh [N]        (default 100)
#
# Environment: BENCH (driver, default build/bench/vireloc_scan_bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scans=${1:-100}
bench=${BENCH:-$root/${VIRELOC_BUILD_DIR:-build}/bench/vireloc_scan_bench}
lab="$root/tests/lab/run-in-lab.sh"
"$lab" true || { echo "the lab is not up or this is not root: sudo tests/lab/lab-up.sh" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env
mac=$(awk -F'\t' -v ip="$LOSSY_IP" '$1 == ip { print $2 }' /run/vlab/truth-small.tsv)
net=$(awk -v ip="$LOSSY_IP" 'BEGIN { split(ip, o, "."); printf "%d.%d.%d.%d", o[1], o[2], o[3], int(o[4] / 32) * 32 }')
found=0
for ((i = 1; i <= scans; i++)); do
  if "$lab" "$bench" "$net" 255.255.255.224 1 --rows | awk -F'\t' -v ip="$LOSSY_IP" -v mac="$mac" \
      '$1 == ip && $2 == mac { hit = 1 } END { exit !hit }'; then
    found=$((found + 1))
  fi
done
echo "lossy host $LOSSY_IP found in $found of $scans scans of $net/27"
