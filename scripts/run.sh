#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts Vireloc.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh
else
  sudo scripts/install-deps.sh
fi
scripts/build.sh
exec build/app/vireloc
