#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need on
# Debian 12 (as root), beside scripts/install-deps.sh: MinGW-w64 with posix
# threads, Wine, GoogleTest's sources for the cross compiler, Qt's host tools
# (moc, rcc, uic) and what builds Qt's source, NSIS, the IEEE registries that
# the installer ships, and Xvfb with xdotool, xwd and xclip for the window
# under Wine, with Wine's own fonts (its dialogs and tooltips in their real
# fonts in the screenshots).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "install-windows-deps.sh: run as root (sudo)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  g++-mingw-w64-x86-64-posix wine64 googletest cmake ninja-build iproute2 util-linux \
  qt6-base-dev-tools dpkg-dev xz-utils nsis ieee-data xvfb xdotool x11-apps xclip fonts-wine python3 \
  >/dev/null
