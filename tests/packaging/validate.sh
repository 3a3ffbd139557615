#!/usr/bin/env bash
# validate.sh DESKTOP METAINFO MANPAGE...: the desktop entry, the AppStream
# metainfo and the man pages as the build configured them, through Debian's
# validators. Exits 77 (skipped) when a validator is missing.
set -euo pipefail
desktop=$1 metainfo=$2
shift 2
for tool in desktop-file-validate appstreamcli man; do
  if ! command -v "$tool" >/dev/null; then
    echo "validate.sh: $tool missing (desktop-file-utils, appstream, man-db); skipping" >&2
    exit 77
  fi
done
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
# Any warning of groff's (a bad request, a line that cannot be set) fails the test.
for manpage in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$manpage: $warnings" >&2
    exit 1
  fi
done
echo "desktop entry, metainfo and $# man pages valid"
