#!/usr/bin/env bash
# The whole test suite, as root on Debian 12: installs what is needed, builds,
# sets up the lab network, runs every test (unit, ui, lab) and tears the lab down.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-all.sh: run as root (sudo): the lab tests build network namespaces" >&2
  exit 1
fi
[ "${VIRELOC_SKIP_DEPS:-0}" = 1 ] || scripts/install-deps.sh
# build/, unless it is another user's (scripts/run.sh builds there as you):
# files of root's in it would stop that user's next build.
if [ -z "${VIRELOC_BUILD_DIR:-}" ]; then
  VIRELOC_BUILD_DIR=build
  if [ -e build ] && [ "$(stat -c %u build)" != 0 ]; then VIRELOC_BUILD_DIR=build-root; fi
  export VIRELOC_BUILD_DIR
fi
scripts/build.sh "$@"
dir=$VIRELOC_BUILD_DIR
if [ -x tests/lab/lab-up.sh ]; then
  trap 'tests/lab/lab-down.sh >/dev/null 2>&1 || true' EXIT
  tests/lab/lab-up.sh
fi
QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
