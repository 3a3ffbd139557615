#!/usr/bin/env bash
# tests/windows/lab-scan.sh BUILD_DIR: the Windows programs scan the lab for
# real under Wine (Windows' neighbour table, the lab's own DNS), from inside
# the lab's scanner namespace only:
#   - vireloc-scan.exe -f csv on the small lab's /24: its rows equal the lab's
#     truth (tests/lab/check-scan-output.py);
#   - the window driven like a user (xdotool): the lab's address and mask
#     typed, "Scan sous-réseau", the list saved through the save dialog, the
#     file equal to what the truth says (check-saved-list.py);
#   - "Quitter" during a second scan: the process ends with code 0.
# Run it as root under the lab's lock, inside the scanner's namespace:
#   flock /run/vlab.lock ip netns exec vlab-scan tests/windows/lab-scan.sh build-win
# A Wine prefix and an Xvfb display of its own, both inside the namespace
# (Wine's server keeps the namespace it started in); both ended at the end.
set -euo pipefail
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
lab=$(cd "$here/../lab" && pwd)
wine_dir=/usr/lib/wine
fail() { echo "lab-scan.sh: $*" >&2; exit 1; }

[ "$(ip netns identify $$ 2>/dev/null)" = vlab-scan ] || fail "not inside the lab's scanner namespace (vlab-scan)"
[ -r /run/vlab/lab.env ] && [ -r /run/vlab/truth-small.tsv ] || fail "the lab is not up"
# shellcheck disable=SC1091
. /run/vlab/lab.env

export WINEPREFIX=$dir/wineprefix-lab WINEDEBUG=-all WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree,mshtml='
wine=$wine_dir/wine64
work=$(mktemp -d /tmp/vireloc-winlab.XXXXXX)
display=${VIRELOC_LAB_DISPLAY:-124} # the first number tried
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  "$wine_dir/wineserver" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=:$display
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
"$wine" wineboot --init >/dev/null 2>&1

# The terminal command, in CSV, against the truth.
SECONDS=0
start=$(date +%s.%N)
"$wine" "$dir/cli/vireloc-scan.exe" -f csv "$SMALL_NET/24" >"$work/scan.csv" 2>"$work/scan.err" ||
  { cat "$work/scan.err" >&2; fail "vireloc-scan.exe -f csv $SMALL_NET/24 failed"; }
took=$(echo "$(date +%s.%N) - $start" | bc)
# (The makers are not checked: which registries the Windows build carries is
# the installer's. The table keeps the conflict's first MAC only: the system
# ignores the late claimant's reply.)
python3 "$lab/check-scan-output.py" /run/vlab/truth-small.tsv /run/vlab/lab.env csv "$work/scan.csv" --no-maker --table ||
  fail "vireloc-scan.exe's CSV differs from the lab's truth"
echo "lab-scan.sh: vireloc-scan.exe -f csv $SMALL_NET/24 under Wine: ${took} s, equal to the truth"

# The window: address and mask typed, scan, save.
window() { # title [seconds]: the first visible window so named; searched again when
  # a window closes under xdotool's walk (BadWindow)
  local id end=$((SECONDS + ${2:-60}))
  while [ $SECONDS -lt $end ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -z "$id" ] || { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}
type_field() { # x y text: selects the field's text and types over it
  xdotool mousemove --window "$main" "$1" "$2" click 1
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 40 "$3"
  xdotool key Tab
}
start_window() {
  "$wine" "$dir/app/vireloc.exe" 2> >(grep -v -e "Read access denied" -e XGetInputFocus >&2) &
  pid=$!
  main=$(window '^Vireloc - Logiciel') || fail "no window"
  sleep 2
  type_field 83 26 "$SMALL_NET"
  type_field 243 26 "$SMALL_MASK"
  xdotool mousemove --window "$main" 484 26 click 1 # "Scan sous-réseau"
}
quit_window() { # when: clicks "Quitter"; the process must end with 0 within 30 s
  xdotool mousemove --window "$main" 484 404 click 1
  timeout 30 tail --pid="$pid" -f /dev/null || fail "still running 30 s after Quitter $1"
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" -eq 0 ] || fail "exit code $code after Quitter $1"
}
# "Quitter" while the scan runs.
start_window
sleep 1
quit_window "during a scan"
echo "lab-scan.sh: Quitter during a lab scan under Wine: ended with 0"

# The whole scan, then the save.
start_window
sleep 60 # a /24 through Windows' table: 5 s on an idle machine, Wine's table reads slow down under load
xdotool mousemove --window "$main" 484 372 click 1 # "Enregistrer"
dialog=$(window '^(Enregistrer|Save)') || fail "no save dialog"
sleep 2
# Explorer's dialog offers the last name: focus it, select that name, type over it.
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 1
xdotool key End shift+Home
xdotool type --delay 30 "Z:${work//\//\\}\\adresses.ini"
xdotool key Return
for _ in $(seq 50); do [ -s "$work/adresses.ini" ] && break; sleep 0.2; done
[ -s "$work/adresses.ini" ] || fail "no list saved"
python3 "$here/check-saved-list.py" /run/vlab/truth-small.tsv "$work/adresses.ini" ||
  fail "the window's saved list differs from the lab's truth"
quit_window "after the save"
echo "lab-scan.sh: the window scanned $SMALL_NET/$SMALL_MASK under Wine, saved the truth's list, quit with 0"
