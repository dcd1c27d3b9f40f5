#!/usr/bin/env bash
# Renders dist/torvane.svg into the PNG icons kept in dist/icons (hicolor, 16 to 256 px).
# The PNGs are kept in the tree, so neither the build nor the programs need an SVG
# renderer; run this after changing the SVG and commit the result. Needs
# gdk-pixbuf-thumbnailer (libgdk-pixbuf2.0-bin) and GdkPixbuf's SVG loader (librsvg2-common).
set -euo pipefail
cd "$(dirname "$0")/.."
for size in 16 22 24 32 48 64 128 256; do
  dir="dist/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  gdk-pixbuf-thumbnailer -s "$size" dist/torvane.svg "$dir/torvane.png"
done
