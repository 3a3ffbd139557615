#!/usr/bin/env bash
# Renders the hicolor PNG icons from the scalable one (needs rsvg-convert,
# Debian's librsvg2-bin). The PNGs are kept in git, so building needs neither.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" org.vireloc.Vireloc.svg --output "org.vireloc.Vireloc-$size.png"
done
