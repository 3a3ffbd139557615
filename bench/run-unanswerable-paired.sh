#!/usr/bin/env bash
# The scans whose addresses cannot answer, by two drivers in alternating
# pairs, unprivileged (user nobody: the kernel's neighbour table), inside the
# lab network, as root, with the lab up (tests/lab/lab-up.sh):
#   - 203.0.0.0/16 (off-link, behind the scanner's default route), one thread;
#   - 127.0.0.0/8, one thread.
# Each round runs both drivers on both scans, the first driver first on odd
# rounds and second on even ones, so that the machine's load falls on both
# alike. Prints every run (wall seconds from the scan driver, CPU seconds of
# the process), then the medians and their ratio second ÷ first.
#
#   sudo bench/run-unanswerable-paired.sh BEFORE AFTER [--runs N]
#
# BEFORE and AFTER: vireloc_scan_bench binaries (readable by nobody), e.g. one
# built from an earlier commit in a worktree of its own and build/bench's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BEFORE AFTER [--runs N]" >&2; exit 2; }
before=$1 after=$2
runs=3
[ "${3:-}" = "--runs" ] && runs=$4
lab="$root/tests/lab/run-in-lab.sh"
"$lab" true || { echo "the lab is not up or this is not root: sudo tests/lab/lab-up.sh" >&2; exit 1; }
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# run LABEL WHICH BINARY ARGS…: prints "LABEL WHICH wall cpu scanned".
run() {
  local label=$1 which=$2 out
  shift 2
  out=$("$lab" /usr/bin/time -f 'cpu=%U+%S' "${nobody[@]}" "$@" 2>&1 || true)
  printf '%s %s %s %s %s\n' "$label" "$which" "$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")" \
    "$(sed -n 's/^cpu=//p' <<<"$out" | bc)" "$(sed -n 's/.*scanned=\([0-9]*\).*/\1/p' <<<"$out")"
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in $(seq "$runs"); do
  order=(before after)
  [ $((round % 2)) -eq 0 ] && order=(after before)
  for scan in offlink_16 loopback_8; do
    for which in "${order[@]}"; do
      bin=$before
      [ "$which" = after ] && bin=$after
      case $scan in
      offlink_16) run "$scan" "$which" "$bin" 203.0.0.0 255.255.0.0 1 ;;
      loopback_8) run "$scan" "$which" "$bin" 127.0.0.1 255.0.0.0 1 ;;
      esac
    done
  done | tee -a "$results"
done
echo "medians: wall s, cpu s (after / before)"
for scan in offlink_16 loopback_8; do
  for col in 3 4; do
    for which in before after; do
      awk -v s="$scan" -v w="$which" -v c="$col" '$1 == s && $2 == w { print $c }' "$results" | sort -n |
        awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
    done | paste -sd' ' | awk -v s="$scan" -v c="$col" \
      '{ printf "%-11s %-4s before %8.3f  after %8.3f  ratio %.2f\n", s, (c == 3 ? "wall" : "cpu"), $1, $2, $2 / $1 }'
  done
done
