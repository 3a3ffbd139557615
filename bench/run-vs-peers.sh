#!/usr/bin/env bash
# Times the scan driver beside arp-scan and nmap inside the lab network, as
# root, with the lab up (tests/lab/lab-up.sh). Every round runs each
# contender once, in turn, so the machine's noise falls on all of them alike;
# prints the medians, the ratios to arp-scan, and whether each run found the
# lab's truth.
#
#   sudo bench/run-vs-peers.sh [--runs N] [--large-runs N] [--small-only|--large-only]
#   sudo bench/run-vs-peers.sh --command [--runs N] [--large-runs N]
#
# --command: the terminal command vireloc-scan (default threads, TSV, names
# looked up) beside arp-scan --resolve and nmap -sn -PR --system-dns, on the
# /24 and then the /20, each round running the three in turn; vireloc-scan's
# output is checked against the lab's truth (tests/lab/check-scan-output.py).
#
# Environment: BENCH (driver, default build/bench/vireloc_scan_bench), SCAN
# (the command, default build/cli/vireloc-scan),
# THREADS (small lab, default "1 4 8 64"), LARGE_THREADS (default "64 512").
# The small lab also runs the driver with 64 threads as user nobody (no
# CAP_NET_RAW: the neighbour-table mechanism).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
large_runs=3
do_small=1
do_large=1
do_command=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --large-runs) large_runs=$2; shift ;;
    --small-only) do_large=0 ;;
    --large-only) do_small=0 ;;
    --command) do_command=1 ;;
    *) echo "usage: $0 [--runs N] [--large-runs N] [--small-only|--large-only|--command]" >&2; exit 2 ;;
  esac
  shift
done
bench=${BENCH:-$root/${VIRELOC_BUILD_DIR:-build}/bench/vireloc_scan_bench}
threads=${THREADS:-1 4 8 64}
large_threads=${LARGE_THREADS:-64 512}
lab="$root/tests/lab/run-in-lab.sh"

scan=${SCAN:-$root/${VIRELOC_BUILD_DIR:-build}/cli/vireloc-scan}
[ "$do_command" = 0 ] || [ -x "$scan" ] || { echo "no command at $scan: build the vireloc-scan target (or set SCAN)" >&2; exit 1; }
[ "$do_command" = 1 ] || [ -x "$bench" ] || { echo "no driver at $bench: build the vireloc_scan_bench target (or set BENCH)" >&2; exit 1; }
"$lab" true || { echo "the lab is not up or this is not root: sudo tests/lab/lab-up.sh" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env
for tool in arp-scan nmap; do command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }; done

out=$(mktemp -d /tmp/vireloc-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT

# Small-lab expectations, over the scanned range .1–.254 (the scanner and the
# DNS server at .254 included).
small_live=$(awk -F'\t' '$2 != "-"' /run/vlab/truth-small.tsv | wc -l)
small_named=$(awk -F'\t' '$2 != "-" && $3 != "-"' /run/vlab/truth-small.tsv | wc -l)
large_live=$(awk -F'\t' '$2 != "-"' /run/vlab/truth-large.tsv | wc -l)

now() { date +%s.%N; }
key() { tr ' /' '__' <<<"$1"; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# run NAME COMMAND…: runs the command in the lab, appends "seconds ok" to
# $out/NAME, where ok says whether the run found the truth (checked by the
# function named check_NAME's family, given the output file).
run() {
  local name=$1 check=$2
  shift 2
  local t0 t1 status=0
  t0=$(now)
  "$lab" "$@" >"$out/last" 2>&1 || status=$?
  t1=$(now)
  local ok
  ok=$($check "$status" "$out/last")
  echo "$(calc "$t1 - $t0") $ok" >>"$out/$(key "$name")"
  printf '  %-34s %8s s  %s\n' "$name" "$(calc "$t1 - $t0")" "$ok"
}
check_driver() { # the driver compares with the truth itself
  if [ "$1" -eq 0 ]; then echo ok; else echo "FAIL($(grep -c $'^diff\t' "$2") differences)"; fi
}
# Distinct hosts in arp-scan's output: it also prints, marked DUP, replies to
# requests that other programs sent on the segment while it listened.
arpscan_hosts() { awk -F'\t' '$2 ~ /^[0-9a-f][0-9a-f](:[0-9a-f][0-9a-f])+$/ { print $1 }' "$1" | sort -u | wc -l; }
check_arpscan_small() { # arp-scan does not report its own; --resolve shows a name instead of the address
  local hosts names
  hosts=$(arpscan_hosts "$2")
  names=$(awk -F'\t' '$2 ~ /^[0-9a-f][0-9a-f](:[0-9a-f][0-9a-f])+$/ && $1 !~ /^[0-9.]+$/' "$2" | sort -u | wc -l)
  if [ "$hosts" -eq $((small_live - 1)) ]; then echo "ok($hosts hosts, $names names)"; else echo "FAIL($hosts hosts, $names names)"; fi
}
check_nmap_small() {
  local up names
  up=$(sed -n 's/.*(\([0-9]*\) hosts\{0,1\} up).*/\1/p' "$2")
  names=$(grep -c 'scan report for [a-z].*(' "$2" || true)
  if [ "${up:-0}" -eq "$small_live" ]; then echo "ok($up up, $names names)"; else echo "FAIL(${up:-0} up, $names names)"; fi
}
check_arpscan_large() {
  local hosts
  hosts=$(arpscan_hosts "$2")
  if [ "$hosts" -eq $((large_live - 1)) ]; then echo "ok($hosts hosts)"; else echo "FAIL($hosts hosts)"; fi
}

median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
summary() { # name reference-median
  local m fails
  local f
  f=$out/$(key "$1")
  m=$(awk '{print $1}' "$f" | median)
  fails=$(grep -vc ' ok' "$f" || true)
  printf '| %-34s | %8.3f | %6.2f | %d/%d |\n' "$1" "$m" "$(calc "$m / $2")" $(($(wc -l <"$f") - fails)) "$(wc -l <"$f")"
}

check_command_small() { # the command's TSV against the lab's truth
  if [ "$1" -eq 0 ] && python3 "$root/tests/lab/check-scan-output.py" /run/vlab/truth-small.tsv /run/vlab/lab.env tsv "$2" >/dev/null 2>&1; then
    echo "ok($(wc -l <"$2") hosts)"
  else
    echo "FAIL(status $1)"
  fi
}
check_command_large() {
  if [ "$1" -eq 0 ] && python3 "$root/tests/lab/check-scan-output.py" /run/vlab/truth-large.tsv /run/vlab/lab.env tsv "$2" >/dev/null 2>&1; then
    echo "ok($(wc -l <"$2") hosts)"
  else
    echo "FAIL(status $1)"
  fi
}
check_nmap_large() {
  local up
  up=$(sed -n 's/.*(\([0-9]*\) hosts\{0,1\} up).*/\1/p' "$2")
  if [ "${up:-0}" -eq "$large_live" ]; then echo "ok($up up)"; else echo "FAIL(${up:-0} up)"; fi
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
if [ "$do_command" = 1 ]; then
  # run() keeps standard error in its output file: the command writes there
  # only on a terminal, and the checks read the TSV alone.
  echo "command: $scan"
  addresses=4094
  floor=$(calc "$addresses / 1000 + 1")
  for r in $(seq "$runs"); do
    echo "round $r (/24)"
    run "vireloc-scan /24" check_command_small "$scan" "$SMALL_NET/24"
    run "arp-scan --resolve /24" check_arpscan_small arp-scan -I "$SCANNER_IF" --resolve 192.168.0.1-192.168.0.254
    run "nmap -sn -PR --system-dns /24" check_nmap_small nmap -sn -PR --system-dns 192.168.0.1-254
  done
  for r in $(seq "$large_runs"); do
    echo "round $r (/20)"
    run "vireloc-scan /20" check_command_large "$scan" "$LARGE_NET/20"
    run "arp-scan --resolve /20" check_arpscan_large arp-scan -I "$LARGE_SCANNER_IF" --resolve 10.77.0.1-10.77.15.254
    # nmap has no dashed range across octets: the whole /20 (its network and broadcast addresses never answer).
    run "nmap -sn -PR --system-dns /20" check_nmap_large nmap -sn -PR --system-dns "$LARGE_NET/20"
  done
  for size in 24 20; do
    ref=$(awk '{print $1}' "$out/$(key "arp-scan --resolve /$size")" | median)
    echo
    echo "| /$size                                | median s | ÷ arp-scan | runs that found the truth |"
    echo "|------------------------------------|---------:|-------:|------|"
    summary "vireloc-scan /$size" "$ref"
    summary "arp-scan --resolve /$size" "$ref"
    summary "nmap -sn -PR --system-dns /$size" "$ref"
  done
  echo "(pacing floor of the /20: $floor s)"
  exit 0
fi
echo "driver: $bench"

if [ $do_small -eq 1 ]; then
  echo "small lab $SMALL_NET/$SMALL_MASK (.1–.254; $small_live answering, $small_named named), $runs rounds"
  for r in $(seq "$runs"); do
    echo "round $r"
    for t in $threads; do
      run "vireloc $t threads" check_driver "$bench" "$SMALL_NET" "$SMALL_MASK" "$t" --truth /run/vlab/truth-small.tsv
    done
    # Without CAP_NET_RAW the driver falls back to the kernel's neighbour table.
    run "vireloc 64 threads, unprivileged" check_driver setpriv --reuid=65534 --regid=65534 --clear-groups \
      "$bench" "$SMALL_NET" "$SMALL_MASK" 64 --truth /run/vlab/truth-small.tsv
    run "arp-scan --resolve" check_arpscan_small arp-scan -I "$SCANNER_IF" --resolve 192.168.0.1-192.168.0.254
    run "nmap -sn -PR" check_nmap_small nmap -sn -PR --system-dns 192.168.0.1-254
  done
  ref=$(awk '{print $1}' "$out/$(key "arp-scan --resolve")" | median)
  echo
  echo "| small /24                          | median s | ÷ arp-scan | runs that found the truth |"
  echo "|------------------------------------|---------:|-------:|------|"
  for t in $threads; do summary "vireloc $t threads" "$ref"; done
  summary "vireloc 64 threads, unprivileged" "$ref"
  summary "arp-scan --resolve" "$ref"
  summary "nmap -sn -PR" "$ref"
  echo
fi

if [ $do_large -eq 1 ]; then
  addresses=4094 # every host address: the scanned range is .0.1 to .15.254
  floor=$(calc "$addresses / 1000 + 1")
  echo "large lab $LARGE_NET/$LARGE_MASK ($addresses addresses, $large_live answering), $large_runs rounds, pacing floor $floor s"
  for r in $(seq "$large_runs"); do
    echo "round $r"
    for t in $large_threads; do
      run "vireloc $t threads /20" check_driver timeout 900 "$bench" "$LARGE_NET" "$LARGE_MASK" "$t" --truth /run/vlab/truth-large.tsv
    done
    run "arp-scan /20" check_arpscan_large arp-scan -I "$LARGE_SCANNER_IF" 10.77.0.1-10.77.15.254
  done
  echo
  echo "| large /20                          | median s | ÷ pacing floor | runs that found the truth |"
  echo "|------------------------------------|---------:|-------:|------|"
  for t in $large_threads; do summary "vireloc $t threads /20" "$floor"; done
  summary "arp-scan /20" "$floor"
fi
