#!/usr/bin/env bash
# Pairs two builds of vireloc-scan (this one and a base) on the small lab's /24
# behind the fault stage's name servers (tests/lab/run-with-dns.sh: 30 % loss
# each way, or none answering; glibc's defaults, 5 s and 2 tries), each round
# running both in turn; prints every run, then the medians of time, hosts
# found and names equal to the lab's truth. As root, with the lab up (fault
# stage included), under the lab's lock:
#
#   flock /run/vlab.lock bench/run-dns-paired.sh --base /path/to/base/vireloc-scan [--runs N] [--dead-runs N]
#
# Environment: SCAN (this build's command, default build/cli/vireloc-scan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
dead_runs=3
base=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --dead-runs) dead_runs=$2; shift ;;
    --base) base=$2; shift ;;
    *) echo "usage: $0 --base COMMAND [--runs N] [--dead-runs N]" >&2; exit 2 ;;
  esac
  shift
done
scan=${SCAN:-$root/${VIRELOC_BUILD_DIR:-build}/cli/vireloc-scan}
[ -x "$scan" ] && [ -x "$base" ] || { echo "need this build's vireloc-scan ($scan) and --base" >&2; exit 2; }
with_dns="$root/tests/lab/run-with-dns.sh"
"$with_dns" lossy true || { echo "the lab's fault stage is not up, or this is not root" >&2; exit 1; }
# shellcheck disable=SC1091
. /run/vlab/lab.env
truth=/run/vlab/truth-small.tsv
out=$(mktemp -d /tmp/vireloc-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
run() { # NAME KIND COMMAND: appends "seconds hosts names" to the name's file
  local name=$1 kind=$2 cmd=$3 t0 t1 hosts names
  t0=$(now)
  "$with_dns" "$kind" "$cmd" -f tsv "$SMALL_NET/24" >"$out/last" 2>/dev/null || true
  t1=$(now)
  # Hosts: the truth's MAC at its address; names: the truth's name there too.
  read -r hosts names < <(awk -F'\t' 'NR == FNR { if ($2 != "-") { mac[$1] = $2; name[$1] = $3 }; next }
    ($1 in mac) && toupper($2) == mac[$1] { h++; if (name[$1] != "-" && $3 == name[$1]) n++ }
    END { print h + 0, n + 0 }' "$truth" "$out/last")
  echo "$(calc "$t1 - $t0") $hosts $names" >>"$out/$name"
  printf '  %-14s %8s s  %3d hosts  %3d names\n' "$name" "$(calc "$t1 - $t0")" "$hosts" "$names"
}
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$runs"); do
  echo "round $r (30 % DNS loss)"
  run this-lossy lossy "$scan"
  run base-lossy lossy "$base"
done
for r in $(seq "$dead_runs"); do
  echo "round $r (dead DNS)"
  run this-dead dead "$scan"
  run base-dead dead "$base"
done
echo "| contender | median s | median hosts | median names | names per run |"
echo "|---|---:|---:|---:|---|"
for f in this-lossy base-lossy this-dead base-dead; do
  [ -f "$out/$f" ] || continue
  printf '| %s | %s | %s | %s | %s |\n' "$f" "$(awk '{print $1}' "$out/$f" | median)" \
    "$(awk '{print $2}' "$out/$f" | median)" "$(awk '{print $3}' "$out/$f" | median)" \
    "$(awk '{printf "%s ", $3}' "$out/$f")"
done
