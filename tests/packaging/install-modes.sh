#!/usr/bin/env bash
# install-modes.sh BUILD_DIR: `cmake --install` under a umask that leaves
# group write (0002) creates every folder 0755 and no file writable by group
# or others.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
umask 0002
DESTDIR=$root cmake --install "$build" >/dev/null
loose=$(find "$root" -mindepth 1 \( \( -type d ! -perm 0755 \) -o \( -type f -perm /0022 \) \) -printf '%m %P\n')
if [ -n "$loose" ]; then
  echo "installed with modes other than 0755 folders and unwritable files:" >&2
  echo "$loose" >&2
  exit 1
fi
echo "installed folders 0755, files not group- or world-writable"
