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

# The lab's optional stages (tests/lab/lab-faults.sh, lab-names.sh) and the
# peers of the benchmarks. avahi-daemon and samba start and enable their
# services on install: a policy-rc.d guard keeps them from starting (the lab
# runs its own copies inside its namespaces, never on the machine), and the
# services of the packages installed here are disabled again.
lab_packages=(nftables vde-switch vde-wirefilter avahi-daemon avahi-utils dbus samba nbtscan python3)
new_packages=()
for package in "${lab_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || new_packages+=("$package")
done
if [ ${#new_packages[@]} -gt 0 ]; then
  guard=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\n# install-deps.sh: no service starts while it installs\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    guard=1
  fi
  status=0
  apt-get install -y -qq --no-install-recommends "${new_packages[@]}" >/dev/null || status=$?
  [ -z "$guard" ] || rm -f /usr/sbin/policy-rc.d
  [ $status -eq 0 ] || exit $status
  for package in "${new_packages[@]}"; do
    case $package in
      avahi-daemon) services="avahi-daemon" ;;
      samba) services="smbd nmbd samba-ad-dc" ;;
      *) continue ;;
    esac
    for service in $services; do
      if [ -d /run/systemd/system ]; then
        systemctl disable --now "$service.service" >/dev/null 2>&1 || true
        [ "$service" != avahi-daemon ] || systemctl disable --now avahi-daemon.socket >/dev/null 2>&1 || true
      elif command -v update-rc.d >/dev/null && [ -e "/etc/init.d/$service" ]; then
        update-rc.d "$service" disable >/dev/null 2>&1 || true
      fi
    done
  done
fi
