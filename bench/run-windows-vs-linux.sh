#!/usr/bin/env bash
# bench/run-windows-vs-linux.sh LINUX_BUILD WINDOWS_BUILD [RUNS]: the terminal
# command on the small lab's /24 with one thread, paired in each round:
# vireloc-scan.exe under Wine (Windows' neighbour table, through Wine's
# GetIpNetTable2) against the Linux vireloc-scan run as nobody (no privilege,
# no helper: the kernel's neighbour table). Both go through the one kernel
# table of the scanner's namespace, so it is emptied before every run. Every
# output is checked against the lab's truth. Prints each run and the medians.
# As root, under the lab's lock, from outside the lab:
#   flock /run/vlab.lock bench/run-windows-vs-linux.sh build build-win 5
# Each Windows run pays Wine's own start, about 1 s when the Wine server has
# to start again (it ends 3 s after its last process). VIRELOC_BENCH_WARM_WINE=1
# keeps one server running for the whole bench, which leaves the program's
# own time plus about 0.2 s of Wine's process start.
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
runs=${3:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck disable=SC1091
. /run/vlab/lab.env
export WINEPREFIX=$windows/wineprefix-lab WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree,mshtml='
wine=/usr/lib/wine/wine64
work=$(mktemp -d /tmp/vireloc-winbench.XXXXXX)
chmod 755 "$work"
in_lab() { ip netns exec "$VLAB_NS" "$@"; }
cleanup() { in_lab /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# Started before anything else uses the prefix: a second server cannot start.
if [ "${VIRELOC_BENCH_WARM_WINE:-0}" = 1 ]; then in_lab /usr/lib/wine/wineserver -p; fi
in_lab "$wine" wineboot --init >/dev/null 2>&1

# One run: seconds on stdout; the output checked against the truth.
run() { # name command...
  local name=$1 start end
  shift
  in_lab ip -4 neigh flush dev "$SCANNER_IF"
  start=$(date +%s.%N)
  in_lab "$@" >"$work/$name.csv" 2>"$work/$name.err" || { cat "$work/$name.err" >&2; echo "FAIL"; return; }
  end=$(date +%s.%N)
  if python3 "$root/tests/lab/check-scan-output.py" /run/vlab/truth-small.tsv /run/vlab/lab.env csv "$work/$name.csv" \
       --no-maker --table >"$work/$name.check" 2>&1; then
    echo "$end - $start" | bc
  else
    cat "$work/$name.check" >&2
    echo "FAIL"
  fi
}
median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
: >"$work/linux.times"
: >"$work/windows.times"
for i in $(seq "$runs"); do
  l=$(run linux setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- \
        "$linux/cli/vireloc-scan" --threads 1 -f csv "$SMALL_NET/24")
  w=$(run windows "$wine" "$windows/cli/vireloc-scan.exe" --threads 1 -f csv "$SMALL_NET/24")
  echo "round $i: linux unprivileged $l s, vireloc-scan.exe under Wine $w s"
  [ "$l" = FAIL ] || echo "$l" >>"$work/linux.times"
  [ "$w" = FAIL ] || echo "$w" >>"$work/windows.times"
done
lm=$(median <"$work/linux.times")
wm=$(median <"$work/windows.times")
echo "medians: linux unprivileged $lm s ($(wc -l <"$work/linux.times")/$runs equal to the truth), vireloc-scan.exe under Wine $wm s ($(wc -l <"$work/windows.times")/$runs), ratio $(echo "scale=2; $wm / $lm" | bc)"
