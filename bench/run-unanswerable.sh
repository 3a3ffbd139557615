#!/usr/bin/env bash
# Scans that cost little without privileges or that cannot be answered,
# inside the lab network, as root, with the lab up (tests/lab/lab-up.sh).
# Each round runs, in turn and each checked against the lab's truth:
#   - the small lab, one thread, with the packet socket (root) and without
#     privileges (user nobody: the neighbour table), paired;
#   - 203.0.0.0/16 (off-link, behind the scanner's default route), one thread,
#     with the count of packets the scanner's links sent meanwhile;
#   - 127.0.0.0/8, one thread.
# Then the window (offscreen) scans 127.0.0.0/8 with one thread and both
# filters unchecked, and the small lab with the largest thread count accepted.
#
#   sudo bench/run-unanswerable.sh [--runs N]
#
# Environment: BENCH, UI_BENCH (drivers, default build/bench/…).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
[ "${1:-}" = "--runs" ] && runs=$2
build=$root/${VIRELOC_BUILD_DIR:-build}
bench=${BENCH:-$build/bench/vireloc_scan_bench}
ui_bench=${UI_BENCH:-$build/bench/ui/vireloc_ui_bench}
lab="$root/tests/lab/run-in-lab.sh"
"$lab" true || { echo "the lab is not up or this is not root: sudo tests/lab/lab-up.sh" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env
truth=/run/vlab/truth-small.tsv
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

sent() { "$lab" cat /sys/class/net/"$SCANNER_IF"/statistics/tx_packets /sys/class/net/"$LARGE_SCANNER_IF"/statistics/tx_packets | paste -sd+ | bc; }
# scan LABEL ARGS…: one driver run in the lab; prints "LABEL seconds differences".
scan() {
  local label=$1 out
  shift
  out=$("$lab" "$@" --truth "$truth" 2>&1 || true)
  printf '%s %s %s\n' "$label" "$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")" \
    "$(sed -n 's/^differences=//p' <<<"$out")"
  grep -P '^diff\t' <<<"$out" | head -5 >&2 || true
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in $(seq "$runs"); do
  echo "round $round" >&2
  scan raw_24 "$bench" "$SMALL_NET" "$SMALL_MASK" 1 | tee -a "$results"
  scan unprivileged_24 "${nobody[@]}" "$bench" "$SMALL_NET" "$SMALL_MASK" 1 | tee -a "$results"
  before=$(sent)
  scan offlink_16 "${nobody[@]}" "$bench" 203.0.0.0 255.255.0.0 1 | tee -a "$results"
  echo "offlink_16 packets sent by the scanner meanwhile (any program): $(($(sent) - before))"
  scan loopback_8 "$bench" 127.0.0.1 255.0.0.0 1 | tee -a "$results"
done
echo "medians (seconds), runs with the exact truth:"
for label in raw_24 unprivileged_24 offlink_16 loopback_8; do
  awk -v l="$label" '$1 == l { print $2, $3 }' "$results" | sort -n |
    awk -v l="$label" '{ t[NR] = $1; ok += ($2 == "0") } END { printf "%-16s %8.3f  %d/%d\n", l, t[int((NR + 1) / 2)], ok, NR }'
done
awk '$1 == "raw_24" { r[++n] = $2 } $1 == "unprivileged_24" { u[++m] = $2 }
     END { for (i = 1; i <= n; ++i) s = s sprintf(" %.2f", u[i] / r[i]); print "unprivileged / raw, per round:" s }' "$results"

echo "window, 127.0.0.0/8, one thread, filters unchecked:"
"$lab" env QT_QPA_PLATFORM=offscreen "$ui_bench" 127.0.0.1 255.0.0.0 --threads 1 --timeout 300 2>/dev/null | grep '^longest'
echo "window, small lab, 100000 threads (the largest accepted):"
"$lab" env QT_QPA_PLATFORM=offscreen "$ui_bench" "$SMALL_NET" "$SMALL_MASK" --threads 100000 --timeout 300 2>/dev/null | grep '^longest'
