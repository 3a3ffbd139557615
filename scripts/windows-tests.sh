#!/usr/bin/env bash
# Cross-builds Vireloc for Windows (MinGW-w64) into build-win/ (or
# $VIRELOC_WIN_BUILD_DIR): the engine, the window, the program, its tests and
# its installer, then runs under Wine, headless, inside a network namespace of
# its own with nothing but loopback (no test can reach any network) and a
# private mount namespace that hides Debian's IEEE registries
# (/usr/share/ieee-data: a Windows machine has none, the programs use their
# own), with Xvfb for real windows; Wine's menu builder is off, so that no run
# leaves desktop entries or icons in the home folder:
#   unit    the unit tests;
#   ui      the UI tests (real windows, Qt's windows platform), side by side,
#           each on an Xvfb display with a Wine server of its own (one server
#           has one active window and one keyboard focus), from a pool of
#           $VIRELOC_WIN_DISPLAYS (8) copies of the prefix, fewer with fewer jobs;
#   e2e     the program driven like a user (tests/windows/window-e2e.sh);
#   setup   the installer, silent install, start and uninstall
#           (tests/windows/installer-test.sh);
#   lab     as root (left out with VIRELOC_WIN_LAB=0), a real scan of the lab network under Wine, inside the
#           lab's scanner namespace and under the lab's lock
#           (tests/windows/lab-scan.sh): the lab is brought up for it and
#           taken down after, unless it was up already.
# Qt for Windows comes from scripts/build-qt-windows.sh (reused, unpacked from
# the shared archive, or built from Debian's source). Extra arguments go to
# cmake. VIRELOC_WIN_SCREENSHOT=FILE.png keeps the window's picture,
# VIRELOC_WIN_SHOTS=FOLDER the pictures of the first save dialog, the save
# error box and the uninstaller's question. VIRELOC_JOBS sets the jobs (the
# build's and the tests'; the number of cores by default), VIRELOC_WIN_DISPLAY
# the first X display number tried (90; the first free one from there is
# taken). Needs root
# (or unprivileged user namespaces) for the namespace, scripts/install-deps.sh
# (Qt's host tools) and scripts/install-windows-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VIRELOC_WIN_BUILD_DIR:-build-win}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac # the Wine prefix is named from it
jobs=${VIRELOC_JOBS:-$(nproc)}
wine_dir=/usr/lib/wine # Debian's wine64 keeps its loader and server off the PATH

for tool in x86_64-w64-mingw32-g++-posix "$wine_dir/wine64" "$wine_dir/wineserver" unshare ip Xvfb xdotool xwd xclip makensis; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-tests.sh: $tool is missing (scripts/install-windows-deps.sh installs it)" >&2
    exit 1
  fi
done

stage() { echo "windows-tests.sh: $1 ${SECONDS}s"; SECONDS=0; }
SECONDS=0
scripts/build-qt-windows.sh
stage "Qt for Windows"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
cmake --build "$dir" --target installer
for exe in app/vireloc.exe cli/vireloc-scan.exe; do
  objdump_dlls=$(x86_64-w64-mingw32-objdump -p "$dir/$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  if echo "$objdump_dlls" | grep -qiE '^(libgcc|libstdc|libwinpthread|qt6|zlib|libpng)'; then
    echo "windows-tests.sh: ${exe#*/} imports a DLL that is not the system's:" $objdump_dlls >&2
    exit 1
  fi
done
# Icon, version and manifest in both programs, as Explorer reads them.
python3 tests/windows/check-resources.py "$dir/app/vireloc.exe" "$dir/cli/vireloc-scan.exe"
stage "build"

# The same prefix and settings as the tests' own launcher (the toolchain file's
# emulator), so that ctest finds the prefix ready and its server running.
export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
unset DISPLAY WAYLAND_DISPLAY
ns=(unshare -n -m)
[ "$(id -u)" -eq 0 ] || ns=(unshare -r -n -m)
shots=${VIRELOC_WIN_SHOTS:-}
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(cd "$shots" && pwd); }

# Wine's server keeps the namespace it was started in: one left from an
# earlier run outside this namespace must not serve these tests.
"$wine_dir/wineserver" -k 2>/dev/null || true
"${ns[@]}" env WINE_LOADER="$wine_dir/wine64" WINE_SERVER="$wine_dir/wineserver" DIR="$dir" JOBS="$jobs" DISPLAY_FROM="${VIRELOC_WIN_DISPLAY:-90}" DISPLAYS="${VIRELOC_WIN_DISPLAYS:-8}" SHOT="${VIRELOC_WIN_SCREENSHOT:-}" VIRELOC_WIN_SHOTS="$shots" bash -c '
  set -euo pipefail
  ip link set lo up # 127.0.0.1, and nothing else
  # Debian registries hidden: the programs find their own, as on Windows.
  mount -t tmpfs -o size=64k,mode=0755 vireloc-no-ieee-data /usr/share/ieee-data
  # The prefix, once, before tests run side by side; a display of its own
  # (the first free number from $VIRELOC_WIN_DISPLAY, or 90) and its keymap.
  . tests/windows/wine-session.sh
  trap wine_session_end EXIT
  trap "exit 143" TERM INT # the displays and servers ended when stopped, too
  wine_session "$DIR/wineprefix" "$DISPLAY_FROM"
  stage() { echo "windows-tests.sh: $1 ${SECONDS}s"; SECONDS=0; }
  failed=() # every stage runs; the failures are told at the end
  quiet() { "$@" 2> >(grep -v -e XGetInputFocus -e "Read access denied" >&2); }
  # (Every test ends with its program: the processes of the prefix, which
  # would keep the output of the test that started them, are running already,
  # started by wine_session.)
  ctest --test-dir "$DIR" -L unit --output-on-failure -j "$JOBS" --timeout 300 ||
    failed+=("unit tests")
  stage "unit tests (with the prefix)"
  # UI tests side by side, each on a display and Wine server of its own (one
  # server has one active window), so that no test takes the window of another
  # whatever the number of jobs; at most $DISPLAYS at once.
  displays=$DISPLAYS
  [ "$JOBS" -ge "$displays" ] || displays=$JOBS
  wine_display_pool "$displays" $((${DISPLAY#:} + 1)) "$DIR/wine-displays.json"
  stage "$displays displays for the UI tests"
  quiet ctest --test-dir "$DIR" -L ui --output-on-failure -j "$JOBS" --timeout 300 \
    --resource-spec-file "$DIR/wine-displays.json" || failed+=("UI tests")
  wine_display_pool_end
  stage "UI tests"
  quiet tests/windows/window-e2e.sh "$DIR/app/vireloc.exe" $SHOT || failed+=("end-to-end run")
  stage "end-to-end run"
  quiet tests/windows/installer-test.sh "$DIR"/vireloc-*-setup.exe || failed+=("installer")
  stage "installer"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "windows-tests.sh: failed: ${failed[*]}" >&2
    exit 1
  fi
' || failed=1
"$wine_dir/wineserver" -k 2>/dev/null || true

# The lab stage: the lab's namespaces are the only network the programs see.
SECONDS=0
if [ "${VIRELOC_WIN_LAB:-1}" = 0 ]; then
  echo "windows-tests.sh: lab scan under Wine left out (VIRELOC_WIN_LAB=0)"
elif [ "$(id -u)" -ne 0 ]; then
  echo "windows-tests.sh: lab scan under Wine skipped (needs root for the lab)"
else
  flock /run/vlab.lock bash -c '
    set -euo pipefail
    up=0
    if ! ip netns list | grep -q "^vlab-scan\b" || [ ! -r /run/vlab/lab.env ]; then
      tests/lab/lab-up.sh >/dev/null
      up=1
    fi
    status=0
    ip netns exec vlab-scan tests/windows/lab-scan.sh "$1" || status=$?
    [ "$up" -eq 0 ] || tests/lab/lab-down.sh >/dev/null
    exit "$status"
  ' lab "$dir" || failed=1
  stage "lab scan under Wine"
fi
[ -z "${failed:-}" ] || exit 1
