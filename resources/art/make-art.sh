#!/bin/sh
# Draws the page's pictures from their SVG sources:
#   make-art.sh <output dir>  ->  <output dir>/PNG/logo.png (104 x 52, palette)
#                                 <output dir>/ICO/adminshield.ico (eight sizes)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?output directory}
convert=${CONVERT:-convert}
mkdir -p "$out/PNG" "$out/ICO"
"$convert" -background none -density 96 "$here/logo.svg" -resize '104x52!' -strip "PNG8:$out/PNG/logo.png"
"$convert" -background none -density 384 "$here/adminshield.svg" -depth 8 -strip \
  -define icon:auto-resize=256,64,48,40,32,24,20,16 "$out/ICO/adminshield.ico"
