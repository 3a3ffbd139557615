#!/usr/bin/env bash
# Builds the Debian package vireloc_<version>_<arch>.deb into build-deb/ (or
# $VIRELOC_DEB_DIR) and prints its path. Installs the build dependencies
# first unless VIRELOC_SKIP_DEPS=1. Install the package with
#   sudo apt-get install ./build-deb/vireloc_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VIRELOC_SKIP_DEPS:-0}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then scripts/install-deps.sh; else sudo scripts/install-deps.sh; fi
fi
dir=${VIRELOC_DEB_DIR:-build-deb}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
# /usr: the engine compiles in where the package puts the ARP helper.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVIRELOC_TESTS=OFF >/dev/null
cmake --build "$dir" --target vireloc vireloc-scan vireloc-arp-helper vireloc_packaging_docs -j "$(nproc)" >&2
rm -f "$dir"/vireloc_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/vireloc_*.deb
