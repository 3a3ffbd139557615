#!/usr/bin/env bash
# The first command on a fresh Debian 12 machine: installs what Vireloc needs
# (as root, through sudo when not root), builds it as the invoking user into a
# folder that user owns, installs the ARP helper with its capability where
# that build looks for it, and starts the window as the invoking user. It
# scans nothing itself: scans start from the window.
#
#   scripts/run.sh          # as yourself (sudo asks for the root steps)
#   sudo scripts/run.sh     # the same: the build and the window are the user's who called sudo
#
# Started as plain root without sudo (a container), everything runs as root
# and it says so. VIRELOC_BUILD_DIR picks the build folder; VIRELOC_SKIP_DEPS=1
# skips the package installation.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

# Who builds and runs the window.
as_user=()
if [ "$(id -u)" -ne 0 ]; then
  user=$(id -un)
elif [ -n "${SUDO_USER:-}" ] && [ "${SUDO_UID:-0}" != 0 ]; then
  user=$SUDO_USER
  as_user=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups --reset-env)
else
  user=root
  echo "run.sh: started as root without sudo: the window runs as root" >&2
fi
home=$(getent passwd "$user" | cut -d: -f6)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# Runs a command as the user, with a plain environment plus the given VAR=value.
as_user() {
  if [ ${#as_user[@]} -gt 0 ]; then "${as_user[@]}" env "$@"; else env "$@"; fi
}
user_can_write() {
  as_user test -w "$1"
}

if [ "${VIRELOC_SKIP_DEPS:-0}" != 1 ]; then
  as_root "$src/scripts/install-deps.sh"
fi
if ! as_user test -r "$src/CMakeLists.txt"; then
  echo "run.sh: $user cannot read the sources in $src; put them where $user can" >&2
  exit 1
fi

# The build folder: build/ in the sources when the user may write there (and
# owns what an earlier build left), else one in the user's cache folder.
dir=${VIRELOC_BUILD_DIR:-}
if [ -z "$dir" ]; then
  dir=$src/build
  if ! { [ -d "$dir" ] && user_can_write "$dir" && [ "$(stat -c %U "$dir")" = "$user" ]; } &&
     ! { [ ! -e "$dir" ] && user_can_write "$src"; }; then
    dir=$home/.cache/vireloc/build
  fi
fi
case $dir in /*) ;; *) dir=$src/$dir ;; esac
as_user mkdir -p "$dir"
build_env=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" VIRELOC_BUILD_DIR="$dir")
if command -v ccache >/dev/null; then
  build_env+=(CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache)
fi
as_user "${build_env[@]}" "$src/scripts/build.sh"

# The helper goes where this build's engine looks for it (its configured
# prefix and libexec folder), owned by root so that no user can replace the
# program that holds the capability.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"; }
prefix=$(cache_value CMAKE_INSTALL_PREFIX)
libexec=$(cache_value CMAKE_INSTALL_LIBEXECDIR)
case $libexec in /*) ;; *) libexec=$prefix/$libexec ;; esac
helper=$libexec/vireloc/vireloc-arp-helper
as_root install -d -m 0755 -o root -g root "$libexec/vireloc"
as_root install -m 0755 -o root -g root "$dir/helper/vireloc-arp-helper" "$helper"
as_root setcap cap_net_raw+ep "$helper"
echo "run.sh: ARP helper installed with cap_net_raw: $helper" >&2

# The window, as the user, with the display it was started on.
display_env=()
for var in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_SESSION_TYPE; do
  if [ -n "${!var:-}" ]; then display_env+=("$var=${!var}"); fi
done
if [ ${#as_user[@]} -gt 0 ]; then
  exec "${as_user[@]}" env "${display_env[@]}" "$dir/app/vireloc"
fi
exec "$dir/app/vireloc"
