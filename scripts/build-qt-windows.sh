#!/usr/bin/env bash
# Provides Qt 6.4.2 for MinGW-w64, static (Core, Gui, Widgets, Test; the
# windows and minimal platform plugins), at the fixed prefix
# /opt/vireloc-qt/qt-6.4.2-mingw-static, which the Windows window build uses.
# Such a Qt is not relocatable: its toolchain file and its .prl files name the
# prefix by absolute path. In order:
#  1. the prefix holds this Qt already: it is reused;
#  2. a prebuilt archive (qt-6.4.2-mingw-static.tar.xz) sits in the archive
#     folder and its sha256 is the one below: it is unpacked;
#  3. otherwise Debian's qt6-base source (apt-get source, checked by apt
#     against the signed archive) is configured with
#     packaging/windows/qt/configure.sh and built with -j$(nproc) (about
#     32 min on 2 idle cores), then installed.
# The archive folder: $VIRELOC_QT_ARCHIVE_DIR, else shared/cache beside the
# checkout (for a git worktree, beside its main checkout too). The archive is
# step 3's result packed (tar -C / -cJf qt-6.4.2-mingw-static.tar.xz
# opt/vireloc-qt/qt-6.4.2-mingw-static); one packed elsewhere is accepted
# with VIRELOC_QT_ARCHIVE_SHA256=<its sha256>. Root is needed
# for /opt and apt. Prints which of the three paths it took.
# VIRELOC_QT_ROOT (default /opt/vireloc-qt) only serves to try the unpack
# elsewhere; VIRELOC_QT_STOP_AFTER=configure stops a source build after its
# configure; VIRELOC_QT_FROM_SOURCE=1 skips the archive.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
qt_files=$checkout/packaging/windows/qt
version=6.4.2
archive_name=qt-$version-mingw-static.tar.xz
# The archive built by packaging/windows/qt/configure.sh with its toolchain
# file; change both together.
archive_sha256=${VIRELOC_QT_ARCHIVE_SHA256:-d42593c7dac5975461901dc38c7144cf22a68a8ec30a0f3afae7c3fa51d45daa}
default_root=/opt/vireloc-qt
root=${VIRELOC_QT_ROOT:-$default_root}
prefix=$root/qt-$version-mingw-static
work=${VIRELOC_QT_WORK:-/var/tmp/vireloc-qt-build}
stamp=$prefix/vireloc-qt.key # the options a source build used
say() { echo "build-qt-windows.sh: $*" >&2; }
key() { cat "$qt_files/configure.sh" "$qt_files/mingw-toolchain.cmake" | sha256sum | cut -d' ' -f1; }

# 1. Reuse.
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -z "${VIRELOC_QT_FROM_SOURCE:-}" ]; then
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" = "$(key)" ]; then
    say "reused $prefix"
    exit 0
  fi
  say "$prefix was built with other options: building again"
fi

# 2. The prebuilt archive.
candidates=()
[ -n "${VIRELOC_QT_ARCHIVE_DIR:-}" ] && candidates+=("$VIRELOC_QT_ARCHIVE_DIR")
candidates+=("$checkout/../shared/cache")
if common=$(git -C "$checkout" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  candidates+=("$(dirname "$common")/../shared/cache") # a worktree's main checkout
fi
if [ -z "${VIRELOC_QT_FROM_SOURCE:-}" ]; then
  for dir in "${candidates[@]}"; do
    archive=$dir/$archive_name
    [ -f "$archive" ] || { say "no archive in $dir"; continue; }
    sum=$(sha256sum "$archive" | cut -d' ' -f1)
    if [ "$sum" != "$archive_sha256" ]; then
      say "$archive has sha256 $sum, not $archive_sha256: not used"
      continue
    fi
    rm -rf "$prefix.partial"
    mkdir -p "$prefix.partial"
    # The archive holds opt/vireloc-qt/qt-<version>-mingw-static/...
    tar -C "$prefix.partial" --strip-components=3 --no-same-owner -xJf "$archive"
    rm -rf "$prefix"
    mv "$prefix.partial" "$prefix"
    [ "$root" = "$default_root" ] || say "note: Qt works only at $default_root (not relocatable)"
    say "unpacked $(cd "$dir" && pwd)/$archive_name into $prefix"
    exit 0
  done
fi

# 3. From Debian's source.
say "no usable $archive_name: building Qt from source (to use an archive instead, set" \
  "VIRELOC_QT_ARCHIVE_DIR to the folder that holds it; see the README)"
if [ "$root" != "$default_root" ]; then
  say "a source build installs at $default_root only (the configure names it)"
  exit 1
fi
for tool in x86_64-w64-mingw32-g++-posix cmake ninja dpkg-source /usr/lib/qt6/libexec/moc; do
  command -v "$tool" >/dev/null || { say "$tool is missing (scripts/install-windows-deps.sh installs it)"; exit 1; }
done
# A deb-src line for the suites that the deb lines name, when there is none.
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
  say "adding a deb-src line (/etc/apt/sources.list.d/vireloc-deb-src.sources)"
  sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
    sed 's/^Types:.*/Types: deb-src/' >/etc/apt/sources.list.d/vireloc-deb-src.sources
  [ -s /etc/apt/sources.list.d/vireloc-deb-src.sources ] ||
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      >/etc/apt/sources.list.d/vireloc-deb-src.sources
  apt-get update -qq
fi
rm -rf "$work"
mkdir -p "$work"
debian_version=$(apt-cache showsrc qt6-base | sed -n 's/^Version: //p' | grep "^$version" | sort -V | tail -n1)
[ -n "$debian_version" ] || { say "no qt6-base $version source in apt's lists"; exit 1; }
(cd "$work" && apt-get source -qq "qt6-base=$debian_version" >/dev/null)
src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-*" | head -n1)
[ -n "$src" ] || { say "apt-get source gave no qt6-base folder in $work"; exit 1; }
say "source: $src"
mkdir -p "$prefix"
cp "$qt_files/mingw-toolchain.cmake" "$prefix/mingw-toolchain.cmake"
SRC=$src BUILD=$work/build "$qt_files/configure.sh" >"$work/configure.log"
say "configured in $work/build (log: $work/configure.log)"
[ "${VIRELOC_QT_STOP_AFTER:-}" != configure ] || exit 0
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log"
cmake --install "$work/build" >/dev/null
key >"$stamp"
rm -rf "$work"
say "built from source into $prefix"
