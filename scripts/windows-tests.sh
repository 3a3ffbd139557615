#!/usr/bin/env bash
# Cross-builds the engine and its unit tests for Windows (MinGW-w64) into
# build-win/ (or $VIRELOC_WIN_BUILD_DIR) and runs them under Wine, headless,
# inside a network namespace of its own with nothing but loopback: no test can
# reach any network. Extra arguments go to cmake. Needs root (or unprivileged
# user namespaces) for the namespace, and scripts/install-windows-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VIRELOC_WIN_BUILD_DIR:-build-win}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac # the Wine prefix is named from it
jobs=${VIRELOC_JOBS:-$(nproc)}
wine_dir=/usr/lib/wine # Debian's wine64 keeps its loader and server off the PATH

for tool in x86_64-w64-mingw32-g++-posix "$wine_dir/wine64" "$wine_dir/wineserver" unshare ip; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-tests.sh: $tool is missing (scripts/install-windows-deps.sh installs it)" >&2
    exit 1
  fi
done

SECONDS=0
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
built=$SECONDS

# The same prefix and settings as the tests' own launcher (the toolchain file's
# emulator), so that ctest finds the prefix ready and its server running.
export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
ns=(unshare -n)
[ "$(id -u)" -eq 0 ] || ns=(unshare -rn)

# Wine's server keeps the namespace it was started in: one left from an
# earlier run outside this namespace must not serve these tests.
"$wine_dir/wineserver" -k 2>/dev/null || true
"${ns[@]}" env WINE_DIR="$wine_dir" DIR="$dir" JOBS="$jobs" bash -c '
  set -euo pipefail
  ip link set lo up # 127.0.0.1, and nothing else
  trap "\"$WINE_DIR/wineserver\" -k 2>/dev/null || true" EXIT
  "$WINE_DIR/wine64" wineboot --init >/dev/null 2>&1 # the prefix, once, before tests run side by side
  ctest --test-dir "$DIR" -L unit --output-on-failure -j "$JOBS" --timeout 300
'
echo "windows-tests.sh: build ${built}s, tests $((SECONDS - built))s"
