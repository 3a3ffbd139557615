#!/usr/bin/env bash
# Scans the small lab with the scan driver while the resolver points at a
# silent lab address (no DNS server answers: glibc's defaults give about 10 s
# per failed lookup), to show that name lookups overlap. The resolver file is
# replaced only inside a private mount namespace of the driver, within the
# lab's scanner namespace: the queries go to that lab address and nowhere else.
#
#   sudo bench/run-dead-dns.sh [THREADS]   (default 1)
#
# Environment: BENCH (driver, default build/bench/vireloc_scan_bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
threads=${1:-1}
bench=${BENCH:-$root/${VIRELOC_BUILD_DIR:-build}/bench/vireloc_scan_bench}
lab="$root/tests/lab/run-in-lab.sh"
"$lab" true || { echo "the lab is not up or this is not root: sudo tests/lab/lab-up.sh" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env
dead=$(awk -F'\t' '$4 == "silent" { print $1; exit }' /run/vlab/truth-small.tsv)
[ -n "$dead" ] || { echo "no silent address in the lab's truth" >&2; exit 1; }
conf=$(mktemp /tmp/vireloc-dead-dns.XXXXXX)
trap 'rm -f "$conf"' EXIT
printf 'nameserver %s\n' "$dead" >"$conf" # glibc defaults: timeout 5 s, 2 attempts
echo "resolver: $dead (silent lab address)"
"$lab" unshare --mount sh -c 'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"' sh "$conf" \
  "$bench" "$SMALL_NET" "$SMALL_MASK" "$threads"
