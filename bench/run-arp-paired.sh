#!/usr/bin/env bash
# Pairs two builds of vireloc-scan (this one and a base) on the lab's clean
# /24 and /20, and arp-scan (its defaults and --retry 3) on the /20, each
# round running every contender once in turn; prints medians, ratios and
# whether each run found the lab's truth. As root, with the lab up, under
# the lab's lock:
#
#   flock /run/vlab.lock bench/run-arp-paired.sh --base /path/to/base/vireloc-scan [--runs N] [--large-runs N]
#
# Environment: SCAN (this build's command, default build/cli/vireloc-scan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
large_runs=3
base=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --large-runs) large_runs=$2; shift ;;
    --base) base=$2; shift ;;
    *) echo "usage: $0 --base COMMAND [--runs N] [--large-runs N]" >&2; exit 2 ;;
  esac
  shift
done
scan=${SCAN:-$root/${VIRELOC_BUILD_DIR:-build}/cli/vireloc-scan}
[ -x "$scan" ] && [ -x "$base" ] || { echo "need this build's vireloc-scan ($scan) and --base" >&2; exit 2; }
lab="$root/tests/lab/run-in-lab.sh"
"$lab" true || { echo "the lab is not up or this is not root" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env
out=$(mktemp -d /tmp/vireloc-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
large_live=$(awk -F'\t' '$2 != "-"' /run/vlab/truth-large.tsv | wc -l)

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
key() { tr ' /' '__' <<<"$1"; }
run() { # NAME CHECK COMMAND…: appends "seconds verdict" to the name's file
  local name=$1 check=$2 t0 t1 status=0
  shift 2
  t0=$(now)
  "$lab" "$@" >"$out/last" 2>/dev/null || status=$?
  t1=$(now)
  local ok
  ok=$($check "$status" "$out/last")
  echo "$(calc "$t1 - $t0") $ok" >>"$out/$(key "$name")"
  printf '  %-28s %8s s  %s\n' "$name" "$(calc "$t1 - $t0")" "$ok"
}
check_tsv() { # STATUS FILE TRUTH
  if [ "$1" -eq 0 ] && python3 "$root/tests/lab/check-scan-output.py" "$3" /run/vlab/lab.env tsv "$2" >/dev/null 2>&1; then
    echo "ok($(wc -l <"$2") hosts)"
  else
    echo "FAIL($(wc -l <"$2") hosts)"
  fi
}
check_small() { check_tsv "$1" "$2" /run/vlab/truth-small.tsv; }
check_large() { check_tsv "$1" "$2" /run/vlab/truth-large.tsv; }
check_arpscan() { # the scanner itself is not in arp-scan's output
  local hosts
  hosts=$(awk -F'\t' '$2 ~ /^[0-9a-f][0-9a-f](:[0-9a-f][0-9a-f])+$/ { print $1 }' "$2" | sort -u | wc -l)
  if [ "$hosts" -eq $((large_live - 1)) ]; then echo "ok($hosts hosts)"; else echo "FAIL($hosts hosts)"; fi
}
median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
summary() { # NAME REFERENCE
  local f m fails
  f=$out/$(key "$1")
  m=$(awk '{print $1}' "$f" | median)
  fails=$(grep -vc ' ok' "$f" || true)
  printf '| %-28s | %8.3f | %6.2f | %d/%d |\n' "$1" "$m" "$(calc "$m / $2")" $(($(wc -l <"$f") - fails)) "$(wc -l <"$f")"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$runs"); do
  echo "round $r (/24)"
  run "this /24" check_small "$scan" "$SMALL_NET/24"
  run "base /24" check_small "$base" "$SMALL_NET/24"
done
for r in $(seq "$large_runs"); do
  echo "round $r (/20)"
  run "this /20" check_large "$scan" "$LARGE_NET/20"
  run "base /20" check_large "$base" "$LARGE_NET/20"
  run "arp-scan /20" check_arpscan arp-scan -I "$LARGE_SCANNER_IF" 10.77.0.1-10.77.15.254
  run "arp-scan --retry 3 /20" check_arpscan arp-scan -I "$LARGE_SCANNER_IF" --retry 3 10.77.0.1-10.77.15.254
done
b24=$(awk '{print $1}' "$out/$(key "base /24")" | median)
a20=$(awk '{print $1}' "$out/$(key "arp-scan /20")" | median)
echo "| contender                    | median s | ratio  | runs that found the truth |"
echo "|---|---:|---:|---:|"
summary "this /24" "$b24"
summary "base /24" "$b24"
summary "this /20" "$a20"
summary "base /20" "$a20"
summary "arp-scan /20" "$a20"
summary "arp-scan --retry 3 /20" "$a20"
echo "(/24 ratios to the base's median; /20 ratios to arp-scan's defaults)"
