#!/usr/bin/env bash
# Draws Pondmark's icon (a pond with a ripple and a marker post) at 32 x 32 and 16 x 16 in a
# 16-colour palette. The PNGs are committed; run this again only to change the picture.
# Needs ImageMagick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

draw() {
  local size=$1 out=$2
  local s=$((size * 8))  # drawn large, then reduced, for smooth edges
  convert -size ${s}x${s} xc:none \
    -fill '#1f5fbf' -stroke '#0b2f6f' -strokewidth $((s / 32)) \
      -draw "ellipse $((s / 2)),$((s * 5 / 8)) $((s * 15 / 32)),$((s * 9 / 32)) 0,360" \
    -fill none -stroke '#9fd0ff' -strokewidth $((s / 20)) \
      -draw "ellipse $((s / 2)),$((s * 5 / 8)) $((s * 9 / 32)),$((s * 5 / 32)) 0,360" \
    -fill '#ffffff' -stroke none \
      -draw "ellipse $((s / 2)),$((s * 5 / 8)) $((s * 3 / 32)),$((s * 3 / 64)) 0,360" \
    -fill '#c03020' -stroke '#601008' -strokewidth $((s / 40)) \
      -draw "rectangle $((s * 15 / 32)),$((s / 16)) $((s * 17 / 32)),$((s * 5 / 8))" \
      -draw "polygon $((s * 17 / 32)),$((s / 16)) $((s * 27 / 32)),$((s * 3 / 16)) $((s * 17 / 32)),$((s * 5 / 16))" \
    -resize ${size}x${size} \
    -dither None -colors 15 \
    PNG8:"$out"
}

draw 32 pondmark-32.png
draw 16 pondmark-16.png
