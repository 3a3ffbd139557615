#!/usr/bin/env bash
# tests/windows/wine-test.sh LOADER PROGRAM [ARGS…]: how CTest runs a Windows
# test program (the toolchain file's test launcher), in the environment it
# is given (WINEPREFIX, DISPLAY).
#
# A test that CTest gave a display of the pool of tests/windows/wine-session.sh
# (wine_displays: its number in CTEST_RESOURCE_GROUP_0_WINE_DISPLAYS, as
# "id:201,slots:1") runs on that display with that display's own prefix,
# $WINEPREFIX-displays/201: its own Wine server, so its own active window,
# focus and clipboard, whatever other tests run beside it. Without one (a
# plain ctest run) it runs on $DISPLAY in $WINEPREFIX.
set -euo pipefail
loader=$1
shift
if [ -n "${CTEST_RESOURCE_GROUP_0_WINE_DISPLAYS:-}" ]; then
  id=${CTEST_RESOURCE_GROUP_0_WINE_DISPLAYS#id:}
  id=${id%%,*}
  prefix=${WINEPREFIX:?}-displays/$id/prefix
  if [[ ! $id =~ ^[0-9]+$ ]] || [ ! -d "$prefix" ]; then
    echo "wine-test.sh: display '$id' of the pool has no prefix ($prefix)" >&2
    exit 1
  fi
  export DISPLAY=:$id WINEPREFIX=$prefix
fi
exec "$loader" "$@"
