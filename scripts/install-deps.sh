#!/usr/bin/env bash
# Installs what Vireloc needs to build, run and test on Debian 12 (as root).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (sudo)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools libgl-dev \
  libgtest-dev libgmock-dev googletest \
  clang libclang-rt-14-dev \
  iproute2 dnsmasq-base arp-scan nmap libcap2-bin libmnl-dev libseccomp-dev libcap-dev desktop-file-utils appstream lintian \
  xvfb xauth fonts-dejavu-core fonts-dejavu-extra qt6-translations-l10n \
  ieee-data ccache \
  >/dev/null
