#!/usr/bin/env bash
# Renders pondmark.svg into the PNGs beside it, one per size the icon theme installs. The PNGs
# are committed, so a build needs none of these tools; run this again after changing the picture.
# The 16 and 32 pixel images, which the program also carries inside itself, keep to 16 colours.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick; the .ico for Windows, icotool.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

for size in 16 24 32 48 64 128 256; do
  out=pondmark-$size.png
  rsvg-convert --width "$size" --height "$size" pondmark.svg --output "$out"
  case $size in
    16 | 32) convert "$out" -strip -dither None -colors 15 PNG8:"$out" ;;
    *) convert "$out" -strip PNG32:"$out" ;;
  esac
done

# The Windows program's icon resource: every size in one .ico, the largest compressed as PNG (as
# Windows Vista and later read it). Needs icotool (icoutils).
icotool --create --output pondmark.ico pondmark-16.png pondmark-24.png pondmark-32.png pondmark-48.png \
  pondmark-64.png pondmark-128.png --raw=pondmark-256.png
