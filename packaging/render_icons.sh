#!/usr/bin/env bash
# Renders icons/varrow.svg to the PNG sizes desktops look up in the hicolor theme. Run it after
# changing the drawing and commit the PNGs with it, so building needs no SVG renderer.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/icons/varrow.svg" -o "$here/icons/varrow-$size.png"
done
