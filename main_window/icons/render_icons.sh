#!/usr/bin/env bash
# Renders pondmark.svg into the PNGs beside it, one per size the icon theme installs. The PNGs
# are committed, so a build needs none of these tools; run this again after changing the picture.
# The 16 and 32 pixel images, which the program also carries inside itself, keep to 16 colours.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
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
